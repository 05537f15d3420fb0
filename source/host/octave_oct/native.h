// The operations of mex.h as the native Octave host implements them
// (operations.cpp). mex.h and Octave's own headers cannot meet in one file
// (Octave declares a MEX interface of its own under the same names), so the
// host's files see only this header, and interface.cpp, which sees only
// mex.h, forwards each operation of the plug-ins here. Class IDs and
// complexities are numbered as the host core numbers them (host_core.h),
// which both sides check at compile time.
#ifndef TILESWEEP_OCTAVE_NATIVE_NATIVE_H
#define TILESWEEP_OCTAVE_NATIVE_NATIVE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct mxArray_tag;

namespace tilesweep {

bool mxIsSparse(const mxArray_tag *array);
bool mxIsCell(const mxArray_tag *array);
bool mxIsStruct(const mxArray_tag *array);
bool mxIsComplex(const mxArray_tag *array);
int32_t mxGetClassID(const mxArray_tag *array);
int32_t mxGetNumberOfDimensions_700(const mxArray_tag *array);
const int32_t *mxGetDimensions_700(const mxArray_tag *array);
size_t mxGetN(const mxArray_tag *array);
size_t mxGetNumberOfElements(const mxArray_tag *array);
size_t mxGetElementSize(const mxArray_tag *array);
int32_t *mxGetJc_700(const mxArray_tag *array);

double *mxGetPr(const mxArray_tag *array);
double *mxGetPi(const mxArray_tag *array);
void *mxGetData(const mxArray_tag *array);
double mxGetScalar(const mxArray_tag *array);

mxArray_tag *mxCreateDoubleMatrix_700(int32_t m, int32_t n, int32_t complexity);
mxArray_tag *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, int32_t classId, int32_t complexity);
mxArray_tag *mxDuplicateArray(const mxArray_tag *array);
int mxSetDimensions_700(mxArray_tag *array, const int32_t *dims, int32_t ndims);
void mxSetData(mxArray_tag *array, void *block);
void mxSetPi(mxArray_tag *array, double *block);

void *mxCalloc(size_t count, size_t entryBytes);
void *mxMalloc(size_t bytes);
void *mxRealloc(void *block, size_t bytes);
void mxFree(void *block);

int mexCallMATLAB(int nlhs, mxArray_tag *plhs[], int nrhs, mxArray_tag *prhs[], const char *functionName);
[[noreturn]] void mexErrMsgTxt(const char *message);
[[noreturn]] void mexErrMsgIdAndTxt(const char *identifier, const char *format, va_list arguments);

// A plug-in's entry point, as mex.h declares it.
typedef void (*MexEntry)(int nlhs, mxArray_tag *plhs[], int nrhs, const mxArray_tag *prhs[]);

}  // namespace tilesweep

#endif
