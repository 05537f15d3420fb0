/* The teams' system calls with POSIX threads: everywhere but Windows. */
#if !defined(_WIN32)
#if !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* sched_getaffinity */
#endif

#include "parallel_system.h"
#include "cpu_quota.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <link.h> /* dl_iterate_phdr */
#endif

void parallelLockStart(ParallelLock *lock)
{
    pthread_mutex_init(lock, NULL);
}

void parallelLockEnd(ParallelLock *lock)
{
    pthread_mutex_destroy(lock);
}

void parallelConditionStart(ParallelCondition *condition)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

void parallelConditionEnd(ParallelCondition *condition)
{
    pthread_cond_destroy(condition);
}

void parallelLock(ParallelLock *lock)
{
    pthread_mutex_lock(lock);
}

void parallelUnlock(ParallelLock *lock)
{
    pthread_mutex_unlock(lock);
}

void parallelSleepOn(ParallelCondition *condition, ParallelLock *lock)
{
    pthread_cond_wait(condition, lock);
}

/* The timed sleeps count on the monotonic clock, which a change of the
 * time of day does not move. */
int parallelSleepOnFor(ParallelCondition *condition, ParallelLock *lock, int32_t milliseconds)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(condition, lock, &until) != ETIMEDOUT;
}

void parallelWakeAll(ParallelCondition *condition)
{
    pthread_cond_broadcast(condition);
}

void parallelYieldCore(void)
{
    sched_yield();
}

static void *workerEntry(void *worker)
{
    parallelWorkerMain(worker);
    return NULL;
}

#ifdef __GLIBC__
static int addStaticTls(struct dl_phdr_info *info, size_t size, void *total)
{
    (void)size;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_TLS)
            *(size_t *)total += info->dlpi_phdr[i].p_memsz + info->dlpi_phdr[i].p_align;
    return 0;
}

/* The TLS of every loaded object: at least what glibc sets aside for it
 * on a new thread's stack. */
static size_t staticTlsBytes(void)
{
    size_t total = 0;
    dl_iterate_phdr(addStaticTls, &total);
    return total;
}
#else
static size_t staticTlsBytes(void)
{
    return 0;
}
#endif

void parallelMapStacks(ParallelStacks *stacks, int32_t count)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t stackBytes = (size_t)PARALLEL_WORKER_STACK_BYTES + staticTlsBytes();
    if (stackBytes < (size_t)PTHREAD_STACK_MIN)
        stackBytes = (size_t)PTHREAD_STACK_MIN;
    stacks->guardBytes = page;
    stacks->stackBytes = (stackBytes + page - 1) / page * page;
    stacks->bytes = (stacks->guardBytes + stacks->stackBytes) * (size_t)count;
    void *base = mmap(NULL, stacks->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    stacks->base = base == MAP_FAILED ? NULL : base;
    for (int32_t n = 0; stacks->base != NULL && n < count; ++n)
        if (mprotect(stacks->base + (stacks->guardBytes + stacks->stackBytes) * (size_t)n, page, PROT_NONE) != 0) {
            munmap(stacks->base, stacks->bytes);
            stacks->base = NULL;
        }
}

void parallelUnmapStacks(ParallelStacks *stacks)
{
    if (stacks->base != NULL)
        munmap(stacks->base, stacks->bytes);
    stacks->base = NULL;
}

int parallelStartThread(ParallelThread *thread, void *worker, int32_t stack, ParallelStacks *stacks)
{
    pthread_attr_t attributes;
    if (stacks->base == NULL || pthread_attr_init(&attributes) != 0)
        return 0;
    char *at = stacks->base + (stacks->guardBytes + stacks->stackBytes) * (size_t)stack + stacks->guardBytes;
    int started = pthread_attr_setstack(&attributes, at, stacks->stackBytes) == 0 &&
                  pthread_create(thread, &attributes, workerEntry, worker) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

static pthread_once_t forkHandlerOnce = PTHREAD_ONCE_INIT;
static void (*forkChild)(void);

static void registerForkHandler(void)
{
    pthread_atfork(NULL, NULL, forkChild);
}

/* glibc removes the handlers a shared object registered when it is unloaded. */
void parallelSystemOnFork(void (*child)(void))
{
    forkChild = child;
    pthread_once(&forkHandlerOnce, registerForkHandler);
}

void parallelJoinThread(ParallelThread thread)
{
    pthread_join(thread, NULL);
}

void parallelBlockSignals(ParallelSignalMask *saved)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, saved);
}

void parallelRestoreSignals(const ParallelSignalMask *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, NULL);
}

long parallelSystemCores(ParallelThreadSource *source)
{
    cpu_set_t cores;
    int masked = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0;
    *source = masked ? PARALLEL_THREADS_AFFINITY : PARALLEL_THREADS_PROCESSORS;
    return masked ? CPU_COUNT(&cores) : sysconf(_SC_NPROCESSORS_ONLN);
}

int32_t parallelSystemQuotaCores(void)
{
    return cpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup");
}

long long parallelSystemMilliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

long long parallelSystemNanoseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

const char *parallelSystemThreadsVariable(char *buffer, size_t size)
{
    (void)buffer;
    (void)size;
    return getenv("TILESWEEP_THREADS");
}

#else
typedef int parallelPosixIsNotBuilt;
#endif
