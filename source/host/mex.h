/* The host operations that the tilesweep plug-ins call, in the 32-bit (_700)
 * forms: every extent, dimension count and sparse index is a 32-bit signed
 * integer. The plug-ins include this header and nothing else of the host.
 *
 * Each host implementation provides exactly these: the standalone test host
 * (standalone/), the .mex bridge over Octave's MEX layer (octave_mex/), the
 * .oct host on Octave's own values (octave_oct/), and MATLAB's own libmx and
 * libmex (on 64-bit platforms for plug-ins built -compatibleArrayDims). */
#ifndef TILESWEEP_HOST_MEX_H
#define TILESWEEP_HOST_MEX_H

#include "output_slots.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MX_API marks what libmx provides, MEX_API what libmex provides. */
#if defined(_WIN32)
#  define MEX_ENTRY_EXPORT __declspec(dllexport)
#  if defined(TILESWEEP_BUILDING_LIBMX)
#    define MX_API __declspec(dllexport)
#  else
#    define MX_API __declspec(dllimport)
#  endif
#  if defined(TILESWEEP_BUILDING_LIBMEX)
#    define MEX_API __declspec(dllexport)
#  else
#    define MEX_API __declspec(dllimport)
#  endif
#else
#  define MEX_ENTRY_EXPORT __attribute__((visibility("default")))
#  define MX_API __attribute__((visibility("default")))
#  define MEX_API __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#  define MX_NORETURN __attribute__((noreturn))
#  define MX_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#  define MX_NORETURN
#  define MX_PRINTF(formatIndex, firstArgument)
#endif

typedef struct mxArray_tag mxArray;

/* Class IDs as the host numbers them; mxDOUBLE_CLASS is 6. */
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* The plug-in's single export, called by the host once per use. */
MEX_ENTRY_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Inspect. */
MX_API bool mxIsSparse(const mxArray *array);
MX_API bool mxIsCell(const mxArray *array);
MX_API bool mxIsStruct(const mxArray *array);
MX_API bool mxIsComplex(const mxArray *array);
MX_API mxClassID mxGetClassID(const mxArray *array);
MX_API int32_t mxGetNumberOfDimensions_700(const mxArray *array);
MX_API const int32_t *mxGetDimensions_700(const mxArray *array);
MX_API size_t mxGetN(const mxArray *array);
MX_API size_t mxGetNumberOfElements(const mxArray *array);
MX_API size_t mxGetElementSize(const mxArray *array);
MX_API int32_t *mxGetJc_700(const mxArray *array);

/* Access data. */
MX_API double *mxGetPr(const mxArray *array);
MX_API double *mxGetPi(const mxArray *array);
MX_API void *mxGetData(const mxArray *array);
MX_API double mxGetScalar(const mxArray *array);

/* Create and resize. */
MX_API mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity);
MX_API mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, mxClassID classId,
                                         mxComplexity complexity);
MX_API mxArray *mxDuplicateArray(const mxArray *array);
MX_API int mxSetDimensions_700(mxArray *array, const int32_t *dims, int32_t ndims);
MX_API void mxSetData(mxArray *array, void *block);
MX_API void mxSetPi(mxArray *array, double *block);

/* Host memory: released by the host when the call ends unless freed before. */
MX_API void *mxCalloc(size_t count, size_t entryBytes);
MX_API void *mxMalloc(size_t bytes);
MX_API void *mxRealloc(void *block, size_t bytes);
MX_API void mxFree(void *block);

/* Call back into the host, and raise an error that ends the call: with a
 * message alone, or with an identifier ("<function>:<reason>", which callers
 * tell errors apart by) and a printf-style message. */
MEX_API int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName);
MEX_API MX_NORETURN void mexErrMsgTxt(const char *message);
MEX_API MX_NORETURN void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...) MX_PRINTF(2, 3);

/* Registers the function the host calls before it unloads the plug-in (its
 * clear, the host's exit; the standalone harness's close): the plug-in's
 * last chance to end what outlives a call, its threads. Each call replaces
 * the function registered before; returns 0. */
MEX_API int mexAtExit(void (*exitFunction)(void));

/* Optional operations: a host may offer them or not (MATLAB's libmex does
 * not), so a plug-in never imports them, which would keep it from loading
 * there. It looks them up by these names at run time, in its own file and
 * the host libraries it was loaded with (dlsym), or in the host's libmex.dll
 * (GetProcAddress), and does without them when either is missing
 * (source/mex/common/host_interrupt.h). A host that offers them exports them
 * by these names. */

/* Nonzero when the user has asked to interrupt the running call (Ctrl-C).
 * Cheap, and safe to call from any thread of the call. */
#define MEX_OPTIONAL_INTERRUPT_PENDING "mexInterruptPending"
typedef int (*MexInterruptPendingOperation)(void);

/* Ends the running call as the host ends its own interrupted operations:
 * every array and block of the call released, nothing handed back, the
 * prompt back. Call it from the calling thread, once every other thread of
 * the call has been joined. Does not return. */
#define MEX_OPTIONAL_END_INTERRUPTED "mexEndInterrupted"
typedef void (*MexEndInterruptedOperation)(void);

#ifdef __cplusplus
}
#endif

#endif
