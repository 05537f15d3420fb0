/* How the threads of a long call notice that it is to stop: each polls the
 * host's interrupt about every millisecond of its work, and the first to find
 * it pending stops the whole team, whose waiting threads wake and leave.
 *
 * Knows nothing of the host; no global state. */
#ifndef TILESWEEP_STOP_CHECKS_H
#define TILESWEEP_STOP_CHECKS_H

#include "parallel.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An interrupt the host may signal. pending(context) is cheap, safe to call
 * from any thread of the call, and is polled about every millisecond of
 * work. A NULL interrupt (or pending) lets the call run to its end. */
typedef struct {
    int (*pending)(void *context);
    void *context;
} InterruptPoll;

/* The interrupt is polled after about this much work, in units of about a
 * nanosecond (a step of K states counts about K * K + 64): a millisecond. */
enum { STOP_CHECK_WORK = 1 << 20 };

/* One thread's checks: the interrupt, the team's stop (team is NULL on the
 * calling thread alone), and the work done since the last poll. Start
 * sinceCheck at 0. */
typedef struct {
    const InterruptPoll *interrupt;
    parallel_atomic_int *stop;
    ParallelTeam *team;
    int64_t sinceCheck;
} StopChecks;

/* After work more units: whether the team is to stop, polling the interrupt
 * when enough work has passed since the last poll. The thread that finds it
 * pending stops the team (parallelStop), waking its sleepers. */
int stopChecksAfter(StopChecks *checks, int64_t work);

/* Whether the team has been stopped, without polling. */
int stopChecksStopped(const StopChecks *checks);

#ifdef __cplusplus
}
#endif

#endif
