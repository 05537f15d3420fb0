/* Teams of threads: the barrier their parts share, the waits on another
 * part's progress and the stop, on the team's state of parallel_team.h; the
 * pool that runs the teams is parallel_pool.c. */
#include "parallel_team.h"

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
