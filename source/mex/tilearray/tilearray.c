/* tilearray(A, counts) and tilearray(A, c1, c2, ...): A repeated counts[i]
 * times along each dimension i, with A's class and complexity. The result is
 * created without zero-fill and filled by whole-block copies; sparse, cell and
 * struct sources go to the host function xtilearray. */
#include "block_replication.h"
#include "create_uninit_array.h"
#include "mex.h"
#include "parallel.h"
#include "refuse.h"
#include "team_pool.h"
#include "stored_number.h"

#include <stdio.h>

/* Every extent, block size and byte size of a call stays at or below 2^31 - 1. */
static const int64_t sizeLimit = INT32_MAX;

/* The classes whose bytes the block copies can tile. */
static bool isTileable(mxClassID classId)
{
    return isNumericOrLogical(classId) || classId == mxCHAR_CLASS;
}

/* a * b for 0 <= a, b <= 2^31, held at 2^31 once beyond the limit; exact
 * whenever the product of all factors fits, a zero factor included. */
static int64_t boundedProduct(int64_t a, int64_t b)
{
    int64_t product = a * b;
    return product > sizeLimit ? sizeLimit + 1 : product;
}

/* blockBytes[i] = elementBytes * dims[0] * ... * dims[i]; false when an entry is beyond the limit. */
static bool fillBlockBytes(int32_t *blockBytes, int64_t elementBytes, const int32_t *dims, int32_t ndims)
{
    int64_t bytes = elementBytes;
    for (int32_t i = 0; i < ndims; ++i) {
        bytes = boundedProduct(bytes, dims[i]);
        if (bytes > sizeLimit)
            return false;
        blockBytes[i] = (int32_t)bytes;
    }
    return true;
}

/* Counts are read by their real values from full numeric or logical arrays;
 * any other input's bytes are not numbers to be read. */
static void checkCountsInput(const mxArray *input)
{
    mxClassID classId = mxGetClassID(input);
    if (mxIsSparse(input) || !isNumericOrLogical(classId))
        refuse("tilearray:counts", "counts must be full numeric or logical arrays");
}

static int32_t boundedCountTotal(size_t total)
{
    if (total > (size_t)sizeLimit)
        refuse("tilearray:size", "too many counts");
    return (int32_t)total;
}

/* counts[k] for the first howMany stored real values of input, each truncated
 * toward zero; a negative count is taken as 0, an empty extent. */
static void readCounts(const mxArray *input, int32_t howMany, int32_t *counts)
{
    mxClassID classId = mxGetClassID(input);
    const void *data = classId == mxDOUBLE_CLASS ? (const void *)mxGetPr(input) : mxGetData(input);
    for (int32_t k = 0; k < howMany; ++k) {
        double value = storedNumber(data, classId, k);
        /* Exactly the values whose truncation fits in 32 bits; NaN fails both tests. */
        if (!(value > -2147483649.0 && value < 2147483648.0))
            refuse("tilearray:counts", "counts must be finite and within the 32-bit integer range");
        int32_t count = (int32_t)value;
        counts[k] = count < 0 ? 0 : count;
    }
}

static int32_t *takeTable(int32_t entries)
{
    return mxCalloc((size_t)entries, 4);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* 1. Output count and usage checks, before anything is read: the one
     * result, for the host function too. */
    checkOutputCount("tilearray", nlhs, 1);
    keepTeamPoolUntilUnload();
    if (nrhs < 2)
        mexErrMsgIdAndTxt("tilearray:usage", "Usage: tilearray(A, [M N ...])");

    /* 2. Sparse, cell and struct sources: the whole call goes to the host,
     * asked for the one result even when the call asks for none: Octave
     * leaves the first slot empty, and so ans unset, otherwise; the slot is
     * always there. */
    const mxArray *source = prhs[0];
    if (mxIsSparse(source) || mxIsCell(source) || mxIsStruct(source)) {
        mexCallMATLAB(1, plhs, nrhs, (mxArray **)prhs, "xtilearray");
        return;
    }
    /* Function handles and objects have no bytes to tile, and the host cannot create them. */
    if (!isTileable(mxGetClassID(source)))
        refuse("tilearray:source", "A must be a numeric, char, logical, sparse, cell or struct array");

    /* 3. Source shape. */
    int32_t ndims = mxGetNumberOfDimensions_700(source);
    const int32_t *srcDims = mxGetDimensions_700(source);
    int64_t elementBytes = (int64_t)mxGetElementSize(source);

    /* 4. Source block sizes. */
    int32_t *srcBlockBytes = takeTable(ndims);
    if (!fillBlockBytes(srcBlockBytes, elementBytes, srcDims, ndims))
        refuse("tilearray:size", "a block of the source exceeds 2^31 - 1 bytes");

    /* 5. and 6. Counts, as given. */
    int32_t countsGiven;
    int32_t outRank;
    int32_t *counts;
    if (nrhs == 2) {
        const mxArray *input = prhs[1];
        checkCountsInput(input);
        /* One count per column, but never more than the input holds (no rows, some columns). */
        size_t columns = mxGetN(input);
        size_t held = mxGetNumberOfElements(input);
        countsGiven = boundedCountTotal(columns < held ? columns : held);
        outRank = countsGiven > ndims ? countsGiven : ndims;
        counts = takeTable(outRank);
        readCounts(input, countsGiven, counts);
        /* A single count stands for itself along each of the first two dimensions. */
        if (countsGiven == 1) {
            counts[1] = counts[0];
            countsGiven = 2;
        }
    } else {
        size_t total = 0;
        for (int k = 1; k < nrhs; ++k) {
            checkCountsInput(prhs[k]);
            total += mxGetNumberOfElements(prhs[k]);
        }
        countsGiven = boundedCountTotal(total);
        outRank = countsGiven > ndims ? countsGiven : ndims;
        counts = takeTable(outRank);
        int32_t next = 0;
        for (int k = 1; k < nrhs; ++k) {
            int32_t held = (int32_t)mxGetNumberOfElements(prhs[k]);
            readCounts(prhs[k], held, counts + next);
            next += held;
        }
    }

    /* 7. Remaining counts. */
    for (int32_t i = countsGiven; i < outRank; ++i)
        counts[i] = 1;

    /* 8. Output extents; the dimensions beyond the source's are all filled by one replication. */
    int32_t *outDims = takeTable(outRank);
    int64_t extraCopies = 1;
    for (int32_t i = 0; i < outRank; ++i) {
        int64_t extent = i < ndims ? boundedProduct(srcDims[i], counts[i]) : counts[i];
        if (extent > sizeLimit)
            refuse("tilearray:size", "the result's extent along dimension %d exceeds 2^31 - 1", (int)i + 1);
        outDims[i] = (int32_t)extent;
        if (i >= ndims)
            extraCopies = boundedProduct(extraCopies, counts[i]);
    }
    if (extraCopies > sizeLimit)
        refuse("tilearray:size", "the product of the counts beyond the source's dimensions exceeds 2^31 - 1");

    /* 9. Output block sizes, over the source's dimensions. */
    int32_t *dstBlockBytes = takeTable(ndims);
    if (!fillBlockBytes(dstBlockBytes, elementBytes, outDims, ndims))
        refuse("tilearray:size", "the result exceeds 2^31 - 1 bytes");
    int64_t outBytes = boundedProduct(dstBlockBytes[ndims - 1], extraCopies);
    if (outBytes > sizeLimit)
        refuse("tilearray:size", "the result exceeds 2^31 - 1 bytes");

    /* 10. Creation, stored at once. */
    mxClassID classId = mxGetClassID(source);
    mxComplexity complexity = mxIsComplex(source) ? mxCOMPLEX : mxREAL;
    mxArray *result = createUninitArray(outRank, outDims, classId, complexity);
    plhs[0] = result;

    /* 11. Zero screen: an empty result, nothing to copy. A result of no bytes
     * (a zero source extent) is let go as well: Octave gives it a null block,
     * and memcpy may not be handed one even for no bytes. */
    for (int32_t i = 0; i < countsGiven; ++i)
        if (counts[i] == 0)
            return;
    if (outBytes == 0)
        return;

    /* 12. Real data, by as many threads as the size is worth. */
    unsigned char *outReal = mxGetData(result);
    tileArray(outReal, mxGetData(source), ndims, dstBlockBytes, srcBlockBytes, srcDims, counts, (int32_t)extraCopies,
              PARALLEL_THREADS_FROM_ENVIRONMENT);

    /* 13. Imaginary data, with the same tables. */
    if (mxIsComplex(source)) {
        unsigned char *outImag = (unsigned char *)mxGetPi(result);
        tileArray(outImag, (const unsigned char *)mxGetPi(source), ndims, dstBlockBytes, srcBlockBytes, srcDims,
                  counts, (int32_t)extraCopies, PARALLEL_THREADS_FROM_ENVIRONMENT);
    }
}
