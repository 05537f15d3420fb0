/* Teams of threads that live for one call, the barrier their parts share
 * and the waits on another part's progress: the portable part, on the
 * system's threads and locks of parallel_system.h. */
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

typedef struct {
    ParallelTeam *team;
    int32_t part;
} Worker;

static void pauseBriefly(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

/* One look's wait before a part sleeps: a pause for the first waitSpins
 * looks, then the core given away for waitYields more. Returns 0 once
 * both are spent, and the caller sleeps. */
static int waitedBriefly(int32_t *looks)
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

static void initTeamLock(ParallelTeam *team)
{
    parallelLockStart(&team->lock);
    parallelConditionStart(&team->roundEnded);
    parallelConditionStart(&team->progressed);
}

static void destroyTeamLock(ParallelTeam *team)
{
    parallelConditionEnd(&team->progressed);
    parallelConditionEnd(&team->roundEnded);
    parallelLockEnd(&team->lock);
}

static void lockTeam(ParallelTeam *team)
{
    parallelLock(&team->lock);
}

static void unlockTeam(ParallelTeam *team)
{
    parallelUnlock(&team->lock);
}

static void sleepOn(ParallelTeam *team, ParallelCondition *condition)
{
    parallelSleepOn(condition, &team->lock);
}

int32_t parallelPartsFor(int32_t threads, int64_t workSize, int64_t minPartSize)
{
    int64_t parts = minPartSize > 0 ? workSize / minPartSize : workSize;
    if (parts < 2)
        return 1;
    if (threads < 1)
        threads = parallelThreadCount();
    return parts > threads ? threads : (int32_t)parts;
}

int32_t parallelPartStart(int32_t count, int32_t part, int32_t parts)
{
    return (int32_t)((int64_t)count * part / parts);
}

/* Ends the round that began with roundsEnded at round: the store releases
 * what every part wrote before the barrier to the parts that acquire the new
 * round. Store and load are sequentially consistent, as are a sleeper's count
 * and check, so that a part that counted itself a sleeper before the store
 * sees the new round or is woken here, and one that counts itself after sees
 * the new round: no wake-up is lost. */
static void endRound(ParallelTeam *team, unsigned round)
{
    atomic_store_explicit(&team->roundsEnded, round + 1u, memory_order_seq_cst);
    if (atomic_load_explicit(&team->sleepers, memory_order_seq_cst) > 0) {
        lockTeam(team);
        parallelWakeAll(&team->roundEnded);
        unlockTeam(team);
    }
}

/* Returns once the round that began with roundsEnded at round has ended
 * (an acquire load of the next round): spins briefly, then blocks. */
static void awaitRoundEnd(ParallelTeam *team, unsigned round)
{
    for (int32_t looks = 0;;) {
        if (atomic_load_explicit(&team->roundsEnded, memory_order_acquire) != round)
            return;
        if (!waitedBriefly(&looks))
            break;
    }
    lockTeam(team);
    atomic_fetch_add_explicit(&team->sleepers, 1, memory_order_seq_cst);
    while (atomic_load_explicit(&team->roundsEnded, memory_order_seq_cst) == round)
        sleepOn(team, &team->roundEnded);
    atomic_fetch_sub_explicit(&team->sleepers, 1, memory_order_relaxed);
    unlockTeam(team);
}

/* Round 0 is the start: the calling thread ends it once every thread it
 * could start has started, and only then is the number of parts known. */
void parallelWorkerMain(void *context)
{
    Worker *worker = (Worker *)context;
    ParallelTeam *team = worker->team;
    awaitRoundEnd(team, 0u);
    team->task(team->context, worker->part, team->parts, team);
}

void parallelRun(ParallelTask task, void *context, int32_t parts)
{
    ParallelTeam team;
    team.task = task;
    team.context = context;
    team.parts = 1;
    atomic_init(&team.arrived, 0);
    atomic_init(&team.roundsEnded, 0u);
    atomic_init(&team.sleepers, 0);
    initTeamLock(&team);
    if (parts < 2) {
        task(context, 0, 1, &team);
        destroyTeamLock(&team);
        return;
    }
    if (parts > PARALLEL_MAX_THREADS)
        parts = PARALLEL_MAX_THREADS;

    Worker workers[PARALLEL_MAX_THREADS];
    ParallelThread threads[PARALLEL_MAX_THREADS];
    ParallelStacks stacks;
    parallelMapStacks(&stacks, parts - 1);
    int32_t started = 1;
    ParallelSignalMask savedSignals;
    parallelBlockSignals(&savedSignals);
    for (; started < parts; ++started) {
        workers[started].team = &team;
        workers[started].part = started;
        /* Worker part runs on stack part - 1. */
        if (!parallelStartThread(&threads[started], &workers[started], started - 1, &stacks))
            break;
    }
    parallelRestoreSignals(&savedSignals);
    team.parts = started;
    endRound(&team, 0u);

    task(context, 0, started, &team);
    for (int32_t part = 1; part < started; ++part)
        parallelJoinThread(threads[part]);
    parallelUnmapStacks(&stacks);
    destroyTeamLock(&team);
}

void parallelBarrier(ParallelTeam *team)
{
    if (team->parts < 2)
        return;
    /* Read before arriving: the round cannot end until this part has arrived.
     * The arrival is acquire-release, so the last part to arrive, which ends
     * the round, releases what every part wrote before it. */
    unsigned round = atomic_load_explicit(&team->roundsEnded, memory_order_acquire);
    if (atomic_fetch_add_explicit(&team->arrived, 1, memory_order_acq_rel) == team->parts - 1) {
        /* Reset before the round ends: no part arrives at the next one before. */
        atomic_store_explicit(&team->arrived, 0, memory_order_relaxed);
        endRound(team, round);
        return;
    }
    awaitRoundEnd(team, round);
}

void parallelProgressStart(ParallelProgress *progress, int32_t value)
{
    atomic_init(&progress->value, value);
    atomic_init(&progress->sleepers, 0);
    atomic_init(&progress->lowestTarget, 0);
}

/* The store and the load of sleepers, and a sleeper's count and its load of
 * value, are sequentially consistent: of a publisher and a part about to
 * sleep, at least one sees the other's write, so no wake-up is lost. A part
 * counted among the sleepers has written lowestTarget before its count. */
void parallelPublish(ParallelTeam *team, ParallelProgress *progress, int32_t value)
{
    atomic_store_explicit(&progress->value, value, memory_order_seq_cst);
    if (atomic_load_explicit(&progress->sleepers, memory_order_seq_cst) == 0 ||
        atomic_load_explicit(&progress->lowestTarget, memory_order_relaxed) > value)
        return;
    lockTeam(team);
    /* Every sleeper wakes, and those still short of their target count
     * themselves in again under the lock. */
    atomic_store_explicit(&progress->lowestTarget, INT32_MAX, memory_order_relaxed);
    parallelWakeAll(&team->progressed);
    unlockTeam(team);
}

static int stopped(const atomic_int *stop)
{
    return stop != NULL && atomic_load_explicit(stop, memory_order_seq_cst) != 0;
}

int parallelAwait(ParallelTeam *team, ParallelProgress *progress, int32_t target, const atomic_int *stop)
{
    for (int32_t looks = 0;;) {
        if (atomic_load_explicit(&progress->value, memory_order_acquire) >= target)
            return 1;
        if (stopped(stop))
            return 0;
        if (!waitedBriefly(&looks))
            break;
    }
    lockTeam(team);
    int reached;
    for (;;) {
        if (atomic_load_explicit(&progress->sleepers, memory_order_relaxed) == 0 ||
            atomic_load_explicit(&progress->lowestTarget, memory_order_relaxed) > target)
            atomic_store_explicit(&progress->lowestTarget, target, memory_order_relaxed);
        atomic_fetch_add_explicit(&progress->sleepers, 1, memory_order_seq_cst);
        reached = atomic_load_explicit(&progress->value, memory_order_seq_cst) >= target;
        if (reached || stopped(stop))
            break;
        sleepOn(team, &team->progressed);
        atomic_fetch_sub_explicit(&progress->sleepers, 1, memory_order_relaxed);
    }
    atomic_fetch_sub_explicit(&progress->sleepers, 1, memory_order_relaxed);
    unlockTeam(team);
    return reached;
}

void parallelStop(ParallelTeam *team, atomic_int *stop)
{
    atomic_store_explicit(stop, 1, memory_order_seq_cst);
    if (team->parts < 2)
        return;
    lockTeam(team);
    parallelWakeAll(&team->progressed);
    unlockTeam(team);
}
