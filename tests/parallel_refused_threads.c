/* The team functions once more, compiled here with thread starts that the
 * system refuses after a set number: what a call does when no more threads
 * can be had. */
#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>
#else
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <pthread.h>
#endif

/* Zero at load, so every start is refused until allowThreadStarts is called. */
static int threadStartsLeft;

void allowThreadStarts(int count)
{
    threadStartsLeft = count;
}

#ifdef _WIN32
static HANDLE WINAPI refusingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                                          LPTHREAD_START_ROUTINE entry, LPVOID argument, DWORD flags, LPDWORD id)
{
    if (threadStartsLeft <= 0)
        return NULL;
    --threadStartsLeft;
    return CreateThread(security, stackBytes, entry, argument, flags, id);
}
#define CreateThread refusingCreateThread
#else
static int refusingThreadCreate(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *),
                                void *argument)
{
    if (threadStartsLeft <= 0)
        return EAGAIN;
    --threadStartsLeft;
    return pthread_create(thread, attributes, entry, argument);
}
#define pthread_create refusingThreadCreate
#endif

/* The system's part, renamed alike so that it stands beside the one the
 * team library holds. */
#define parallelLockStart refusedParallelLockStart
#define parallelLockEnd refusedParallelLockEnd
#define parallelConditionStart refusedParallelConditionStart
#define parallelConditionEnd refusedParallelConditionEnd
#define parallelLock refusedParallelLock
#define parallelUnlock refusedParallelUnlock
#define parallelSleepOn refusedParallelSleepOn
#define parallelSleepOnFor refusedParallelSleepOnFor
#define parallelSystemOnFork refusedParallelSystemOnFork
#define parallelWakeAll refusedParallelWakeAll
#define parallelYieldCore refusedParallelYieldCore
#define parallelMapStacks refusedParallelMapStacks
#define parallelUnmapStacks refusedParallelUnmapStacks
#define parallelStartThread refusedParallelStartThread
#define parallelJoinThread refusedParallelJoinThread
#define parallelWorkerMain refusedParallelWorkerMain
#define parallelBlockSignals refusedParallelBlockSignals
#define parallelRestoreSignals refusedParallelRestoreSignals
#define parallelSystemCores refusedParallelSystemCores
#define parallelSystemQuotaCores refusedParallelSystemQuotaCores
#define parallelSystemThreadsVariable refusedParallelSystemThreadsVariable
#define parallelSystemMilliseconds refusedParallelSystemMilliseconds
#define parallelSystemNanoseconds refusedParallelSystemNanoseconds
#define parallelThreadCount refusedParallelThreadCount
#define parallelThreadCountFrom refusedParallelThreadCountFrom
#define parallelThreadSourceName refusedParallelThreadSourceName
#define parallelRun refusedParallelRun
#define parallelPoolKeep refusedParallelPoolKeep
#define parallelPoolEnd refusedParallelPoolEnd
#define parallelPoolIdleAfter refusedParallelPoolIdleAfter
#define parallelBarrier refusedParallelBarrier
#define parallelPartsFor refusedParallelPartsFor
#define parallelPartStart refusedParallelPartStart
#define parallelProgressStart refusedParallelProgressStart
#define parallelPublish refusedParallelPublish
#define parallelAwait refusedParallelAwait
#define parallelStop refusedParallelStop
#include "parallel.c"
#include "parallel_pool.c"
#include "parallel_posix.c"
#include "parallel_win32.c"
#include "thread_count.c"
