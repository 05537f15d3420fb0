/* The pool of workers that outlives the call, which runs every team:
 * parallelRun, and the pool's lifetime (parallelPoolKeep, parallelPoolEnd,
 * parallelPoolIdleAfter), on the system's threads of parallel_system.h. */
#include "parallel_team.h"

/* The pool: the workers a plug-in keeps between calls, parked, so that a
 * team costs a wake-up rather than a thread start. Worker n runs part n + 1
 * of the team posted to it. The pool holds no call's data between calls:
 * a job (the team, on the caller's stack, and a part) is posted to a worker
 * for one call, and the caller returns only once every part has finished.
 *
 * Its lifetime is the plug-in's: the workers are started by the first call
 * that wants them, park between calls, end on their own after
 * poolIdleMilliseconds without work, and are ended and joined by
 * parallelPoolEnd, which the plug-in's entry registers with the host
 * (mexAtExit) so that no worker runs the plug-in's code once it is unloaded;
 * on POSIX systems the unload hook of the loader calls it too. Until
 * parallelPoolKeep says the host will call it, the workers are joined at the
 * end of every call. One thread of the process at a time holds the pool
 * (busy); a call made while another holds it runs on its own thread. A forked
 * child starts with an empty pool (parallelSystemOnFork). */

enum { WORKER_UNUSED, WORKER_STARTED, WORKER_LEFT };

typedef struct {
    PARALLEL_ALIGNED(128) atomic_uint posted; /* jobs posted to it */
    atomic_int asleep;                       /* parked on wake, under the pool's lock */
    ParallelTeam *team;                      /* the job posted: written before posted */
    int32_t part;
    int state;       /* WORKER_: under the pool's lock once started */
    unsigned seen;   /* the worker's own: the jobs it has taken */
    ParallelCondition wake;
    ParallelThread thread;
    ParallelStacks stack;
} PoolWorker;

static struct {
    atomic_int busy;      /* held by the thread that runs a team on the pool, or ends it */
    atomic_int keep;      /* parallelPoolKeep */
    atomic_int idleMilliseconds;
    /* The rest is the busy holder's, and the workers' under lock. */
    int made;             /* the lock and done made */
    int ending;           /* every worker to end */
    int32_t started;      /* workers 0 .. started - 1 have been started (some may have left) */
    int32_t expected;     /* the parts of the running team beside part 0 */
    atomic_int finished;  /* of those, how many have finished */
    atomic_int callerAsleep;
    ParallelLock lock;
    ParallelCondition done;
    PoolWorker workers[PARALLEL_MAX_THREADS - 1];
} pool;

/* How long a parked worker waits for work before it ends. */
enum { poolIdleMilliseconds = 5000 };
/* How long a worker that has finished its part spins for the next job
 * before it sleeps: about a tenth of a millisecond (5000 pauses of 20 to
 * 40 ns), longer than a host takes between the calls of a loop, so that
 * such calls find their workers awake; then it sleeps, and the next call's
 * wake-up costs some microseconds more for each worker. */
enum { jobSpins = 5000 };

static int idleMilliseconds(void)
{
    int ms = atomic_load_explicit(&pool.idleMilliseconds, memory_order_relaxed);
    return ms > 0 ? ms : poolIdleMilliseconds;
}

/* Waits for the next job posted to worker: spins briefly, then parks on
 * its condition. Returns 0 when the worker is to end: the pool is ending,
 * or it waited idleMilliseconds for nothing (and then it has left). */
static int awaitJob(PoolWorker *worker)
{
    for (int32_t looks = 0; looks < jobSpins; ++looks) {
        if (atomic_load_explicit(&worker->posted, memory_order_acquire) != worker->seen)
            return 1;
        pauseBriefly();
    }
    for (int32_t looks = waitSpins;;) {
        if (atomic_load_explicit(&worker->posted, memory_order_acquire) != worker->seen)
            return 1;
        if (!waitedBriefly(&looks))
            break;
    }
    parallelLock(&pool.lock);
    atomic_store_explicit(&worker->asleep, 1, memory_order_seq_cst);
    int job;
    for (;;) {
        job = atomic_load_explicit(&worker->posted, memory_order_seq_cst) != worker->seen;
        if (job || pool.ending)
            break;
        if (!parallelSleepOnFor(&worker->wake, &pool.lock, idleMilliseconds()) &&
            atomic_load_explicit(&worker->posted, memory_order_seq_cst) == worker->seen && !pool.ending) {
            worker->state = WORKER_LEFT;
            break;
        }
    }
    atomic_store_explicit(&worker->asleep, 0, memory_order_relaxed);
    parallelUnlock(&pool.lock);
    return job;
}

/* Read before the count: once the last part is counted the caller may
 * return, and the team with it. */
static void finishPart(void)
{
    int32_t expected = pool.expected;
    if (atomic_fetch_add_explicit(&pool.finished, 1, memory_order_seq_cst) + 1 == expected &&
        atomic_load_explicit(&pool.callerAsleep, memory_order_seq_cst)) {
        parallelLock(&pool.lock);
        parallelWakeAll(&pool.done);
        parallelUnlock(&pool.lock);
    }
}

/* Worker n, once it has its job, wakes workers 2n + 2 and 2n + 3 where
 * they sleep, and the caller workers 0 and 1: the wake-ups go out in a
 * tree, not one after another from the caller. Their jobs are posted
 * before any is woken, so a worker found awake takes its own. */
static void wakeWorkersFrom(int32_t first)
{
    for (int32_t n = first; n < first + 2 && n < pool.expected; ++n) {
        PoolWorker *worker = &pool.workers[n];
        if (atomic_load_explicit(&worker->asleep, memory_order_seq_cst)) {
            parallelLock(&pool.lock);
            parallelWakeAll(&worker->wake);
            parallelUnlock(&pool.lock);
        }
    }
}

void parallelWorkerMain(void *context)
{
    PoolWorker *worker = (PoolWorker *)context;
    int32_t n = (int32_t)(worker - pool.workers);
    while (awaitJob(worker)) {
        ++worker->seen;
        wakeWorkersFrom(2 * n + 2);
        ParallelTeam *team = worker->team;
        team->task(team->context, worker->part, team->parts, team);
        finishPart();
    }
}

/* The caller spins as long as a worker does for its job: a caller that
 * slept would be woken late (an idle virtual processor takes a hundred
 * microseconds and more to wake), and its workers, spinning meanwhile for
 * the next job, would sleep too. */
static void awaitParts(void)
{
    for (int32_t looks = 0; looks < jobSpins; ++looks) {
        if (atomic_load_explicit(&pool.finished, memory_order_acquire) == pool.expected)
            return;
        pauseBriefly();
    }
    for (int32_t looks = waitSpins;;) {
        if (atomic_load_explicit(&pool.finished, memory_order_acquire) == pool.expected)
            return;
        if (!waitedBriefly(&looks))
            break;
    }
    parallelLock(&pool.lock);
    atomic_store_explicit(&pool.callerAsleep, 1, memory_order_seq_cst);
    while (atomic_load_explicit(&pool.finished, memory_order_seq_cst) != pool.expected)
        parallelSleepOn(&pool.done, &pool.lock);
    atomic_store_explicit(&pool.callerAsleep, 0, memory_order_relaxed);
    parallelUnlock(&pool.lock);
}

/* A forked child has the memory of the parent's pool but none of its
 * threads, and its lock as the fork found it: it starts afresh. The child's
 * copies of the workers' stacks stay mapped, so that its own workers' stacks
 * lie elsewhere: a record of the parent's threads kept by a thread library
 * or tool (ThreadSanitizer's) is then never taken for a new thread's. */
static void forgetPoolInChild(void)
{
    for (int32_t n = 0; n < pool.started; ++n)
        pool.workers[n].state = WORKER_UNUSED;
    pool.made = 0;
    pool.ending = 0;
    pool.started = 0;
    atomic_store(&pool.busy, 0);
}

static int takePool(void)
{
    int free = 0;
    return atomic_compare_exchange_strong_explicit(&pool.busy, &free, 1, memory_order_acquire, memory_order_relaxed);
}

static void releasePool(void)
{
    atomic_store_explicit(&pool.busy, 0, memory_order_release);
}

static void makePool(void)
{
    if (pool.made)
        return;
    parallelLockStart(&pool.lock);
    parallelConditionStart(&pool.done);
    parallelSystemOnFork(forgetPoolInChild);
    pool.made = 1;
}

static void joinWorker(PoolWorker *worker)
{
    parallelJoinThread(worker->thread);
    parallelUnmapStacks(&worker->stack);
    parallelConditionEnd(&worker->wake);
    worker->state = WORKER_UNUSED;
}

/* Ends and joins every worker; the pool held. */
static void endWorkers(void)
{
    if (!pool.made || pool.started == 0)
        return;
    parallelLock(&pool.lock);
    pool.ending = 1;
    for (int32_t n = 0; n < pool.started; ++n)
        if (pool.workers[n].state == WORKER_STARTED)
            parallelWakeAll(&pool.workers[n].wake);
    parallelUnlock(&pool.lock);
    for (int32_t n = 0; n < pool.started; ++n)
        if (pool.workers[n].state != WORKER_UNUSED)
            joinWorker(&pool.workers[n]);
    pool.started = 0;
    pool.ending = 0;
}

static int startWorker(PoolWorker *worker)
{
    parallelMapStacks(&worker->stack, 1);
    parallelConditionStart(&worker->wake);
    atomic_init(&worker->posted, 0u);
    atomic_init(&worker->asleep, 0);
    worker->seen = 0u;
    worker->state = WORKER_STARTED;
    if (parallelStartThread(&worker->thread, worker, 0, &worker->stack))
        return 1;
    parallelUnmapStacks(&worker->stack);
    parallelConditionEnd(&worker->wake);
    worker->state = WORKER_UNUSED;
    return 0;
}

/* Workers 0 .. wanted - 1 parked and ready, those that left joined and
 * started again; returns how many of them are (fewer when the system
 * refuses a thread). The pool held and locked. */
static int32_t readyWorkers(int32_t wanted)
{
    for (int32_t n = 0; n < pool.started; ++n)
        if (pool.workers[n].state == WORKER_LEFT)
            joinWorker(&pool.workers[n]);
    ParallelSignalMask savedSignals;
    int blocked = 0;
    int32_t ready = 0;
    for (; ready < wanted; ++ready) {
        PoolWorker *worker = &pool.workers[ready];
        if (worker->state == WORKER_STARTED)
            continue;
        if (!blocked) {
            parallelBlockSignals(&savedSignals);
            blocked = 1;
        }
        if (!startWorker(worker))
            break;
        if (ready >= pool.started)
            pool.started = ready + 1;
    }
    if (blocked)
        parallelRestoreSignals(&savedSignals);
    return ready;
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
    if (parts > PARALLEL_MAX_THREADS)
        parts = PARALLEL_MAX_THREADS;
    /* Another thread of the process holds the pool: this call runs alone. */
    if (parts < 2 || !takePool()) {
        task(context, 0, 1, &team);
        destroyTeamLock(&team);
        return;
    }
    makePool();

    /* Under the lock, a worker either leaves for want of work before its
     * job is posted (and is joined and started again here) or finds it. */
    parallelLock(&pool.lock);
    int32_t workers = readyWorkers(parts - 1);
    team.parts = workers + 1;
    pool.expected = workers;
    atomic_store_explicit(&pool.finished, 0, memory_order_relaxed);
    for (int32_t n = 0; n < workers; ++n) {
        PoolWorker *worker = &pool.workers[n];
        worker->team = &team;
        worker->part = n + 1;
        atomic_fetch_add_explicit(&worker->posted, 1u, memory_order_seq_cst);
    }
    parallelUnlock(&pool.lock);
    wakeWorkersFrom(0);

    task(context, 0, team.parts, &team);
    if (workers > 0)
        awaitParts();
    if (!atomic_load_explicit(&pool.keep, memory_order_acquire))
        endWorkers();
    releasePool();
    destroyTeamLock(&team);
}

void parallelPoolKeep(void)
{
    atomic_store_explicit(&pool.keep, 1, memory_order_release);
}

void parallelPoolEnd(void)
{
    while (!takePool())
        parallelYieldCore();
    endWorkers();
    releasePool();
}

void parallelPoolIdleAfter(int32_t milliseconds)
{
    atomic_store_explicit(&pool.idleMilliseconds, milliseconds, memory_order_relaxed);
}

/* The loader's unload hook, where there is one that may join threads (not
 * DllMain's, under the loader lock): the plug-in's code stays until every
 * worker has ended, whether or not the host called what mexAtExit
 * registered. A call still holding the pool in another thread as the
 * process exits is left to the exit. */
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((destructor)) static void endPoolAtUnload(void)
{
    if (!takePool())
        return;
    endWorkers();
    releasePool();
}
#endif
