// The Octave bridge: the 32-bit (_700) host operations that the plug-ins
// declare, on top of GNU Octave's MEX interface, whose sizes and indices are
// 64-bit, the error services, so that a message names its function once, the
// operations that may need memory (below), and the entry point Octave calls.
// Every other operation the plug-ins call has the same signature in Octave
// and binds to Octave's own.
//
// Tables handed to the plug-in (extents, column starts) are converted copies
// taken from mxMalloc: Octave releases them when the call ends, as the host
// releases every block a plug-in leaves behind.
//
// The plug-ins test no allocation: each must succeed or end the call. Octave's
// mxRealloc returns NULL when it cannot grow a block, and its other
// operations that need memory (creating arrays, and reaching an input's data,
// which Octave may convert first: a range, complex parts) raise an
// unidentified error or std::bad_alloc. So the bridge defines each of them
// that the plug-ins import, hidden inside each .mex, over Octave's own (found
// with dlsym), and ends a failed one with the identified
// <function>:outOfMemory error. Octave releases what the call made.
//
// The entry point runs the plug-in's own (renamed where the .mex form is
// built) and then makes its results Octave values (values.cpp), which
// Octave would otherwise do after the call, where memory that runs out can
// no longer be told apart from any other failure.

// The in-host build (make_tilesweep) compiles this file with the plug-in's
// sources, whose entry it renames (-DmexFunction=tilesweepPluginEntry): here
// mexFunction is the bridge's own.
#undef mexFunction

#include <mex.h>
#include <quit.h>  // octave::execution_exception, which Octave's errors throw

#include "../octave_common/huge_pages.h"
#include "../octave_common/interrupt.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "../output_slots.h"  // the slot rule, which Octave's mex.h does not state

// Octave's error service (liboctinterp); its header cannot be included beside mex.h.
[[noreturn]] extern void error(const char *format, ...);
[[noreturn]] extern void verror_with_id(const char *id, const char *format, va_list args);

#define BRIDGE_DEFINED __attribute__((visibility("hidden")))

namespace {

[[noreturn]] void raiseIdentified(const char *identifier, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    verror_with_id(identifier, format, arguments);
}

[[noreturn]] void raiseOutOfMemory()
{
    // The message Octave gives a call that runs out of memory, as the .oct form says it.
    char identifier[256];
    std::snprintf(identifier, sizeof identifier, "%s:outOfMemory", mexFunctionName());
    raiseIdentified(identifier, "%s: out of memory or dimension too large for Octave's index type",
                    mexFunctionName());
}

// Runs one of Octave's allocating operations; its failure, an error raised or
// std::bad_alloc, becomes the identified error. (An interrupt is neither and passes.)
template <typename Operation>
auto orOutOfMemory(Operation operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const octave::execution_exception &) {
    } catch (const std::bad_alloc &) {
    }
    raiseOutOfMemory();
}

// Octave's own definition of an operation that this file defines too: next
// after this file where the .mex links Octave's libraries, else in the
// global scope, where they are when mkoctfile left them out of the link.
template <typename Function>
Function *octaveOwn(const char *name)
{
    void *found = dlsym(RTLD_NEXT, name);
    if (found == nullptr)
        found = dlsym(RTLD_DEFAULT, name);
    if (found == nullptr)
        error("%s: the Octave bridge cannot find Octave's own %s", mexFunctionName(), name);
    return reinterpret_cast<Function *>(found);
}

// Values the 32-bit interface can pass; one beyond its range ends the call,
// identified and named by the plug-in the user called, as the plug-ins' own
// refusals are.
void admitValues(const mwSize *values, mwSize count, const char *what)
{
    for (mwSize i = 0; i < count; ++i) {
        if (values[i] > INT32_MAX) {
            char identifier[256];
            std::snprintf(identifier, sizeof identifier, "%s:range", mexFunctionName());
            mexErrMsgIdAndTxt(identifier, "%s: %s beyond the 32-bit range of this interface", mexFunctionName(), what);
        }
    }
}

int32_t *toInt32Table(const mwSize *values, mwSize count, const char *what)
{
    admitValues(values, count, what);
    int32_t *table = static_cast<int32_t *>(mxMalloc((count > 0 ? count : 1) * sizeof(int32_t)));
    for (mwSize i = 0; i < count; ++i)
        table[i] = static_cast<int32_t>(values[i]);
    return table;
}

// Extents that a 32-bit interface passes, as Octave takes them; negative ones are Octave's to refuse.
mwSize *toOctaveExtents(const int32_t *dims, int32_t ndims)
{
    mwSize *extents = static_cast<mwSize *>(mxMalloc((ndims > 0 ? ndims : 1) * sizeof(mwSize)));
    for (int32_t i = 0; i < ndims; ++i)
        extents[i] = dims[i] > 0 ? dims[i] : 0;
    return extents;
}

// A large block is offered huge pages before the plug-in touches it.
void *withHugePages(void *block, size_t bytes)
{
    if (block != nullptr && bytes >= tilesweep::kHugeBlockBytes)
        tilesweep::adviseHugePages(block, bytes);
    return block;
}

}  // namespace

// The plug-in's own entry point, renamed where the .mex form is built
// (-DmexFunction=tilesweepPluginEntry) and hidden, so that it binds inside
// its .mex and never to another plug-in's of the same name; and the making of
// its results into Octave values (values.cpp): false when memory ran out.
extern "C" BRIDGE_DEFINED void tilesweepPluginEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
extern "C" bool tilesweepResultsToValues(int slotCount, mxArray *plhs[]);
// mxGetScalar of an input read where its value lies (values.cpp); false when
// the array is no value, or its first value is not read so.
extern "C" bool tilesweepFirstValue(const mxArray *array, double *first);

extern "C" {

// What Octave looks up in the .mex. It hands over max(nargout, 1) output slots.
__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    tilesweepPluginEntry(nlhs, plhs, nrhs, prhs);
    if (!tilesweepResultsToValues(outputSlots(nlhs), plhs))
        raiseOutOfMemory();
}

BRIDGE_DEFINED void *mxMalloc(size_t bytes)
{
    static auto *const octaveMalloc = octaveOwn<void *(size_t)>("mxMalloc");
    return withHugePages(orOutOfMemory([=] { return octaveMalloc(bytes); }), bytes);
}

BRIDGE_DEFINED void *mxCalloc(size_t count, size_t entryBytes)
{
    static auto *const octaveCalloc = octaveOwn<void *(size_t, size_t)>("mxCalloc");
    void *block = orOutOfMemory([=] { return octaveCalloc(count, entryBytes); });
    return withHugePages(block, count > 0 && entryBytes <= SIZE_MAX / count ? count * entryBytes : 0);
}

BRIDGE_DEFINED void *mxRealloc(void *block, size_t bytes)
{
    static auto *const octaveRealloc = octaveOwn<void *(void *, size_t)>("mxRealloc");
    void *grown = orOutOfMemory([=] { return octaveRealloc(block, bytes); });
    // The block Octave could not grow is still the call's, released with the rest.
    if (grown == nullptr && bytes > 0)
        raiseOutOfMemory();
    return withHugePages(grown, bytes);
}

// Octave's own copy of a sparse array that a call made gives it column starts
// for its nzmax entries rather than its n + 1, and writes past them; a sparse
// copy is built here from a new sparse array instead.
BRIDGE_DEFINED mxArray *mxDuplicateArray(const mxArray *array)
{
    static auto *const octaveDuplicate = octaveOwn<mxArray *(const mxArray *)>("mxDuplicateArray");
    // A copy has extents the interface must describe, as every host's copy has.
    if (array != nullptr)
        admitValues(orOutOfMemory([=] { return mxGetDimensions(array); }), mxGetNumberOfDimensions(array),
                    "an array extent");
    if (array == nullptr || !mxIsSparse(array))
        return orOutOfMemory([=] { return octaveDuplicate(array); });

    mwSize rows = mxGetM(array), columns = mxGetN(array), capacity = mxGetNzmax(array);
    mxArray *copy = orOutOfMemory([=] {
        return mxIsLogical(array) ? mxCreateSparseLogicalMatrix(rows, columns, capacity)
                                  : mxCreateSparse(rows, columns, capacity, mxIsComplex(array) ? mxCOMPLEX : mxREAL);
    });
    const mwIndex *columnStarts = mxGetJc(array);
    std::copy(columnStarts, columnStarts + columns + 1, mxGetJc(copy));
    mwSize stored = columnStarts[columns];
    std::copy(mxGetIr(array), mxGetIr(array) + stored, mxGetIr(copy));
    std::memcpy(mxGetData(copy), mxGetData(array), stored * mxGetElementSize(array));
    if (mxIsComplex(array))
        std::memcpy(mxGetImagData(copy), mxGetImagData(array), stored * mxGetElementSize(array));
    return copy;
}

// An input's data, which Octave may first convert into the layout of its MEX
// interface (a range into its values, complex values into separate parts).
BRIDGE_DEFINED void *mxGetData(const mxArray *array)
{
    static auto *const octaveGetData = octaveOwn<void *(const mxArray *)>("mxGetData");
    return orOutOfMemory([=] { return octaveGetData(array); });
}

BRIDGE_DEFINED double *mxGetPr(const mxArray *array)
{
    static auto *const octaveGetPr = octaveOwn<double *(const mxArray *)>("mxGetPr");
    return orOutOfMemory([=] { return octaveGetPr(array); });
}

BRIDGE_DEFINED double *mxGetPi(const mxArray *array)
{
    static auto *const octaveGetPi = octaveOwn<double *(const mxArray *)>("mxGetPi");
    return orOutOfMemory([=] { return octaveGetPi(array); });
}

BRIDGE_DEFINED double mxGetScalar(const mxArray *array)
{
    static auto *const octaveGetScalar = octaveOwn<double(const mxArray *)>("mxGetScalar");
    double first = 0.0;
    if (tilesweepFirstValue(array, &first))
        return first;
    try {
        return octaveGetScalar(array);
    } catch (const std::bad_alloc &) {
        raiseOutOfMemory();
    }
}

// Memory that runs out in the function called back ends the call as every
// failure to get memory does; any other error of the function is its own.
BRIDGE_DEFINED int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *functionName)
{
    static auto *const octaveCallMATLAB = octaveOwn<int(int, mxArray **, int, mxArray **, const char *)>("mexCallMATLAB");
    try {
        return octaveCallMATLAB(nlhs, plhs, nrhs, prhs, functionName);
    } catch (const octave::execution_exception &failure) {
        if (failure.identifier() != "Octave:bad-alloc")
            throw;
    } catch (const std::bad_alloc &) {
    }
    raiseOutOfMemory();
}

// The optional interrupt operations (our mex.h), on Octave's own interrupt
// state; exported, so that the plug-in finds them in its own .mex.
__attribute__((visibility("default"))) int mexInterruptPending(void)
{
    return tilesweep::octaveInterruptPending();
}

__attribute__((visibility("default"))) void mexEndInterrupted(void)
{
    tilesweep::octaveEndInterrupted();
}

// The plug-ins' messages already name their function; Octave's own
// mexErrMsgTxt and mexErrMsgIdAndTxt would name it a second time.
void mexErrMsgTxt(const char *message)
{
    error("%s", message);
}

void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    verror_with_id(identifier, format, arguments);
}

int32_t mxGetNumberOfDimensions_700(const mxArray *array)
{
    return static_cast<int32_t>(mxGetNumberOfDimensions(array));
}

const int32_t *mxGetDimensions_700(const mxArray *array)
{
    const mwSize *extents = orOutOfMemory([=] { return mxGetDimensions(array); });
    return toInt32Table(extents, mxGetNumberOfDimensions(array), "an array extent");
}

int32_t *mxGetJc_700(const mxArray *array)
{
    mwIndex *columnStarts = orOutOfMemory([=] { return mxGetJc(array); });
    if (columnStarts == nullptr)
        return nullptr;
    return toInt32Table(reinterpret_cast<const mwSize *>(columnStarts), mxGetN(array) + 1, "a sparse index");
}

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity)
{
    return orOutOfMemory([=] { return mxCreateDoubleMatrix(m > 0 ? m : 0, n > 0 ? n : 0, complexity); });
}

mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims,
                                                                         mxClassID classId, mxComplexity complexity)
{
    mwSize *extents = toOctaveExtents(dims, ndims);
    mxArray *array = orOutOfMemory([=] { return mxCreateNumericArray(ndims, extents, classId, complexity); });
    mxFree(extents);
    return array;
}

int mxSetDimensions_700(mxArray *array, const int32_t *dims, int32_t ndims)
{
    mwSize *extents = toOctaveExtents(dims, ndims);
    int status = orOutOfMemory([=] { return mxSetDimensions(array, extents, ndims); });
    mxFree(extents);
    return status;
}

}  // extern "C"
