/* The teams' system calls with the Win32 API, so that a plug-in DLL needs no
 * thread library beside it. */
#ifdef _WIN32

#include "parallel_system.h"

void parallelLockStart(ParallelLock *lock)
{
    InitializeCriticalSection(lock);
}

void parallelLockEnd(ParallelLock *lock)
{
    DeleteCriticalSection(lock);
}

void parallelConditionStart(ParallelCondition *condition)
{
    InitializeConditionVariable(condition);
}

/* A condition variable holds nothing to release. */
void parallelConditionEnd(ParallelCondition *condition)
{
    (void)condition;
}

void parallelLock(ParallelLock *lock)
{
    EnterCriticalSection(lock);
}

void parallelUnlock(ParallelLock *lock)
{
    LeaveCriticalSection(lock);
}

void parallelSleepOn(ParallelCondition *condition, ParallelLock *lock)
{
    SleepConditionVariableCS(condition, lock, INFINITE);
}

int parallelSleepOnFor(ParallelCondition *condition, ParallelLock *lock, int32_t milliseconds)
{
    return SleepConditionVariableCS(condition, lock, (DWORD)milliseconds) || GetLastError() != ERROR_TIMEOUT;
}

void parallelWakeAll(ParallelCondition *condition)
{
    WakeAllConditionVariable(condition);
}

void parallelYieldCore(void)
{
    SwitchToThread();
}

static DWORD WINAPI workerEntry(LPVOID worker)
{
    parallelWorkerMain(worker);
    return 0;
}

void parallelMapStacks(ParallelStacks *stacks, int32_t count)
{
    (void)stacks;
    (void)count;
}

void parallelUnmapStacks(ParallelStacks *stacks)
{
    (void)stacks;
}

int parallelStartThread(ParallelThread *thread, void *worker, int32_t stack, ParallelStacks *stacks)
{
    (void)stack;
    (void)stacks;
    *thread = CreateThread(NULL, PARALLEL_WORKER_STACK_BYTES, workerEntry, worker, STACK_SIZE_PARAM_IS_A_RESERVATION,
                           NULL);
    return *thread != NULL;
}

/* No fork on Windows. */
void parallelSystemOnFork(void (*child)(void))
{
    (void)child;
}

void parallelJoinThread(ParallelThread thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void parallelBlockSignals(ParallelSignalMask *saved)
{
    (void)saved;
}

void parallelRestoreSignals(const ParallelSignalMask *saved)
{
    (void)saved;
}

long parallelSystemCores(ParallelThreadSource *source)
{
    DWORD_PTR processMask, systemMask;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        long cores = 0;
        for (; processMask != 0; processMask &= processMask - 1)
            ++cores;
        *source = PARALLEL_THREADS_AFFINITY;
        return cores;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    *source = PARALLEL_THREADS_PROCESSORS;
    return (long)info.dwNumberOfProcessors;
}

/* Windows has no control groups; a job object's CPU rate is not read. */
int32_t parallelSystemQuotaCores(void)
{
    return 0;
}

long long parallelSystemMilliseconds(void)
{
    return (long long)GetTickCount64();
}

/* The performance counter's frequency is fixed at boot. */
long long parallelSystemNanoseconds(void)
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    long long seconds = count.QuadPart / frequency.QuadPart, rest = count.QuadPart % frequency.QuadPart;
    return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

/* The process environment itself, which every C runtime in the process shares. */
const char *parallelSystemThreadsVariable(char *buffer, size_t size)
{
    DWORD length = GetEnvironmentVariableA("TILESWEEP_THREADS", buffer, (DWORD)size);
    return length > 0 && length < size ? buffer : NULL;
}

#else
typedef int parallelWin32IsNotBuilt;
#endif
