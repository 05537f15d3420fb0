/* One forward-backward call, planned once: what the call asks for (the
 * request), what is decided for it (the plan: how it runs, its threads, the
 * groups of the passes, the runs of steps, the workspace and where each
 * buffer lies in it), and the run of the plan, which decides nothing. Knows
 * nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_PLAN_H
#define TILESWEEP_FORWARD_BACKWARD_PLAN_H

#include "forward_backward.h"
#include "measured_choice.h"
#include "stop_checks.h"

#include <stddef.h>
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
    /* The instruction set of the kernels: vectorVariantChosen() for the one
     * this CPU runs best; a test or benchmark names another (one the CPU
     * lacks runs the baseline). */
    VectorVariant variant;
    /* Nonzero: no group of threads shares a pass's steps; each pass runs on
     * one thread of the team. */
    int passesUngrouped;
} ForwardBackwardRequest;

/* An interrupt the host may signal, polled about every millisecond of work
 * (stop_checks.h). A NULL interrupt (or pending) lets the call run to its end. */
typedef InterruptPoll ForwardBackwardInterrupt;

/* How a plan runs. */
typedef enum {
    FORWARD_BACKWARD_NO_STATES,     /* K = 0: the scales alone, and no workspace */
    FORWARD_BACKWARD_ONE_THREAD,    /* the calling thread, every sequence in order */
    FORWARD_BACKWARD_STEP_TEAM,     /* one sequence, its passes and posteriors shared out step by step */
    FORWARD_BACKWARD_SEQUENCE_TEAM, /* several sequences, each thread taking whole ones in turn */
    FORWARD_BACKWARD_STRATEGIES
} ForwardBackwardStrategy;

/* How a whole sequence runs on one thread, a check's work at a time, each
 * stage run when its flag is set and in this order: the forward pass, or with
 * few states both passes interleaved step by step; the backward pass, with
 * xi for each step pipelined with it or without; the steps' sums of
 * products, for xi summed, or few states' xi for each step; gamma. */
typedef struct {
    int interleaved, backward, pipelinedXi, pairSums, fewStatesXi, gamma;
    int32_t checkSteps; /* steps of a pass between polls of the interrupt */
    int32_t pairSteps;  /* steps of the pairs' stage at a time: whole blocks of those formed side by side */
} ForwardBackwardAloneRun;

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
    int summedXi; /* WANT_XI and WANT_XI_SUM: xi's entries summed once the steps' sums are made */
    int32_t sequences;
    const int32_t *lengths;
    int priorPerSequence;
    VectorVariant variant; /* as the request names it */
    int passesUngrouped;   /* as the request says */

    ForwardBackwardStrategy strategy;
    ForwardBackwardTeamShape team;
    ForwardBackwardAloneRun alone; /* each sequence's run on one thread, in every strategy but the step team's */
    /* The step team: the steps of a posteriors' ticket; how many steps of
     * final columns a pass publishes at a time (a few tickets' runs); and the
     * steps between publishes of a pass run on one thread. */
    int32_t ticketSteps, finalEvery, alonePublishSteps;
    /* The sequence team with xi summed: the shares of xi's entries, each
     * added to by one thread at a time. */
    int32_t summedShares;
    /* Sequences in vector lanes (forward_backward_lanes-inl.h): laneCount
     * sequences at a time on each thread, or 0 where every sequence runs
     * alone. Consecutive sequences form batches of about laneBatchSteps
     * steps, whole rounds of the lanes where the lengths allow; a sequence
     * longer than laneLongest runs alone, a batch of its own. Each batch's
     * passes go in the lanes, then its sequences' posteriors one by one. */
    int32_t laneCount, laneBatchSteps, laneLongest;
    /* A team of sequences takes batches in the lanes only with enough of them
     * for every thread; else each thread takes whole sequences alone. The
     * workspace is laid out for the lanes either way. */
    int laneTeam;
    int64_t batchesAt; /* with lanes, the first sequence of each batch, and N after the last */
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

/* The plan of one of the ways the call may run, chosen by the times of the
 * calls of its kind (measured_choice.h): the plan's team as
 * forwardBackwardPlan makes it, the calling thread alone, or, where groups
 * share a pass, the team with each pass on one thread. Every way gives the
 * same bits and takes the same workspace. *ticket holds the choice and its
 * clock: give it to forwardBackwardChosenRan once the plan has run, so that
 * the kind's next calls know its time. Call it from the calling thread. */
ForwardBackwardPlan forwardBackwardPlanChosen(const ForwardBackwardRequest *request, MeasuredChoiceTicket *ticket);
/* The run of the chosen plan ended: complete, or stopped early (whose time
 * says nothing of the way's speed). */
void forwardBackwardChosenRan(const MeasuredChoiceTicket *ticket, int completed);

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

/* The plan in one line of text, for tests and benchmarks ("strategy=step-team
 * parts=8 forward=2 backward=2 variant=avx2 ..."): what it decided, in at
 * most size - 1 bytes and a terminating zero. Returns the length the whole
 * line takes, as snprintf does. */
int forwardBackwardPlanText(const ForwardBackwardPlan *plan, char *text, size_t size);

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
