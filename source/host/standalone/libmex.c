/* The standalone host's libmex: errors and calls back into the host, both
 * carried out by libmx, which keeps the state of the running call. */
#include "mexhost.h"

#include <stdarg.h>
#include <stdio.h>

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName)
{
    return mxhostInvokeFunction(nlhs, plhs, nrhs, prhs, functionName);
}

void mexErrMsgTxt(const char *message)
{
    mxhostRaiseError("mexErrMsgTxt", NULL, message);
}

void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...)
{
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    mxhostRaiseError("mexErrMsgIdAndTxt", identifier, message);
}
