/* How many threads the plug-ins may use: the cores the process may run on,
 * no more than the CPU quota gives time for (cpu_quota.c), no more than a
 * team can have, and fewer when TILESWEEP_THREADS says so. The system's
 * answers come from parallel_posix.c or parallel_win32.c. */
#include "parallel_system.h"

#include <stdatomic.h>

/* TILESWEEP_THREADS's whole number, from 1 to PARALLEL_MAX_THREADS; 0 for
 * anything else, and when it is not set. */
static int32_t parseThreadCount(const char *text)
{
    int32_t count = 0;
    if (text == NULL || *text == '\0')
        return 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return 0;
        count = count * 10 + (*text - '0');
        if (count > PARALLEL_MAX_THREADS)
            return 0;
    }
    return count;
}

static int32_t atMostMaxThreads(long count, ParallelThreadSource *source)
{
    if (count < 1)
        return 1;
    if (count > PARALLEL_MAX_THREADS)
        *source = PARALLEL_THREADS_AT_MOST;
    return count > PARALLEL_MAX_THREADS ? PARALLEL_MAX_THREADS : (int32_t)count;
}

/* The CPU quota as last read, for the count of cores the mask had then,
 * and when (quotaReadAt, on the system's monotonic clock; 0: never): the
 * quota is read from files, tens of microseconds, the mask by one system
 * call, so the mask is read on every call and the quota again only when the
 * mask's count has changed or a second has passed. */
enum { quotaReadEveryMilliseconds = 1000 };
static atomic_int quotaCores;
static atomic_long quotaMaskCores;
static atomic_llong quotaReadAt;

static int32_t quotaFor(long maskCores)
{
    long long now = parallelSystemMilliseconds() + 1; /* never 0 */
    long long readAt = atomic_load_explicit(&quotaReadAt, memory_order_acquire);
    if (readAt != 0 && now - readAt < quotaReadEveryMilliseconds &&
        atomic_load_explicit(&quotaMaskCores, memory_order_relaxed) == maskCores)
        return atomic_load_explicit(&quotaCores, memory_order_relaxed);
    int32_t quota = parallelSystemQuotaCores();
    atomic_store_explicit(&quotaCores, quota, memory_order_relaxed);
    atomic_store_explicit(&quotaMaskCores, maskCores, memory_order_relaxed);
    atomic_store_explicit(&quotaReadAt, now, memory_order_release);
    return quota;
}

/* The cores the process may run on, and of those no more than its control
 * groups' CPU quota gives time for. */
static int32_t availableCores(ParallelThreadSource *source)
{
    long count = parallelSystemCores(source);
    int32_t quota = count > 1 ? quotaFor(count) : 0;
    if (quota > 0 && quota < count) {
        count = quota;
        *source = PARALLEL_THREADS_QUOTA;
    }
    return atMostMaxThreads(count, source);
}

int32_t parallelThreadCountFrom(ParallelThreadSource *source)
{
    char text[16];
    int32_t count = parseThreadCount(parallelSystemThreadsVariable(text, sizeof text));
    ParallelThreadSource coresSource;
    int32_t cores = availableCores(&coresSource);
    *source = count > 0 && count < cores ? PARALLEL_THREADS_ENVIRONMENT : coresSource;
    return count > 0 && count < cores ? count : cores;
}

int32_t parallelThreadCount(void)
{
    ParallelThreadSource source;
    return parallelThreadCountFrom(&source);
}

const char *parallelThreadSourceName(ParallelThreadSource source)
{
    switch (source) {
    case PARALLEL_THREADS_ENVIRONMENT: return "TILESWEEP_THREADS";
    case PARALLEL_THREADS_AFFINITY: return "the affinity mask";
    case PARALLEL_THREADS_QUOTA: return "the CPU quota";
    case PARALLEL_THREADS_PROCESSORS: return "the processors online";
    case PARALLEL_THREADS_AT_MOST: return "the most threads a team can have";
    }
    return "none";
}
