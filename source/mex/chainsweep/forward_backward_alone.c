/* Each sequence of a plan on one thread: the sequence as a call of its own,
 * its passes and posteriors a check's work at a time, its part of xi's
 * summed entries, and every sequence on the calling thread. Compiled once;
 * the loops it calls are those of the copy built for the plan's
 * instruction set (forward_backward_passes-inl.h). */
#include "forward_backward_alone.h"

#include <stdatomic.h>
#include <stddef.h>

ChainCall forwardBackwardSequenceCall(const ChainRun *run, int32_t n, int32_t start, int32_t length,
                                      ForwardBackwardResults *r)
{
    const ForwardBackwardPlan *p = run->plan;
    int64_t K = p->K, column = K * start, moves = (int64_t)start - n;
    const ForwardBackwardResults *all = &run->results;
    r->wanted = all->wanted;
    r->alpha = all->alpha + column;
    r->forwardScale = all->forwardScale ? all->forwardScale + start : NULL;
    r->beta = all->beta ? all->beta + column : NULL;
    r->backwardScale = all->backwardScale ? all->backwardScale + start : NULL;
    r->gamma = all->gamma ? all->gamma + column : NULL;
    r->xi = all->xi && !(all->wanted & WANT_XI_SUM) ? all->xi + K * K * moves : all->xi;
    ChainCall c = {run->prior + (p->priorPerSequence ? K * n : 0),
                   run->transition + p->sliceStride * moves,
                   run->emission + column,
                   p->sliceStride,
                   p->K,
                   length,
                   r,
                   run->transitionRows};
    return c;
}

/* Entry (i, j) at j + K * i, a line of rows at a time, so that both run
 * along lines. A thread that shares the forward pass reads only its own
 * to-states' part of the copy, so it makes that part itself. */
void forwardBackwardCopyByRows(const ChainCall *c, int32_t j0, int32_t j1)
{
    double *rows = (double *)c->transitionRows;
    if (!rows)
        return;
    int32_t K = c->K;
    for (int32_t ib = 0; ib < K; ib += LINE_DOUBLES) {
        int32_t ie = (int32_t)forwardBackwardRunEnd(ib, LINE_DOUBLES, K);
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t i = ib; i < ie; ++i)
                rows[j + (int64_t)K * i] = c->transition[i + (int64_t)K * j];
    }
}

int forwardBackwardCopyAllByRows(const ChainCall *c, StopChecks *checks)
{
    if (!c->transitionRows)
        return 0;
    /* A copied value counts as two units of work: it is a strided store. */
    int64_t columns = STOP_CHECK_WORK / (2 * (int64_t)c->K);
    int32_t every = columns > 1 ? (int32_t)columns : 1;
    for (int32_t j0 = 0; j0 < c->K; j0 += every) {
        int32_t j1 = (int32_t)forwardBackwardRunEnd(j0, every, c->K);
        forwardBackwardCopyByRows(c, j0, j1);
        if (stopChecksAfter(checks, 2 * (int64_t)c->K * (j1 - j0)))
            return 1;
    }
    return 0;
}

int forwardBackwardSequenceAlone(const ChainRun *run, const ChainCall *c, const OneThreadBuffers *b, double *pairSums,
                                 StopChecks *checks)
{
    const ForwardBackwardKernels *kernels = run->kernels;
    const ForwardBackwardAloneRun *alone = &run->plan->alone;
    int32_t T = c->T, every = alone->checkSteps;
    int64_t stepWork = forwardBackwardStepWork(c->K);
    if (alone->interleaved) {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = (int32_t)forwardBackwardRunEnd(first, every, T);
            kernels->interleavedSteps(c, first, end, b);
            if (stopChecksAfter(checks, 2 * stepWork * (end - first)))
                return 1;
        }
    } else {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = (int32_t)forwardBackwardRunEnd(first, every, T);
            kernels->forwardSteps(c, first, end, b->u, b->previous);
            if (stopChecksAfter(checks, stepWork * (end - first)))
                return 1;
        }
    }
    if (alone->backward) {
        double sumAfterNext = 0.0;
        for (int32_t high = T - 1; high >= 0; high -= every) {
            int32_t low = T - (int32_t)forwardBackwardRunEnd(T - 1 - high, every, T);
            if (alone->pipelinedXi)
                kernels->backwardPairwiseSteps(c, high, low, b, &sumAfterNext);
            else
                kernels->backwardSteps(c, high, low, b->v, b->w);
            if (stopChecksAfter(checks, (alone->pipelinedXi ? 3 : 1) * stepWork * (high - low + 1)))
                return 1;
        }
    }
    return forwardBackwardSequencePosteriors(run, c, b, pairSums, 0, checks);
}

int forwardBackwardSequencePosteriors(const ChainRun *run, const ChainCall *c, const OneThreadBuffers *b,
                                      double *pairSums, int madeInLanes, StopChecks *checks)
{
    const ForwardBackwardKernels *kernels = run->kernels;
    const ForwardBackwardAloneRun *alone = &run->plan->alone;
    int32_t T = c->T, every = alone->checkSteps;
    int64_t stepWork = forwardBackwardStepWork(c->K);
    /* The steps' sums of products for xi summed, where the lanes did not
     * make them; or xi for each step, where the backward pass did not
     * pipeline it: with few states, or after the lanes' passes. */
    int pairs = alone->pairSums ? !madeInLanes : alone->fewStatesXi || (alone->laneXi && madeInLanes);
    if (pairs) {
        for (int32_t first = 0; first < T - 1; first += alone->pairSteps) {
            int32_t end = (int32_t)forwardBackwardRunEnd(first, alone->pairSteps, T - 1);
            if (alone->pairSums)
                kernels->pairSumSteps(c, first, end, pairSums, b->gather);
            else
                kernels->pairwiseSteps(c, first, end, b->gather);
            if (stopChecksAfter(checks, 2 * stepWork * (end - first)))
                return 1;
        }
    }
    if (alone->gamma && !madeInLanes) {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = (int32_t)forwardBackwardRunEnd(first, every, T);
            kernels->posteriorSteps(c, first, end);
            if (stopChecksAfter(checks, stepWork * (end - first)))
                return 1;
        }
    }
    return 0;
}

int32_t forwardBackwardLaneBatches(const ForwardBackwardPlan *p, double *batches, StopChecks *checks)
{
    int32_t count = 0, lanes = p->laneCount;
    for (int32_t n = 0; n < p->sequences;) {
        /* About two nanoseconds a sequence, as the sequences are set out. */
        if (stopChecksAfter(checks, 2))
            return -1;
        batches[count++] = n;
        if (p->lengths[n] > p->laneLongest) {
            ++n;
            continue;
        }
        /* Whole rounds of the lanes up to the batch's steps, none of them long. */
        int64_t steps = 0;
        int32_t taken = 0;
        while (n < p->sequences && p->lengths[n] <= p->laneLongest &&
               (steps < p->laneBatchSteps || taken % lanes != 0)) {
            steps += p->lengths[n++];
            ++taken;
        }
    }
    batches[count] = p->sequences;
    return count;
}

int forwardBackwardLaneBatch(const ChainRun *run, int32_t first, int32_t end, int64_t firstColumn,
                             const OneThreadBuffers *b, StopChecks *checks)
{
    const ForwardBackwardPlan *p = run->plan;
    ForwardBackwardResults r;
    if (end - first == 1) {
        ChainCall c = forwardBackwardSequenceCall(run, first, (int32_t)firstColumn, p->lengths[first], &r);
        return forwardBackwardSequenceAlone(run, &c, b, b->pairSums ? b->pairSums + (firstColumn - first) : NULL,
                                            checks);
    }
    /* The backward pass in the lanes makes gamma and the steps' sums too. */
    LaneBatch batch = {run->prior,
                       run->transition,
                       run->emission,
                       p->priorPerSequence ? p->K : 0,
                       p->sliceStride,
                       &run->results,
                       p->K,
                       p->lengths,
                       first,
                       end - first,
                       firstColumn,
                       1,
                       p->alone.pairSums ? b->pairSums : NULL,
                       b->laneBlock};
    int beta = (p->wanted & WANT_BETA) != 0;
    run->kernels->lanePasses(&batch, beta);
    int64_t steps = 0;
    for (int32_t n = first; n < end; ++n)
        steps += p->lengths[n];
    /* The lanes take each pass's steps at a fraction of one at a time's cost. */
    if (stopChecksAfter(checks, forwardBackwardStepWork(p->K) * steps))
        return 1;
    for (int64_t n = first, start = firstColumn; n < end; start += p->lengths[n], ++n) {
        ChainCall c = forwardBackwardSequenceCall(run, (int32_t)n, (int32_t)start, p->lengths[n], &r);
        if (forwardBackwardSequencePosteriors(run, &c, b, b->pairSums ? b->pairSums + (start - n) : NULL, 1, checks))
            return 1;
    }
    return 0;
}

/* Steps first .. end-1 of a sequence's pairs as a call of their own, whose
 * step 0 is step first: their sums of products, and the chain of a summed
 * entry, continue where the steps before left them. */
static ChainCall stepWindow(const ChainCall *c, int32_t first, int32_t end, ForwardBackwardResults *r)
{
    int64_t column = (int64_t)c->K * first;
    *r = *c->results;
    r->alpha += column;
    r->beta += column;
    ChainCall window = {c->prior, c->transition + c->sliceStride * first, c->emission + column, c->sliceStride,
                        c->K, end - first + 1, r, NULL};
    return window;
}

/* A block of SUMMED_ENTRY_BLOCK entries at a time, which the kernel forms
 * at once, over runs of steps of about a check's work. */
int forwardBackwardSumSequence(const ChainRun *run, int32_t n, int32_t start, int32_t length, int64_t k0, int64_t k1,
                               StopChecks *checks)
{
    const double *pairSums = run->base + run->plan->pairSumsAt + (start - n);
    ForwardBackwardResults r, w;
    ChainCall c = forwardBackwardSequenceCall(run, n, start, length, &r);
    for (int64_t a = k0; a < k1; a += SUMMED_ENTRY_BLOCK) {
        int64_t b = forwardBackwardRunEnd(a, SUMMED_ENTRY_BLOCK, k1);
        int64_t steps = STOP_CHECK_WORK / (b - a);
        int32_t every = steps > 1 ? (int32_t)steps : 1;
        /* The first sequence starts every chain at +0.0, steps or none. */
        if (n == 0 && length == 1)
            run->kernels->summedEntries(&c, a, b, pairSums, 0);
        for (int32_t first = 0; first < length - 1; first += every) {
            int32_t end = (int32_t)forwardBackwardRunEnd(first, every, length - 1);
            ChainCall window = stepWindow(&c, first, end, &w);
            run->kernels->summedEntries(&window, a, b, pairSums + first, n > 0 || first > 0);
            if (stopChecksAfter(checks, (b - a) * (end - first)))
                return 1;
        }
    }
    return 0;
}

void forwardBackwardOneSequenceAlone(const ChainRun *run, const ChainCall *c, StopChecks *checks)
{
    if (forwardBackwardCopyAllByRows(c, checks))
        return;
    OneThreadBuffers b = forwardBackwardAloneBuffers(run->plan, run->base, 0);
    if (forwardBackwardSequenceAlone(run, c, &b, b.pairSums, checks))
        return;
    if (run->plan->summedXi)
        forwardBackwardSumSequence(run, 0, 0, c->T, 0, (int64_t)c->K * c->K, checks);
}

/* Every sequence on the calling thread, in order: each sequence's steps join
 * xi's sums while its columns are still in the cache. */
void forwardBackwardEverySequenceAlone(const ChainRun *run, StopChecks *checks)
{
    const ForwardBackwardPlan *p = run->plan;
    if (p->sequences == 1) {
        ForwardBackwardResults r;
        ChainCall call = forwardBackwardSequenceCall(run, 0, 0, p->T, &r);
        forwardBackwardOneSequenceAlone(run, &call, checks);
        return;
    }
    OneThreadBuffers b = forwardBackwardAloneBuffers(p, run->base, 0);
    if (p->laneCount > 0) {
        double *batches = run->base + p->batchesAt;
        int32_t count = forwardBackwardLaneBatches(p, batches, checks);
        int32_t start = 0;
        for (int32_t q = 0; q < count; ++q) {
            int32_t first = (int32_t)batches[q], end = (int32_t)batches[q + 1];
            if (first == 0) {
                ForwardBackwardResults r;
                ChainCall c = forwardBackwardSequenceCall(run, 0, 0, p->lengths[0], &r);
                if (forwardBackwardCopyAllByRows(&c, checks))
                    return;
            }
            if (forwardBackwardLaneBatch(run, first, end, start, &b, checks))
                return;
            for (int32_t n = first; n < end; start += p->lengths[n], ++n)
                if (p->summedXi && forwardBackwardSumSequence(run, n, start, p->lengths[n], 0,
                                                              (int64_t)p->K * p->K, checks))
                    return;
        }
        return;
    }
    for (int32_t n = 0, start = 0; n < p->sequences; start += p->lengths[n], ++n) {
        ForwardBackwardResults r;
        ChainCall c = forwardBackwardSequenceCall(run, n, start, p->lengths[n], &r);
        if (n == 0 && forwardBackwardCopyAllByRows(&c, checks))
            return;
        if (forwardBackwardSequenceAlone(run, &c, &b, b.pairSums ? b.pairSums + (start - n) : NULL, checks))
            return;
        if (p->summedXi && forwardBackwardSumSequence(run, n, start, p->lengths[n], 0, (int64_t)p->K * p->K, checks))
            return;
    }
}
