/* The most probable state path of a hidden Markov model (Viterbi), scaled
 * per step in probability space, over one sequence or many side by side,
 * on plain column-major buffers of doubles. Knows nothing of the host. */
#ifndef TILESWEEP_VITERBI_H
#define TILESWEEP_VITERBI_H

#include "measured_choice.h"
#include "stop_checks.h"
#include "vector_variants.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a call asks for. T counts the steps of all sequences; sequence n
 * holds the lengths[n] columns of emission and of the path after those of
 * sequences 0 .. n-1, with no move across a join. The transitions are one
 * K x K matrix for every move (oneMatrix), or K*K*(T-N) values, each
 * sequence's lengths[n]-1 slices side by side; entry (i, j) of a slice, at
 * i + K*j, is the weight of the move from state i to state j. */
typedef struct {
    int32_t K, T;
    int oneMatrix;
    int32_t sequences;      /* N >= 1 */
    const int32_t *lengths; /* N positive lengths summing to T; NULL: one sequence of T steps */
    int priorPerSequence;   /* nonzero: prior holds K*N values, column n for sequence n; else K for all */
    int32_t threadLimit;    /* 1: the calling thread alone; PARALLEL_THREADS_FROM_ENVIRONMENT: as
                               TILESWEEP_THREADS or the cores allow */
    VectorVariant variant;  /* the kernels' instruction set; VECTOR_VARIANTS: the widest this CPU runs
                               (one it cannot run gives the baseline; every one gives the same bits) */
} ViterbiRequest;

/* What is decided for a call, once: the threads and the workspace. Offsets
 * are in bytes from the first 64-byte boundary of the workspace. */
typedef struct {
    ViterbiRequest request;
    int32_t paddedK;        /* K rounded up to whole lanes of 8 */
    int32_t pointerBytes;   /* 1 with up to 256 states, else 2 */
    int32_t parts;          /* threads, each taking whole sequences in turn */
    int64_t pointersAt;     /* K*T backpointers, column t of sequence n where its path is */
    int64_t startsAt;       /* N + 1 first columns, T after the last */
    int64_t rowsAt;         /* with one matrix: it by rows, paddedK apart */
    int64_t partsAt, partBytes; /* part p's columns (and slice by rows) at partsAt + p * partBytes */
    int64_t workBytes;      /* with the 64 bytes it may take to reach the boundary */
} ViterbiPlan;

/* Decides the threads and the workspace for a request whose inputs have
 * been checked (K >= 0, T >= 1, K*K within 32 bits, lengths as described).
 * Reads the environment for the thread count only when the call is large
 * enough to share; call it from the calling thread. */
ViterbiPlan viterbiPlan(const ViterbiRequest *request);

/* The plan of the way the calls of the request's kind ran fastest
 * (measured_choice.h): where the plan gives a team, that team, half and a
 * quarter of it, or the calling thread alone. Every way gives the same bits.
 * Give *ticket to viterbiChosenRan once the plan has run. */
ViterbiPlan viterbiPlanChosen(const ViterbiRequest *request, MeasuredChoiceTicket *ticket);
void viterbiChosenRan(const MeasuredChoiceTicket *ticket, int completed);

/* Runs the plan: path[t] the state (1 .. K, as a double) of step t on its
 * sequence's most probable path, logProbability[n] the natural log of that
 * path's weight for sequence n (chainpath.m states the arithmetic and what
 * a sequence without a path gives). work holds plan->workBytes bytes.
 * interrupt (NULL: none) is polled about every millisecond of work. Returns
 * 1 when an interrupt ended the call, with the results unfinished. */
int viterbiRun(const ViterbiPlan *plan, const double *prior, const double *transition, const double *emission,
               double *path, double *logProbability, void *work, const InterruptPoll *interrupt);

/* The natural log of a positive, finite x, with the same bits on every host:
 * the host's log may differ in its last bit from one library to another. */
double viterbiLog(double x);

#ifdef __cplusplus
}
#endif

#endif
