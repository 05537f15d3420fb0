/* The standalone host's libmex: errors and calls back into the host, both
 * carried out by libmx, which keeps the state of the running call. */
#include "mexhost.h"

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName)
{
    return mxhostInvokeFunction(nlhs, plhs, nrhs, prhs, functionName);
}

void mexErrMsgTxt(const char *message)
{
    mxhostRaiseError(message);
}
