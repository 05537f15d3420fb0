// The check that a host numbers the classes and complexities as the core
// does. A host includes this after its own declarations of the class IDs
// (mex.h's, or Octave's mxtypes.h, which use the same names), so that a
// host whose numbering differed would not build.
#ifndef TILESWEEP_CLASS_NUMBERING_H
#define TILESWEEP_CLASS_NUMBERING_H

#include "host_core.h"

namespace tilesweep {
namespace core {
namespace numbering {

constexpr bool numberedAsCore(int32_t hostNumber, int32_t coreNumber)
{
    return hostNumber == coreNumber;
}

static_assert(numberedAsCore(mxUNKNOWN_CLASS, kUnknownClass) &&
                  numberedAsCore(mxCELL_CLASS, kCellClass) &&
                  numberedAsCore(mxSTRUCT_CLASS, kStructClass) &&
                  numberedAsCore(mxLOGICAL_CLASS, kLogicalClass) &&
                  numberedAsCore(mxCHAR_CLASS, kCharClass) &&
                  numberedAsCore(mxVOID_CLASS, kVoidClass) &&
                  numberedAsCore(mxDOUBLE_CLASS, kDoubleClass) &&
                  numberedAsCore(mxSINGLE_CLASS, kSingleClass) &&
                  numberedAsCore(mxINT8_CLASS, kInt8Class) &&
                  numberedAsCore(mxUINT8_CLASS, kUint8Class) &&
                  numberedAsCore(mxINT16_CLASS, kInt16Class) &&
                  numberedAsCore(mxUINT16_CLASS, kUint16Class) &&
                  numberedAsCore(mxINT32_CLASS, kInt32Class) &&
                  numberedAsCore(mxUINT32_CLASS, kUint32Class) &&
                  numberedAsCore(mxINT64_CLASS, kInt64Class) &&
                  numberedAsCore(mxUINT64_CLASS, kUint64Class) &&
                  numberedAsCore(mxFUNCTION_CLASS, kFunctionClass),
              "the host numbers the classes as the host core does");
static_assert(numberedAsCore(mxREAL, kReal) && numberedAsCore(mxCOMPLEX, kComplex),
              "the host numbers the complexities as the host core does");

}  // namespace numbering
}  // namespace core
}  // namespace tilesweep

#endif
