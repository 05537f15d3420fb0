// The Octave bridge: the 32-bit (_700) host operations that the plug-ins
// declare, on top of GNU Octave's MEX interface, whose sizes and indices are
// 64-bit, and the error services, so that a message names its function once.
// Every other operation the plug-ins call has the same signature in Octave and
// binds to Octave's own.
//
// Tables handed to the plug-in (extents, column starts) are converted copies
// taken from mxMalloc: Octave releases them when the call ends, as the host
// releases every block a plug-in leaves behind.

#include <mex.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Octave's error service (liboctinterp); its header cannot be included beside mex.h.
[[noreturn]] extern void error(const char *format, ...);
[[noreturn]] extern void verror_with_id(const char *id, const char *format, va_list args);

namespace {

int32_t *toInt32Table(const mwSize *values, mwSize count, const char *what)
{
    int32_t *table = static_cast<int32_t *>(mxMalloc((count > 0 ? count : 1) * sizeof(int32_t)));
    for (mwSize i = 0; i < count; ++i) {
        if (values[i] > INT32_MAX) {
            mxFree(table);
            // Identified by the plug-in the user called, as the plug-ins' own refusals are.
            char identifier[256];
            std::snprintf(identifier, sizeof identifier, "%s:range", mexFunctionName());
            mexErrMsgIdAndTxt(identifier, "%s beyond the 32-bit range of this interface", what);
        }
        table[i] = static_cast<int32_t>(values[i]);
    }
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

}  // namespace

extern "C" {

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
    return toInt32Table(mxGetDimensions(array), mxGetNumberOfDimensions(array), "an array extent");
}

int32_t *mxGetJc_700(const mxArray *array)
{
    mwIndex *columnStarts = mxGetJc(array);
    if (columnStarts == nullptr)
        return nullptr;
    return toInt32Table(reinterpret_cast<const mwSize *>(columnStarts), mxGetN(array) + 1, "a sparse index");
}

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity)
{
    return mxCreateDoubleMatrix(m > 0 ? m : 0, n > 0 ? n : 0, complexity);
}

mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims,
                                                                         mxClassID classId, mxComplexity complexity)
{
    mwSize *extents = toOctaveExtents(dims, ndims);
    mxArray *array = mxCreateNumericArray(ndims, extents, classId, complexity);
    mxFree(extents);
    return array;
}

int mxSetDimensions_700(mxArray *array, const int32_t *dims, int32_t ndims)
{
    mwSize *extents = toOctaveExtents(dims, ndims);
    int status = mxSetDimensions(array, extents, ndims);
    mxFree(extents);
    return status;
}

}  // extern "C"
