// Bytes per element of each class the plug-ins tile, as the host stores them;
// an oracle's own table, not the host's answer.
#pragma once

#include "mex.h"

#include <cstddef>

namespace tilesweep {

inline size_t classElementBytes(mxClassID classId)
{
    switch (classId) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    default: return 1;
    }
}

}  // namespace tilesweep
