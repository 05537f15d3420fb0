/* Creation of a numeric host array at full size without zero-filling it. */
#ifndef TILESWEEP_CREATE_UNINIT_ARRAY_H
#define TILESWEEP_CREATE_UNINIT_ARRAY_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new array of ndims dimensions with extents dims (each >= 0), class
 * classId and complexity, whose real block (and imaginary block when
 * complex) holds all its elements with unspecified contents. The host is only
 * asked for a one-element array; the blocks grow by reallocation. The caller
 * ensures that the element count, the product of the extents, is at most
 * 2^31 - 1 and that its byte size fits in a size_t: the blocks are never
 * smaller than the extents claim. */
mxArray *createUninitArray(int32_t ndims, const int32_t *dims, mxClassID classId, mxComplexity complexity);

#ifdef __cplusplus
}
#endif

#endif
