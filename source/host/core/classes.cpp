// The class table and the shape rules of the 32-bit host interface, shared by
// every host.
#include "host_core.h"

namespace tilesweep {
namespace core {

size_t elementBytes(mxClassID classId)
{
    switch (classId) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
        return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
        return sizeof(mxArray *);
    default:
        return 0;
    }
}

const char *className(mxClassID classId)
{
    static const char *const names[] = {"unknown", "cell",  "struct", "logical", "char",   "void",
                                        "double",  "single", "int8",  "uint8",   "int16",  "uint16",
                                        "int32",   "uint32", "int64", "uint64",  "function"};
    return classId >= 0 && classId <= mxFUNCTION_CLASS ? names[classId] : "unknown";
}

bool isNumericOrText(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || classId == mxCHAR_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

bool holdsDataBlock(mxClassID classId)
{
    return classId != mxCELL_CLASS && classId != mxSTRUCT_CLASS && classId != mxFUNCTION_CLASS;
}

double firstValueAsDouble(mxClassID classId, const void *data)
{
    switch (classId) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(data);
    case mxSINGLE_CLASS: return *static_cast<const float *>(data);
    case mxINT8_CLASS: return *static_cast<const int8_t *>(data);
    case mxUINT8_CLASS: return *static_cast<const uint8_t *>(data);
    case mxLOGICAL_CLASS: return *static_cast<const uint8_t *>(data);
    case mxINT16_CLASS: return *static_cast<const int16_t *>(data);
    case mxUINT16_CLASS: return *static_cast<const uint16_t *>(data);
    case mxCHAR_CLASS: return *static_cast<const uint16_t *>(data);
    case mxINT32_CLASS: return *static_cast<const int32_t *>(data);
    case mxUINT32_CLASS: return *static_cast<const uint32_t *>(data);
    case mxINT64_CLASS: return (double)*static_cast<const int64_t *>(data);
    case mxUINT64_CLASS: return (double)*static_cast<const uint64_t *>(data);
    default: return 0.0;
    }
}

std::vector<int32_t> normaliseExtents(int32_t ndims, const int32_t *dims)
{
    std::vector<int32_t> kept(dims, dims + (ndims > 0 ? ndims : 0));
    while (kept.size() < 2)
        kept.push_back(1);
    while (kept.size() > 2 && kept.back() == 1)
        kept.pop_back();
    return kept;
}

bool extentsNonNegative(int32_t ndims, const int32_t *dims)
{
    for (int32_t i = 0; i < ndims; ++i)
        if (dims[i] < 0)
            return false;
    return true;
}

uint64_t elementCount(const int32_t *dims, size_t ndims)
{
    uint64_t count = 1;
    for (size_t i = 0; i < ndims; ++i)
        count *= (uint64_t)(dims[i] > 0 ? dims[i] : 0);
    return count;
}

uint64_t columnCount(const int32_t *dims, size_t ndims)
{
    return ndims > 1 ? elementCount(dims + 1, ndims - 1) : 1;
}

bool withinInterfaceLimits(uint64_t elements, size_t elementBytes)
{
    return elements <= 0x7FFFFFFFu && elements * elementBytes <= 0xFFFFFFFFu;
}

}  // namespace core
}  // namespace tilesweep
