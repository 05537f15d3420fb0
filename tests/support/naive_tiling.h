// A naive element-by-element tiling of a column-major byte buffer, the oracle
// of the tilearray tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tilesweep {

// Output index (k0, k1, ...) takes source element (k0 mod srcDims[0], ...);
// counts may run past the source's dimensions, where its extent is 1.
inline std::vector<unsigned char> naiveTiling(const std::vector<unsigned char> &src, const std::vector<int32_t> &srcDims,
                                              const std::vector<int32_t> &counts, size_t elementBytes)
{
    size_t rank = counts.size() > srcDims.size() ? counts.size() : srcDims.size();
    std::vector<int64_t> outDims(rank), inDims(rank);
    int64_t outElements = 1;
    for (size_t i = 0; i < rank; ++i) {
        inDims[i] = i < srcDims.size() ? srcDims[i] : 1;
        outDims[i] = inDims[i] * (i < counts.size() ? counts[i] : 1);
        outElements *= outDims[i];
    }
    std::vector<unsigned char> out((size_t)outElements * elementBytes);
    for (int64_t k = 0; k < outElements; ++k) {
        int64_t rest = k, from = 0, stride = 1;
        for (size_t i = 0; i < rank; ++i) {
            int64_t subscript = rest % outDims[i];
            rest /= outDims[i];
            from += (subscript % inDims[i]) * stride;
            stride *= inDims[i];
        }
        std::memcpy(&out[(size_t)k * elementBytes], &src[(size_t)from * elementBytes], elementBytes);
    }
    return out;
}

}  // namespace tilesweep
