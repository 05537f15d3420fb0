/* One forward-backward call, planned once: what the call asks for (the
 * request), what is decided for it (the plan: threads, the groups of the
 * passes, the workspace and where each buffer lies in it), and the run of
 * the plan. Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_PLAN_H
#define TILESWEEP_FORWARD_BACKWARD_PLAN_H

#include "forward_backward.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a call asks for, in one place. T counts the steps of all sequences;
 * sequence n holds the lengths[n] columns of emission and of the results
 * after those of sequences 0 .. n-1, and there is no move across a join.
 * With TRANSITION_PER_STEP the transitions are K*K*(T-N) values, each
 * sequence's lengths[n]-1 slices side by side; with TRANSITION_FIXED one
 * K x K matrix serves every move of every sequence. */
typedef struct {
    int32_t K, T;
    TransitionLayout layout;
    uint32_t wanted;        /* WANT_BETA | WANT_GAMMA | WANT_XI | WANT_XI_SUM */
    int32_t sequences;      /* N >= 1 */
    const int32_t *lengths; /* N positive lengths summing to T; NULL: one sequence of T steps */
    int priorPerSequence;   /* nonzero: prior holds K*N values, column n for sequence n; else K for all */
    int32_t threadLimit;    /* 1: the calling thread alone; PARALLEL_THREADS_FROM_ENVIRONMENT: as
                               TILESWEEP_THREADS or the cores allow */
} ForwardBackwardRequest;

/* An interrupt the host may signal. pending(context) is cheap, safe to call
 * from any thread of the call, and is polled about every millisecond of
 * work. A NULL interrupt (or pending) lets the call run to its end. */
typedef struct {
    int (*pending)(void *context);
    void *context;
} ForwardBackwardInterrupt;

/* The threads a call runs on: parts 1 is the calling thread alone. With one
 * sequence, forwardParts threads share the forward pass, backwardParts the
 * backward pass (0 without beta), and the others take the posteriors; with
 * several, each thread takes whole sequences in turn. */
typedef struct {
    int32_t parts, forwardParts, backwardParts;
} ForwardBackwardTeamShape;

/* What is decided for a call, once. Offsets are in doubles from the first
 * cache line that starts in the workspace; a buffer with an offset of -1 is
 * not used. */
typedef struct {
    /* The call. sliceStride is K*K between the slices of the moves, or 0
     * where one matrix serves them all: the one place the layout is read. */
    int32_t K, T;
    int64_t sliceStride;
    uint32_t wanted;
    int32_t sequences;
    const int32_t *lengths;
    int priorPerSequence;
    /* The instruction set of the kernels: the one this CPU runs best; a test
     * or benchmark may set another (one the CPU lacks runs the baseline). */
    VectorVariant variant;

    ForwardBackwardTeamShape team;
    int64_t pairSumsAt; /* with xi summed: the T - N sums of the steps' products */
    /* Thread part's own buffers start at regionsAt + part * regionDoubles:
     * those of a thread that runs a whole sequence alone (aloneDoubles), or
     * those of a thread in the team of one sequence (teamDoubles). */
    int64_t regionsAt, aloneDoubles, teamDoubles;
    int64_t rowsCopyAt; /* one matrix for every move, its rows laid out as columns */
    int64_t startsAt;   /* with several sequences, the first column of each and T after the last */
    int64_t doneAt;     /* with several sequences and xi summed, a flag for each: its passes are done */
    int64_t workDoubles;
} ForwardBackwardPlan;

/* Decides everything once, for a request whose inputs have been checked:
 * K >= 0, T >= 1, lengths as described. Reads the environment for the
 * thread count only when the call is large enough to share; call it from
 * the calling thread. */
ForwardBackwardPlan forwardBackwardPlan(const ForwardBackwardRequest *request);

/* The workspace forwardBackwardRun needs, in doubles: the same at every
 * thread count, so that a call that fits on one thread fits on any. With xi
 * summed, the T - N sums of the steps' products; one thread's buffers (a few
 * K-long columns, and two K x K buffers with xi for each step), or the room
 * for the team's threads, which takes no more than a sixteenth of the
 * results' size, or 4 MiB, beyond them: the team is as large as its room
 * allows. A copy of one matrix for every move may come on top, within the
 * same share, and with several sequences N + 1 doubles for where each
 * starts (and, with xi summed, N flags for which are done). The workspace need not be cleared. */
int64_t forwardBackwardWorkDoubles(const ForwardBackwardPlan *plan);

/* Runs the plan: prior (K, or K*N), transition (as the layout says, rows as
 * from-states) and emission K x T, into every result wanted:
 *   alpha K x T, always; forwardScale T, or NULL when it is not kept;
 *   beta K x T and backwardScale T (or NULL) with WANT_BETA;
 *   gamma K x T with WANT_GAMMA;
 *   xi K x K x (T-N), each sequence's steps side by side, with WANT_XI; with
 *   WANT_XI_SUM as well xi is K x K, entry (i, j) +0.0 plus xi(i, j, .) of
 *   every step of every sequence, in sequence order and then step order.
 * work holds forwardBackwardWorkDoubles(plan) doubles, overlapping nothing
 * else. Every result is bit for bit that of one call per sequence, at every
 * thread count. Threads end before it returns and call nothing outside but
 * interrupt->pending. Returns 0 when complete; 1 when the interrupt was
 * pending at a check: every thread stops at its next check and all are
 * joined, nothing is allocated or freed, the inputs are untouched, and the
 * results are partly written and must not be handed out. */
int forwardBackwardRun(const ForwardBackwardPlan *plan, const double *prior, const double *transition,
                       const double *emission, const ForwardBackwardResults *results, double *work,
                       const ForwardBackwardInterrupt *interrupt);

#ifdef __cplusplus
}
#endif

#endif
