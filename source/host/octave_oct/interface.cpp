// The host operations the plug-ins call, as mex.h declares them, each handed
// to the native Octave host (native.h). This file sees mex.h and nothing of
// Octave, so that every signature is checked against the plug-ins' own, and
// mex.h's numbering of the classes against the host core's.

#include "mex.h"
#include "native.h"
// After mex.h, whose numbering it checks.
#include "class_numbering.h"

#include "interrupt.h"

#include <cstdarg>
#include <type_traits>

extern "C" {

bool mxIsSparse(const mxArray *array) { return tilesweep::mxIsSparse(array); }
bool mxIsCell(const mxArray *array) { return tilesweep::mxIsCell(array); }
bool mxIsStruct(const mxArray *array) { return tilesweep::mxIsStruct(array); }
bool mxIsComplex(const mxArray *array) { return tilesweep::mxIsComplex(array); }
mxClassID mxGetClassID(const mxArray *array) { return static_cast<mxClassID>(tilesweep::mxGetClassID(array)); }
int32_t mxGetNumberOfDimensions_700(const mxArray *array) { return tilesweep::mxGetNumberOfDimensions_700(array); }
const int32_t *mxGetDimensions_700(const mxArray *array) { return tilesweep::mxGetDimensions_700(array); }
size_t mxGetN(const mxArray *array) { return tilesweep::mxGetN(array); }
size_t mxGetNumberOfElements(const mxArray *array) { return tilesweep::mxGetNumberOfElements(array); }
size_t mxGetElementSize(const mxArray *array) { return tilesweep::mxGetElementSize(array); }
int32_t *mxGetJc_700(const mxArray *array) { return tilesweep::mxGetJc_700(array); }

double *mxGetPr(const mxArray *array) { return tilesweep::mxGetPr(array); }
double *mxGetPi(const mxArray *array) { return tilesweep::mxGetPi(array); }
void *mxGetData(const mxArray *array) { return tilesweep::mxGetData(array); }
double mxGetScalar(const mxArray *array) { return tilesweep::mxGetScalar(array); }

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity)
{
    return tilesweep::mxCreateDoubleMatrix_700(m, n, complexity);
}

mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, mxClassID classId, mxComplexity complexity)
{
    return tilesweep::mxCreateNumericArray_700(ndims, dims, classId, complexity);
}

mxArray *mxDuplicateArray(const mxArray *array) { return tilesweep::mxDuplicateArray(array); }

int mxSetDimensions_700(mxArray *array, const int32_t *dims, int32_t ndims)
{
    return tilesweep::mxSetDimensions_700(array, dims, ndims);
}

void mxSetData(mxArray *array, void *block) { tilesweep::mxSetData(array, block); }
void mxSetPi(mxArray *array, double *block) { tilesweep::mxSetPi(array, block); }

void *mxCalloc(size_t count, size_t entryBytes) { return tilesweep::mxCalloc(count, entryBytes); }
void *mxMalloc(size_t bytes) { return tilesweep::mxMalloc(bytes); }
void *mxRealloc(void *block, size_t bytes) { return tilesweep::mxRealloc(block, bytes); }
void mxFree(void *block) { tilesweep::mxFree(block); }

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName)
{
    return tilesweep::mexCallMATLAB(nlhs, plhs, nrhs, prhs, functionName);
}

void mexErrMsgTxt(const char *message) { tilesweep::mexErrMsgTxt(message); }

void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    tilesweep::mexErrMsgIdAndTxt(identifier, format, arguments);
}

// Octave has no unload hook for a compiled function: the .oct file's own
// static destructor, which runs as Octave closes the file (a clear of the
// function, clear all, pkg unload, the exit), calls what the plug-in
// registered.
namespace {
struct AtUnload {
    void (*exitFunction)(void) = nullptr;
    ~AtUnload()
    {
        if (exitFunction != nullptr)
            exitFunction();
    }
} atUnload;
}  // namespace

int mexAtExit(void (*exitFunction)(void))
{
    atUnload.exitFunction = exitFunction;
    return 0;
}

// The optional interrupt operations, on Octave's own interrupt state,
// exported from the .oct (its version script) for the plug-in to look up.
__attribute__((visibility("default"))) int mexInterruptPending(void) { return tilesweep::octaveInterruptPending(); }
__attribute__((visibility("default"))) void mexEndInterrupted(void) { tilesweep::octaveEndInterrupted(); }

}  // extern "C"

static_assert(std::is_same<decltype(&mexInterruptPending), MexInterruptPendingOperation>::value,
              "mexInterruptPending as mex.h types it");
static_assert(std::is_same<decltype(&mexEndInterrupted), MexEndInterruptedOperation>::value,
              "mexEndInterrupted as mex.h types it");
