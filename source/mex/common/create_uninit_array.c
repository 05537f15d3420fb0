/* createUninitArray: a numeric host array at full size whose blocks are not
 * zero-filled, for the plug-ins that write every byte of their result. */
#include "create_uninit_array.h"

mxArray *createUninitArray(int32_t ndims, const int32_t *dims, mxClassID classId, mxComplexity complexity)
{
    int32_t *unitDims = mxMalloc((size_t)ndims * sizeof(int32_t));
    /* Unsigned 32-bit products: the final one is exact whenever it fits,
     * even when an earlier partial product wraps before a zero extent. */
    uint32_t elementCount = 1;
    for (int32_t i = 0; i < ndims; ++i) {
        elementCount *= (uint32_t)dims[i];
        unitDims[i] = 1;
    }
    mxArray *array = mxCreateNumericArray_700(ndims, unitDims, classId, complexity);
    /* In the host's size: 2^31 - 1 doubles are more than 32 bits of bytes. */
    size_t byteSize = (size_t)elementCount * mxGetElementSize(array);
    /* The host takes the extents whatever the size of the blocks it holds now. */
    mxSetDimensions_700(array, dims, ndims);
    mxFree(unitDims);

    mxSetData(array, mxRealloc(mxGetData(array), byteSize));
    if (complexity == mxCOMPLEX)
        mxSetPi(array, mxRealloc(mxGetPi(array), byteSize));
    return array;
}
