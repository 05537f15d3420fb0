/* What the teams of threads need of the system, one file for each
 * platform (BLIS's frame/thread pattern): parallel_posix.c with POSIX
 * threads, parallel_win32.c with the Win32 API (so that a plug-in DLL needs
 * no thread library beside it). parallel.c, the portable part, runs a team
 * on these; thread_count.c finds how many threads a call may use, and
 * measured_choice.c times the ways a call may run by its clock. Private to
 * those files.
 *
 * Knows nothing of the host; no global state beyond the fork handler's
 * registration (and in thread_count.c, the CPU quota as last read). */
#ifndef TILESWEEP_PARALLEL_SYSTEM_H
#define TILESWEEP_PARALLEL_SYSTEM_H

#include "parallel.h"

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 /* condition variables */
#endif
#include <windows.h>
typedef CRITICAL_SECTION ParallelLock;
typedef CONDITION_VARIABLE ParallelCondition;
typedef HANDLE ParallelThread;
/* Windows releases a thread's stack as the thread ends, and has no signals
 * to block. */
typedef int ParallelStacks;
typedef int ParallelSignalMask;
#else
#include <pthread.h>
#include <signal.h>
typedef pthread_mutex_t ParallelLock;
typedef pthread_cond_t ParallelCondition;
typedef pthread_t ParallelThread;
/* The workers' stacks in one mapping, each above a guard page of its own;
 * base is NULL when the mapping failed, and then no worker starts. */
typedef struct {
    char *base;
    size_t guardBytes;
    size_t stackBytes;
    size_t bytes;
} ParallelStacks;
typedef sigset_t ParallelSignalMask;
#endif

/* The stack of each worker, set here rather than left to the C library or
 * the host: glibc gives a thread the soft limit on the main stack (8 MB as a
 * rule) and keeps the stacks it mapped for ended threads mapped for the next
 * ones, Windows the reserve the executable names, so that what a call took
 * of the address space grew with its threads. On POSIX systems the pool maps
 * each worker's stack itself and unmaps it once the worker is joined (at the
 * pool's end, or after it ended idle): nothing of them outlives the pool. A worker's deepest path (a pass and
 * its waits, with the thread's own descriptor), measured on painted stacks
 * over every threaded suite, is 22 kB optimised and 26 kB unoptimised: 64 kB
 * leaves more than twice that. Under AddressSanitizer one pass's frame alone
 * is 333 kB, every local array in its red zones (the suites pass from 512 kB;
 * under ThreadSanitizer from 32 kB): 1 MB under either. glibc takes the
 * static TLS of every loaded object from the same stack (30 kB in Octave),
 * so that comes on top. The lanes of many short sequences keep their
 * registers' worth of columns in locals: optimised, no frame of the passes
 * passes 17 kB (gcc -fstack-usage), but unoptimised every one of those is a
 * stack slot, and one frame is 100-150 kB: 1 MB there too. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARALLEL_LARGE_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PARALLEL_LARGE_STACK 1
#endif
#endif
#if (defined(__GNUC__) && !defined(__OPTIMIZE__)) || defined(_DEBUG)
#define PARALLEL_LARGE_STACK 1
#endif
#ifdef PARALLEL_LARGE_STACK
enum { PARALLEL_WORKER_STACK_BYTES = 1024 * 1024 };
#else
enum { PARALLEL_WORKER_STACK_BYTES = 64 * 1024 };
#endif


/* A lock and the conditions its sleepers wait on. */
void parallelLockStart(ParallelLock *lock);
void parallelLockEnd(ParallelLock *lock);
void parallelConditionStart(ParallelCondition *condition);
void parallelConditionEnd(ParallelCondition *condition);
void parallelLock(ParallelLock *lock);
void parallelUnlock(ParallelLock *lock);
/* Sleeps on condition, the lock held, until woken (or spuriously). */
void parallelSleepOn(ParallelCondition *condition, ParallelLock *lock);
/* The same for at most milliseconds: returns 0 when that time ran out. */
int parallelSleepOnFor(ParallelCondition *condition, ParallelLock *lock, int32_t milliseconds);
void parallelWakeAll(ParallelCondition *condition);

/* Gives the core away to any thread that waits for one. */
void parallelYieldCore(void);

/* Stacks for count workers (none where the system makes its own), freed
 * once every worker on them is joined; freeing them twice frees them once. */
void parallelMapStacks(ParallelStacks *stacks, int32_t count);
void parallelUnmapStacks(ParallelStacks *stacks);

/* Starts a thread that runs parallelWorkerMain(worker) on stack number
 * stack of stacks; returns 0 when the system refuses it. */
int parallelStartThread(ParallelThread *thread, void *worker, int32_t stack, ParallelStacks *stacks);
void parallelJoinThread(ParallelThread thread);
/* child runs in the child process of every fork from then on, before
 * fork returns there (POSIX; nothing where there is no fork). Registering
 * it again changes nothing. */
void parallelSystemOnFork(void (*child)(void));
/* What a started thread runs (parallel.c). */
void parallelWorkerMain(void *worker);

/* Every signal blocked in the threads started meanwhile, and the mask
 * restored after, so that the host's handlers (an interrupt, say) only ever
 * run on the host's own threads. */
void parallelBlockSignals(ParallelSignalMask *saved);
void parallelRestoreSignals(const ParallelSignalMask *saved);

/* The cores the process may run on: its affinity mask, or where none can be
 * read the processors online, with *source saying which. */
long parallelSystemCores(ParallelThreadSource *source);
/* The whole cores the control groups' CPU quota gives the process time for;
 * 0 for none, and on systems without control groups. */
int32_t parallelSystemQuotaCores(void);
/* A monotonic clock in milliseconds, and one in nanoseconds, from an
 * arbitrary start. */
long long parallelSystemMilliseconds(void);
long long parallelSystemNanoseconds(void);
/* TILESWEEP_THREADS as the process environment holds it, or NULL when it is
 * not set; buffer, of size bytes, may be where the text is put. */
const char *parallelSystemThreadsVariable(char *buffer, size_t size);

#endif
