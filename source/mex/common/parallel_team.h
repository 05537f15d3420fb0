/* What the team's two files share, private to them: a team's state, the
 * brief wait before a part sleeps, and the team's lock. parallel.c holds the
 * barrier and the waits on progress, parallel_pool.c the pool that runs the
 * teams. */
#ifndef TILESWEEP_PARALLEL_TEAM_H
#define TILESWEEP_PARALLEL_TEAM_H

#include "parallel_system.h"

#include <stdatomic.h>

/* How long a part spins at a barrier or on another's progress before it
 * sleeps: a few microseconds, about as long as an uneven split of a short
 * step keeps the last part busy. */
enum { waitSpins = 1000 };
/* Then how many times it gives its core away before it sleeps: a partner
 * that was preempted, on a machine with more threads than cores, runs at
 * once on the core given up, and the waiter carries on without the system
 * call, and the partner's wake-up, that a sleep costs. */
enum { waitYields = 16 };

struct ParallelTeam {
    ParallelTask task;
    void *context;
    int32_t parts;
    atomic_int arrived;      /* parts at the barrier in the current round */
    atomic_uint roundsEnded; /* rounds ended: the start, then each barrier */
    atomic_int sleepers;     /* parts blocked at the barrier */
    ParallelLock lock;
    ParallelCondition roundEnded;
    ParallelCondition progressed; /* a progress reached a sleeper's target, or a stop */
};

static inline void pauseBriefly(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

/* One look's wait before a part sleeps: a pause for the first waitSpins
 * looks, then the core given away for waitYields more. Returns 0 once
 * both are spent, and the caller sleeps. */
static inline int waitedBriefly(int32_t *looks)
{
    if (*looks < waitSpins)
        pauseBriefly();
    else if (*looks < waitSpins + waitYields)
        parallelYieldCore();
    else
        return 0;
    ++*looks;
    return 1;
}

static inline void initTeamLock(ParallelTeam *team)
{
    parallelLockStart(&team->lock);
    parallelConditionStart(&team->roundEnded);
    parallelConditionStart(&team->progressed);
}

static inline void destroyTeamLock(ParallelTeam *team)
{
    parallelConditionEnd(&team->progressed);
    parallelConditionEnd(&team->roundEnded);
    parallelLockEnd(&team->lock);
}

static inline void lockTeam(ParallelTeam *team)
{
    parallelLock(&team->lock);
}

static inline void unlockTeam(ParallelTeam *team)
{
    parallelUnlock(&team->lock);
}

static inline void sleepOn(ParallelTeam *team, ParallelCondition *condition)
{
    parallelSleepOn(condition, &team->lock);
}

#endif
