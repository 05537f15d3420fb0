// The standalone host's libmex: errors, calls back into the host, the
// function to call at unload and the optional interrupt operations, all carried out by libmx, which keeps the
// state of the running call.
#include "standalone.h"

#include <cstdarg>
#include <cstdio>

extern "C" {

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName)
{
    return standaloneInvoke(nlhs, plhs, nrhs, prhs, functionName);
}

void mexErrMsgTxt(const char *message)
{
    standaloneRaise("mexErrMsgTxt", nullptr, message);
}

void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...)
{
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    standaloneRaise("mexErrMsgIdAndTxt", identifier, message);
}

int mexAtExit(void (*exitFunction)(void))
{
    return standaloneAtExit(exitFunction);
}

// The optional interrupt operations (mex.h), which the harness's test hook drives.
MEX_API int mexInterruptPending(void)
{
    return standalonePollInterrupt();
}

MEX_API MX_NORETURN void mexEndInterrupted(void)
{
    standaloneEndInterrupted();
}

}  // extern "C"
