/* One stored value of a numeric or logical array, as a double (stored_number.h). */
#include "stored_number.h"

double storedNumber(const void *data, mxClassID classId, int64_t k)
{
    switch (classId) {
    case mxDOUBLE_CLASS: return ((const double *)data)[k];
    case mxSINGLE_CLASS: return ((const float *)data)[k];
    case mxINT8_CLASS: return ((const int8_t *)data)[k];
    case mxUINT8_CLASS: return ((const uint8_t *)data)[k];
    case mxINT16_CLASS: return ((const int16_t *)data)[k];
    case mxUINT16_CLASS: return ((const uint16_t *)data)[k];
    case mxINT32_CLASS: return ((const int32_t *)data)[k];
    case mxUINT32_CLASS: return ((const uint32_t *)data)[k];
    case mxINT64_CLASS: return (double)((const int64_t *)data)[k];
    case mxUINT64_CLASS: return (double)((const uint64_t *)data)[k];
    default: return ((const uint8_t *)data)[k] != 0; /* logical: one byte, non-zero for true */
    }
}
