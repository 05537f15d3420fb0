/* facts = tilesweep_facts() returns what this build of the plug-ins has, as
 * lines of text in a uint8 row (the host interface creates numeric arrays
 * alone), for tilesweep_info to read: the package version, the kernel
 * variants compiled in, those this CPU runs and the one the kernels run, and
 * the thread cap with what set it. Every plug-in is built the same way, by
 * the same compiler with the same flags, so these are each plug-in's facts. */
#include "build_facts.h"
#include "mex.h"
#include "refuse.h"

#include <string.h>

enum { OUTPUT_COUNT = 1, FACTS_BYTES = 1024 };

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)prhs;
    checkOutputCount("tilesweep_facts", nlhs, OUTPUT_COUNT);
    if (nrhs != 0)
        refuse("tilesweep_facts:inputCount", "expected no inputs");

    char facts[FACTS_BYTES];
    int32_t length = writeBuildFacts(facts, sizeof facts);
    int32_t dims[2] = {1, length};
    mxArray *text = mxCreateNumericArray_700(2, dims, mxUINT8_CLASS, mxREAL);
    plhs[0] = text;
    if (length > 0)
        memcpy(mxGetData(text), facts, (size_t)length);
}
