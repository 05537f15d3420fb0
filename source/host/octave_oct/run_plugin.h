// The native Octave host's one door for the generated entry points: a call of
// a plug-in's mexFunction with Octave's own arguments, returning its results
// as Octave values.
#ifndef TILESWEEP_OCTAVE_NATIVE_RUN_PLUGIN_H
#define TILESWEEP_OCTAVE_NATIVE_RUN_PLUGIN_H

#include "native.h"

#include <octave/oct.h>

// The plug-in's entry point (mex.h, which cannot be included beside Octave's headers).
extern "C" void mexFunction(int nlhs, mxArray_tag *plhs[], int nrhs, const mxArray_tag *prhs[]);

namespace tilesweep {

// Runs entry as Octave's own MEX layer would: nlhs is nargout, with
// max(nargout, 1) output slots; the results are the slots' arrays, undefined
// where a slot stayed empty. Whatever the call made and did not hand back is
// released, whether it returns or ends in an error; memory that runs out,
// while it runs or as its results are handed over, ends it in
// <name>:outOfMemory. name is the function the user called, for the messages
// of errors the host raises.
octave_value_list callPlugin(MexEntry entry, const char *name, const octave_value_list &args, int nargout);

}  // namespace tilesweep

#endif
