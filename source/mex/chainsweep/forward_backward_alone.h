/* A plan's run on one thread, which every strategy comes to: the call as a
 * whole, one sequence of it as a call of its own, the run of one sequence on
 * one thread, the summed xi's entries added for a sequence, and every
 * sequence on the calling thread. The dispatch (forward_backward_run.c) and
 * the teams (forward_backward_sequence_team.c, forward_backward_step_team.c)
 * stand on it. Every decision is the plan's; these only execute it. Private
 * to the chainsweep kernels; knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_ALONE_H
#define TILESWEEP_FORWARD_BACKWARD_ALONE_H

#include "forward_backward_layout.h"
#include "stop_checks.h"

#include <stdatomic.h>
#include <stdint.h>

/* What a run shares between its threads: the plan, the inputs and results
 * of the whole call, the workspace, and the stop of a team of one sequence
 * or of the calling thread alone. */
typedef struct {
    const ForwardBackwardKernels *kernels;
    const ForwardBackwardPlan *plan;
    const double *prior, *transition, *emission;
    ForwardBackwardResults results; /* wanted as the plan says */
    double *base;                   /* the workspace's first whole line */
    const double *transitionRows;
    const ForwardBackwardInterrupt *interrupt;
    atomic_int stop;
} ChainRun;

/* The end of the run of at most every items from first, of count: every
 * loop that goes a check's work, a block or a publish at a time takes its
 * runs from here (downward, count - 1 - high stands for first). */
static inline int64_t forwardBackwardRunEnd(int64_t first, int64_t every, int64_t count)
{
    return count - first < every ? count : first + every;
}

/* Sequence n, whose first column is start, as a call of its own: the
 * results at its columns, its prior, its transitions and its part of xi. */
ChainCall forwardBackwardSequenceCall(const ChainRun *run, int32_t n, int32_t start, int32_t length,
                                      ForwardBackwardResults *r);

/* Columns j0 .. j1-1 of the one matrix into the copy by rows, when the plan
 * made one. */
void forwardBackwardCopyByRows(const ChainCall *c, int32_t j0, int32_t j1);

/* The whole copy by rows, on one thread, polling through checks between runs
 * of columns: with many states it takes many milliseconds. Returns 1 when
 * stopped. */
int forwardBackwardCopyAllByRows(const ChainCall *c, StopChecks *checks);

/* The whole of one sequence on one thread, but xi's summed entries, as the
 * plan's alone run says. pairSums is the sequence's part of the steps' sums.
 * Returns 1 when stopped. */
int forwardBackwardSequenceAlone(const ChainRun *run, const ChainCall *c, const OneThreadBuffers *b, double *pairSums,
                                 StopChecks *checks);

/* The posteriors of one sequence whose passes are done, but xi's summed
 * entries, as the plan's alone run says; but gamma and the steps' sums of
 * products where the lanes made them with the backward pass. Returns 1 when
 * stopped. */
int forwardBackwardSequencePosteriors(const ChainRun *run, const ChainCall *c, const OneThreadBuffers *b,
                                      double *pairSums, int madeInLanes, StopChecks *checks);

/* The batches of a call with lanes: the first sequence of each into
 * batches, and N after the last; returns their count, or -1 when stopped. */
int32_t forwardBackwardLaneBatches(const ForwardBackwardPlan *plan, double *batches, StopChecks *checks);

/* Sequences first .. end-1, the first at column firstColumn: their passes
 * in the lanes (a batch of one sequence runs alone), then each one's
 * posteriors, but xi's summed entries. Returns 1 when stopped. */
int forwardBackwardLaneBatch(const ChainRun *run, int32_t first, int32_t end, int64_t firstColumn,
                             const OneThreadBuffers *b, StopChecks *checks);

/* Sequence n's part of entries k0 .. k1-1 of xi summed, a check's work at a
 * time: each entry's chain goes on through the sequence's steps in order,
 * from +0.0 in the first sequence, from where the sequences before left it
 * in the others. Returns 1 when stopped. */
int forwardBackwardSumSequence(const ChainRun *run, int32_t n, int32_t start, int32_t length, int64_t k0, int64_t k1,
                               StopChecks *checks);

/* The only sequence of a call on the calling thread: every result, xi's
 * summed entries included. */
void forwardBackwardOneSequenceAlone(const ChainRun *run, const ChainCall *c, StopChecks *checks);

/* Every sequence on the calling thread, in order. */
void forwardBackwardEverySequenceAlone(const ChainRun *run, StopChecks *checks);

#endif
