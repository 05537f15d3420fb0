/* A team that takes whole sequences in turn: each thread runs the next
 * sequence nobody has taken yet, to its end, on buffers of its own, with no
 * wait between sequences, and polls the interrupt as it goes. For any kernel
 * that runs one sequence on one thread: its results do not depend on which
 * thread ran which sequence.
 *
 * Use:
 *
 *     static int decodeSequence(void *context, int32_t n, int32_t part, int32_t parts, StopChecks *checks)
 *     {
 *         Decoding *d = context;
 *         double *own = d->work + part * d->threadDoubles; // thread part's buffers
 *         for (each run of steps of sequence n, about STOP_CHECK_WORK of work) {
 *             ... the kernel on those steps ...
 *             if (stopChecksAfter(checks, work of the run))
 *                 return 1;
 *         }
 *         return 0;
 *     }
 *
 *     InterruptPoll interrupt = {hostInterruptPending, &host};
 *     int32_t parts = parallelPartsFor(PARALLEL_THREADS_FROM_ENVIRONMENT, totalWork, workPerThread);
 *     if (sequenceTeamRun(decodeSequence, &decoding, N, parts, &interrupt))
 *         ... interrupted: the results are partly written ...
 *
 * Knows nothing of the host; no global state. */
#ifndef TILESWEEP_SEQUENCE_TEAM_H
#define TILESWEEP_SEQUENCE_TEAM_H

#include "stop_checks.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sequence n, whole, on thread part of parts: returns 1 when
 * stopChecksAfter said to stop (the thread then takes no more), else 0. */
typedef int (*SequenceTask)(void *context, int32_t sequence, int32_t part, int32_t parts, StopChecks *checks);

/* Runs task for sequences 0 .. sequences-1 on up to parts threads (the
 * calling thread among them; parallelRun), each thread taking the next one
 * nobody has taken, so a thread alone takes them in order. Every thread
 * polls interrupt (NULL: none) through its checks. Every thread has
 * finished before it returns. Returns 1 when stopped by the interrupt, else 0. */
int sequenceTeamRun(SequenceTask task, void *context, int32_t sequences, int32_t parts, const InterruptPoll *interrupt);

#ifdef __cplusplus
}
#endif

#endif
