/* The one place a call starts and ends: the plug-in's entry runs inside a
 * setjmp, and the host's errors come back here by longjmp. A longjmp, unlike a
 * C++ exception, also crosses from libmx into a 32-bit Windows plug-in DLL
 * that carries its own static runtime. */
#include "mexhost.h"

#include <setjmp.h>

mxArray **mxhostBeginCall(int nlhs, int nrhs, const mxArray **inputs, const MexhostCallOptions *options,
                          jmp_buf *escape);
int mxhostEndCall(int status, int nlhs, mxArray **outputs);

int mxhostCall(MexEntry entry, int nlhs, mxArray **outputs, int nrhs, const mxArray **inputs,
               const MexhostCallOptions *options)
{
    jmp_buf escape;
    mxArray **slots = mxhostBeginCall(nlhs, nrhs, inputs, options, &escape);
    volatile int status = MEXHOST_ERROR;
    if (setjmp(escape) == 0) {
        entry(nlhs, slots, nrhs, inputs);
        status = MEXHOST_RETURNED;
    }
    return mxhostEndCall(status, nlhs, outputs);
}
