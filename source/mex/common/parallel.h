/* Splitting a plug-in's work across a team of threads: the calling thread
 * and workers from a pool that outlives the call, parked between calls, so
 * that a team costs a wake-up, not a thread start.
 *
 * parallelRun returns only once every part has finished: the pool keeps no
 * call's data, and the results do not depend on it. The pool lives as long
 * as the plug-in: the entry point registers parallelPoolEnd with the host
 * (mexAtExit) and then says so (parallelPoolKeep); until then the workers
 * are joined at the end of every call. parallelPoolEnd joins them before
 * the plug-in is unloaded, so that no worker is left in freed code; on
 * POSIX systems the loader's unload hook calls it too. Of the host, a
 * worker calls at most what mex.h says is safe from any thread of the call:
 * the optional mexInterruptPending, which the passes poll (stop_checks.h);
 * every other host operation stays on the calling thread. Workers start
 * with every signal blocked (POSIX), so that the host's handlers run only
 * on its own threads. A task is written so that its results do not depend
 * on how many parts it is split into: each sum keeps its own order whatever
 * the split.
 *
 * The portable part is parallel.c, the system's part parallel_posix.c or
 * parallel_win32.c, the thread count thread_count.c.
 *
 * Knows nothing of the host. Global state: the pool, from its first team to
 * parallelPoolEnd (a forked child starts with none), and the thread count's
 * cached reading of the cores. */
#ifndef TILESWEEP_PARALLEL_H
#define TILESWEEP_PARALLEL_H

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
typedef std::atomic_int parallel_atomic_int;
#define PARALLEL_ALIGNED(bytes) alignas(bytes)
#else
#include <stdatomic.h>
typedef atomic_int parallel_atomic_int;
#define PARALLEL_ALIGNED(bytes) _Alignas(bytes)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most parts a team of parallelRun can have, and the most threads
 * parallelThreadCount gives (a plug-in may hold its own teams to fewer:
 * chainsweep's limits are in forward_backward_tuning.h). */
#define PARALLEL_MAX_THREADS 256

/* The number of threads the plug-ins may use: the cores the process may use
 * (its affinity mask, read on every call, and, on Linux, its control groups'
 * CPU quota, read again only when the mask's count changes or a second has
 * passed; at most PARALLEL_MAX_THREADS), or fewer when the environment
 * variable TILESWEEP_THREADS holds a smaller whole number from 1 up (1 = no
 * threads). More threads than cores would only wait for each other's time
 * slices. Call it from the calling thread: it reads the environment. */
int32_t parallelThreadCount(void);

/* What set parallelThreadCount's figure. */
typedef enum {
    PARALLEL_THREADS_ENVIRONMENT, /* TILESWEEP_THREADS, below the cores */
    PARALLEL_THREADS_AFFINITY,    /* the cores of the affinity mask */
    PARALLEL_THREADS_QUOTA,       /* the control groups' CPU quota, below the mask */
    PARALLEL_THREADS_PROCESSORS,  /* the processors online, where no mask could be read */
    PARALLEL_THREADS_AT_MOST      /* PARALLEL_MAX_THREADS */
} ParallelThreadSource;

/* parallelThreadCount, and in *source what set it. */
int32_t parallelThreadCountFrom(ParallelThreadSource *source);
/* "TILESWEEP_THREADS", "the affinity mask", "the CPU quota", ... */
const char *parallelThreadSourceName(ParallelThreadSource source);

/* For threads below: as many as parallelThreadCount gives. */
#define PARALLEL_THREADS_FROM_ENVIRONMENT 0

/* How many parts work of workSize units is worth splitting into: at most one
 * per thread, none smaller than minPartSize units (work below that stays on
 * the calling thread); at least 1. With PARALLEL_THREADS_FROM_ENVIRONMENT
 * (or any threads below 1) parallelThreadCount is asked, and only when the
 * work is worth two parts: the cores are found by a system call, which small
 * calls need not pay for. */
int32_t parallelPartsFor(int32_t threads, int64_t workSize, int64_t minPartSize);

/* Where part begins when count items are shared out in order among parts:
 * parallelPartStart(count, parts, parts) is count, and the shares differ by
 * at most one item. */
int32_t parallelPartStart(int32_t count, int32_t part, int32_t parts);

typedef struct ParallelTeam ParallelTeam;

/* One part of the work: part runs from 0 to parts - 1. parts may be smaller
 * than was asked for (when a thread cannot be started), never larger. */
typedef void (*ParallelTask)(void *context, int32_t part, int32_t parts, ParallelTeam *team);

/* Runs task(context, part, parts, team) for every part: part 0 on the calling
 * thread, the others each on a worker of the pool, every one finished before
 * it returns. parts below 2 runs part 0 alone on the calling thread; parts
 * above PARALLEL_MAX_THREADS is taken as PARALLEL_MAX_THREADS. When a thread
 * cannot be started, the team is made of the threads that could, part 0's
 * included, and every part sees that smaller count. One thread of the
 * process uses the pool at a time: a call made while another thread's team
 * holds it runs as one part on its own thread, and never waits for the
 * other. */
void parallelRun(ParallelTask task, void *context, int32_t parts);

/* From now on the pool's workers stay parked between calls: the host has
 * been asked to call parallelPoolEnd before it unloads the plug-in. */
void parallelPoolKeep(void);

/* Ends every worker of the pool and joins it; the next team starts them
 * again. Waits for a team that runs on the pool in another thread. Safe to
 * call when there is no pool. */
void parallelPoolEnd(void);

/* How long a parked worker waits for work before it ends (5 s; 0 or less
 * restores that). */
void parallelPoolIdleAfter(int32_t milliseconds);

/* Waits until every part of the team has reached it; what each part wrote
 * before is then visible to all. Spins briefly, then blocks. Every part must
 * call it the same number of times. Returns at once in a team of one. */
void parallelBarrier(ParallelTeam *team);

/* How far one part has come, for the others to wait on: on lines of its own,
 * so that a part that publishes at every step takes no line from another
 * (no false sharing). Start it with parallelProgressStart, or all zero,
 * before the team runs. sleepers and lowestTarget belong to the wait. */
typedef struct {
    PARALLEL_ALIGNED(128) parallel_atomic_int value;
    parallel_atomic_int sleepers;     /* parts asleep on it */
    parallel_atomic_int lowestTarget; /* the least target they wait for */
} ParallelProgress;

void parallelProgressStart(ParallelProgress *progress, int32_t value);

/* Stores value (release) and wakes the parts asleep on progress whose target
 * it reaches. With nobody asleep it costs the store and one load of the same
 * line. */
void parallelPublish(ParallelTeam *team, ParallelProgress *progress, int32_t value);

/* Waits until progress holds at least target (acquire: what its publisher
 * wrote before is then visible) or *stop is nonzero (stop may be NULL):
 * spins briefly, then sleeps until woken, so that a publisher without a core
 * costs a wake-up, not a time slice per step. Returns 1 when the target was
 * reached, 0 when stopped. */
int parallelAwait(ParallelTeam *team, ParallelProgress *progress, int32_t target, const parallel_atomic_int *stop);

/* Sets *stop and wakes every part asleep in parallelAwait, which then
 * returns 0 unless its target is reached. */
void parallelStop(ParallelTeam *team, parallel_atomic_int *stop);

#ifdef __cplusplus
}
#endif

#endif
