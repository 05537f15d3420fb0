/* The stop of a team's threads on the host's interrupt. */
#include "stop_checks.h"

#include <stdatomic.h>

int stopChecksStopped(const StopChecks *checks)
{
    return atomic_load_explicit(checks->stop, memory_order_relaxed) != 0;
}

int stopChecksAfter(StopChecks *checks, int64_t work)
{
    if (stopChecksStopped(checks))
        return 1;
    checks->sinceCheck += work;
    if (checks->sinceCheck < STOP_CHECK_WORK)
        return 0;
    checks->sinceCheck = 0;
    const InterruptPoll *interrupt = checks->interrupt;
    if (!interrupt || !interrupt->pending || !interrupt->pending(interrupt->context))
        return 0;
    if (checks->team)
        parallelStop(checks->team, checks->stop);
    else
        atomic_store_explicit(checks->stop, 1, memory_order_relaxed);
    return 1;
}
