// The class table and the shape rules of the 32-bit host interface, shared by
// every host.
#include "host_core.h"

namespace tilesweep {
namespace core {

// Maps class numbers to element sizes, names and categories, and reduces extents to the counts and
// limits that size an array. Everything here is stateless apart from a constant name table, so
// calls may come in any order. A typical path normalises the extents, multiplies them into an
// element count, then tests that count with the element size against the interface limits. A class
// without a fixed element size, such as function, gives 0 bytes.
size_t elementBytes(int32_t classId)
{
    switch (classId) {
    case kDoubleClass:
    case kInt64Class:
    case kUint64Class:
        return 8;
    case kSingleClass:
    case kInt32Class:
    case kUint32Class:
        return 4;
    case kInt16Class:
    case kUint16Class:
    case kCharClass:
        return 2;
    case kInt8Class:
    case kUint8Class:
    case kLogicalClass:
        return 1;
    case kCellClass:
    case kStructClass:
        return sizeof(void *);
    default:
        return 0;
    }
}

const char *className(int32_t classId)
{
    // Indexed by class number, so the order must follow the core's numbering.
    static const char *const names[] = {"unknown", "cell",  "struct", "logical", "char",   "void",
                                        "double",  "single", "int8",  "uint8",   "int16",  "uint16",
                                        "int32",   "uint32", "int64", "uint64",  "function"};
    return classId >= 0 && classId <= kFunctionClass ? names[classId] : "unknown";
}

bool isNumericOrText(int32_t classId)
{
    // The range test relies on the numeric classes being numbered without gaps from double to
    // uint64.
    return classId == kLogicalClass || classId == kCharClass || (classId >= kDoubleClass && classId <= kUint64Class);
}

bool holdsDataBlock(int32_t classId)
{
    return classId != kCellClass && classId != kStructClass && classId != kFunctionClass;
}

double firstValueAsDouble(int32_t classId, const void *data)
{
    // The data must hold at least one element of the class. 64-bit integers beyond 2^53 may be
    // rounded.
    switch (classId) {
    case kDoubleClass: return *static_cast<const double *>(data);
    case kSingleClass: return *static_cast<const float *>(data);
    case kInt8Class: return *static_cast<const int8_t *>(data);
    case kUint8Class: return *static_cast<const uint8_t *>(data);
    case kLogicalClass: return *static_cast<const uint8_t *>(data);
    case kInt16Class: return *static_cast<const int16_t *>(data);
    case kUint16Class: return *static_cast<const uint16_t *>(data);
    case kCharClass: return *static_cast<const uint16_t *>(data);
    case kInt32Class: return *static_cast<const int32_t *>(data);
    case kUint32Class: return *static_cast<const uint32_t *>(data);
    case kInt64Class: return (double)*static_cast<const int64_t *>(data);
    case kUint64Class: return (double)*static_cast<const uint64_t *>(data);
    default: return 0.0;
    }
}

std::vector<int32_t> normaliseExtents(int32_t ndims, const int32_t *dims)
{
    std::vector<int32_t> kept;
    normaliseExtents(ndims, dims, kept);
    return kept;
}

void normaliseExtents(int32_t ndims, const int32_t *dims, std::vector<int32_t> &kept)
{
    // dims must not point into kept, which is overwritten here. {5} becomes {5, 1}, {3, 1, 1}
    // becomes {3, 1}, and {2, 1, 4} stays, as only trailing ones go.
    kept.assign(dims, dims + (ndims > 0 ? ndims : 0));
    while (kept.size() < 2)
        kept.push_back(1);
    while (kept.size() > 2 && kept.back() == 1)
        kept.pop_back();
}

bool extentsNonNegative(int32_t ndims, const int32_t *dims)
{
    for (int32_t i = 0; i < ndims; ++i)
        if (dims[i] < 0)
            return false;
    return true;
}

namespace {

template <typename Extent>
uint64_t productOf(const Extent *dims, size_t ndims)
{
    uint64_t count = 1;
    // Clamping before the cast keeps a negative extent from turning into a huge unsigned factor;
    // it empties the product instead.
    for (size_t i = 0; i < ndims; ++i)
        count *= (uint64_t)(dims[i] > 0 ? dims[i] : 0);
    return count;
}

}  // namespace

uint64_t elementCount(const int32_t *dims, size_t ndims)
{
    return productOf(dims, ndims);
}

uint64_t elementCount(const int64_t *dims, size_t ndims)
{
    return productOf(dims, ndims);
}

uint64_t columnCount(const int32_t *dims, size_t ndims)
{
    // Extents after the first fold into columns: 3x4x5 has 20, and 0x4 still has 4.
    return ndims > 1 ? productOf(dims + 1, ndims - 1) : 1;
}

uint64_t columnCount(const int64_t *dims, size_t ndims)
{
    return ndims > 1 ? productOf(dims + 1, ndims - 1) : 1;
}

bool withinInterfaceLimits(uint64_t elements, size_t elementBytes)
{
    // Testing the count first keeps the 64-bit product from wrapping for these element sizes. With
    // 8-byte elements, 536870911 pass and 536870912 fail, reaching 2^32 bytes.
    return elements <= 0x7FFFFFFFu && elements * elementBytes <= 0xFFFFFFFFu;
}

}  // namespace core
}  // namespace tilesweep
