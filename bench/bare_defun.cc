// bare_defun (...) returns nothing and reads nothing: an Octave compiled
// function (DEFUN_DLD) as bare as one can be, against which the cost of a
// call of a plug-in that does nothing is set. Built by the benchmarks only.
#include <octave/oct.h>

DEFUN_DLD (bare_defun, args, nargout, "bare_defun (...): returns nothing")
{
    (void)args;
    (void)nargout;
    return octave_value_list ();
}
