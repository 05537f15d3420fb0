/* xi summed over the steps, a block of entries at a time, once every step's
 * sum of products is made. Included through forward_backward_passes-inl.h
 * into each copy of the loops, after the posteriors. */
#ifndef TILESWEEP_FORWARD_BACKWARD_SUMMED_XI_INL_H
#define TILESWEEP_FORWARD_BACKWARD_SUMMED_XI_INL_H

#include "forward_backward_posteriors-inl.h"

/* Entries k0 .. k1-1 of xi summed over the steps: +0.0 (or, continuing, the
 * sum xi holds, that of the sequences before), then each step's quotient in
 * increasing t. Each block of entries walks every step, reading
 * only its part of each slice, and adds into the thread's own copy of the
 * block, stored into xi once at the end: threads whose entries meet within a
 * cache line of xi would otherwise take the line from each other at every
 * step. */
static inlinedIntoEachCopy void summedEntries(const ChainCall *c, int32_t K, int64_t k0, int64_t k1,
                                              const double *pairSums, int continuing)
{
    double block[SUMMED_ENTRY_BLOCK];
    for (int64_t blockStart = k0; blockStart < k1; blockStart += SUMMED_ENTRY_BLOCK) {
        int64_t blockEnd = blockStart + SUMMED_ENTRY_BLOCK < k1 ? blockStart + SUMMED_ENTRY_BLOCK : k1;
        for (int64_t k = blockStart; k < blockEnd; ++k)
            block[k - blockStart] = continuing ? c->results->xi[k] : 0.0;
        int32_t j0 = (int32_t)(blockStart / K), firstRow = (int32_t)(blockStart % K);
        for (int32_t t = 0; t < c->T - 1; ++t) {
            StepPairs p = stepPairs(c, K, t);
            double sum = pairSums[t];
            /* The block as runs down the columns it touches, from column
             * j0's row firstRow on: the same runs at every step. */
            int32_t j = j0, i0 = firstRow;
            for (int64_t k = blockStart; k < blockEnd; ++j, i0 = 0) {
                int32_t rows = blockEnd - k < K - i0 ? (int32_t)(blockEnd - k) : K - i0;
                const double *restrict into = p.slice + (int64_t)K * j + i0;
                const double *restrict alphaRows = p.alphaT + i0;
                double *restrict run = block + (k - blockStart);
                double ej = p.e[j], betaJ = p.betaNext[j];
                for (int32_t r = 0; r < rows; ++r)
                    run[r] = run[r] + (((alphaRows[r] * into[r]) * ej) * betaJ) / sum;
                k += rows;
            }
        }
        memcpy(c->results->xi + blockStart, block, (size_t)(blockEnd - blockStart) * sizeof(double));
    }
}

#endif
