/* donothing() returns at once: a call of it costs what the host's call
 * machinery costs, against which the plug-ins' per-call overhead is set. */
#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    (void)plhs;
    (void)nrhs;
    (void)prhs;
}
