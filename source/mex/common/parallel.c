/* Teams of threads that live for one call, and the barrier their parts share:
 * POSIX threads on Linux, the Win32 API on Windows (so that a plug-in DLL
 * needs no thread library beside it). */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* sched_getaffinity */
#endif

#include "parallel.h"
#include "cpu_quota.h"

#include <stdatomic.h>
#include <stdlib.h>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 /* condition variables */
#endif
#include <windows.h>
typedef CRITICAL_SECTION TeamLock;
typedef CONDITION_VARIABLE TeamCondition;
typedef HANDLE TeamThread;
#else
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <link.h> /* dl_iterate_phdr */
#endif
typedef pthread_mutex_t TeamLock;
typedef pthread_cond_t TeamCondition;
typedef pthread_t TeamThread;
#endif

/* The stack of each worker, set here rather than left to the C library or
 * the host: glibc gives a thread the soft limit on the main stack (8 MB as a
 * rule) and keeps the stacks it mapped for ended threads mapped for the next
 * ones, Windows the reserve the executable names, so that what a call took
 * of the address space grew with its threads. On POSIX systems the team maps
 * its workers' stacks itself and unmaps them once every worker is joined: a
 * call leaves nothing of them behind. A worker's deepest path, a pass and
 * its waits with the thread's own descriptor, was measured at under 22 kB
 * optimised; unoptimised frames are larger. The sanitizers' frames are
 * several times larger, and their runtimes run on the thread's stack too.
 * glibc takes the static TLS of every loaded object from the same stack
 * (30 kB in Octave), so that comes on top. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARALLEL_SANITIZED_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PARALLEL_SANITIZED_STACK 1
#endif
#endif
#ifdef PARALLEL_SANITIZED_STACK
enum { workerStackBytes = 1024 * 1024 };
#else
enum { workerStackBytes = 64 * 1024 };
#endif

/* How long a part spins at a barrier or on another's progress before it
 * sleeps: a few microseconds, about as long as an uneven split of a short
 * step keeps the last part busy. */
enum { barrierSpins = 1000 };
/* Then how many times it gives its core away before it sleeps: a partner
 * that was preempted, on a machine with more threads than cores, runs at
 * once on the core given up, and the waiter carries on without the system
 * call, and the partner's wake-up, that a sleep costs. */
enum { barrierYields = 16 };

struct ParallelTeam {
    ParallelTask task;
    void *context;
    int32_t parts;
    atomic_int arrived;      /* parts at the barrier in the current round */
    atomic_uint roundsEnded; /* rounds ended: the start, then each barrier */
    atomic_int sleepers;     /* parts blocked at the barrier */
    TeamLock lock;
    TeamCondition roundEnded;
    TeamCondition progressed; /* a progress reached a sleeper's target, or a stop */
};

typedef struct {
    ParallelTeam *team;
    int32_t part;
} Worker;

static void runWorker(Worker *worker);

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

/* The smaller of TILESWEEP_THREADS's count (0: none) and the cores. */
static int32_t threadCountOf(int32_t count, int32_t cores, ParallelThreadSource coresSource,
                             ParallelThreadSource *source)
{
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

static void pauseBriefly(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

#ifdef _WIN32
static void yieldCore(void)
{
    SwitchToThread();
}
#else
static void yieldCore(void)
{
    sched_yield();
}
#endif

/* One look's wait before a part sleeps: a pause for the first barrierSpins
 * looks, then the core given away for barrierYields more. Returns 0 once
 * both are spent, and the caller sleeps. */
static int waitedBriefly(int32_t *looks)
{
    if (*looks < barrierSpins)
        pauseBriefly();
    else if (*looks < barrierSpins + barrierYields)
        yieldCore();
    else
        return 0;
    ++*looks;
    return 1;
}

#ifdef _WIN32

static int32_t availableCores(ParallelThreadSource *source)
{
    DWORD_PTR processMask, systemMask;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        long cores = 0;
        for (; processMask != 0; processMask &= processMask - 1)
            ++cores;
        *source = PARALLEL_THREADS_AFFINITY;
        return atMostMaxThreads(cores, source);
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    *source = PARALLEL_THREADS_PROCESSORS;
    return atMostMaxThreads((long)info.dwNumberOfProcessors, source);
}

int32_t parallelThreadCountFrom(ParallelThreadSource *source)
{
    /* The process environment itself, which every C runtime in the process shares. */
    char text[16];
    DWORD length = GetEnvironmentVariableA("TILESWEEP_THREADS", text, sizeof text);
    int32_t count = length > 0 && length < sizeof text ? parseThreadCount(text) : 0;
    ParallelThreadSource coresSource;
    int32_t cores = availableCores(&coresSource);
    return threadCountOf(count, cores, coresSource, source);
}

static void initTeamLock(ParallelTeam *team)
{
    InitializeCriticalSection(&team->lock);
    InitializeConditionVariable(&team->roundEnded);
    InitializeConditionVariable(&team->progressed);
}

static void destroyTeamLock(ParallelTeam *team)
{
    DeleteCriticalSection(&team->lock);
}

static void lockTeam(ParallelTeam *team)
{
    EnterCriticalSection(&team->lock);
}

static void unlockTeam(ParallelTeam *team)
{
    LeaveCriticalSection(&team->lock);
}

static void sleepOn(ParallelTeam *team, TeamCondition *condition)
{
    SleepConditionVariableCS(condition, &team->lock, INFINITE);
}

static void wakeAll(TeamCondition *condition)
{
    WakeAllConditionVariable(condition);
}


static DWORD WINAPI workerEntry(LPVOID worker)
{
    runWorker(worker);
    return 0;
}

/* Windows releases a thread's stack as the thread ends. */
typedef int TeamStacks;
static void mapStacks(TeamStacks *stacks, int32_t count)
{
    (void)stacks;
    (void)count;
}
static void unmapStacks(TeamStacks *stacks)
{
    (void)stacks;
}

static int startThread(TeamThread *thread, Worker *worker, TeamStacks *stacks)
{
    (void)stacks;
    *thread = CreateThread(NULL, workerStackBytes, workerEntry, worker, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    return *thread != NULL;
}

static void joinThread(TeamThread thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

typedef int SignalMask;
static void blockSignals(SignalMask *saved)
{
    (void)saved;
}
static void restoreSignals(const SignalMask *saved)
{
    (void)saved;
}

#else

/* The cores the process may run on, and of those no more than its control
 * groups' CPU quota gives time for. */
static int32_t availableCores(ParallelThreadSource *source)
{
    cpu_set_t cores;
    int masked = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0;
    long count = masked ? CPU_COUNT(&cores) : sysconf(_SC_NPROCESSORS_ONLN);
    *source = masked ? PARALLEL_THREADS_AFFINITY : PARALLEL_THREADS_PROCESSORS;
    int32_t quota = count > 1 ? cpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup") : 0;
    if (quota > 0 && quota < count) {
        count = quota;
        *source = PARALLEL_THREADS_QUOTA;
    }
    return atMostMaxThreads(count, source);
}

int32_t parallelThreadCountFrom(ParallelThreadSource *source)
{
    int32_t count = parseThreadCount(getenv("TILESWEEP_THREADS"));
    ParallelThreadSource coresSource;
    int32_t cores = availableCores(&coresSource);
    return threadCountOf(count, cores, coresSource, source);
}

static void initTeamLock(ParallelTeam *team)
{
    pthread_mutex_init(&team->lock, NULL);
    pthread_cond_init(&team->roundEnded, NULL);
    pthread_cond_init(&team->progressed, NULL);
}

static void destroyTeamLock(ParallelTeam *team)
{
    pthread_cond_destroy(&team->progressed);
    pthread_cond_destroy(&team->roundEnded);
    pthread_mutex_destroy(&team->lock);
}

static void lockTeam(ParallelTeam *team)
{
    pthread_mutex_lock(&team->lock);
}

static void unlockTeam(ParallelTeam *team)
{
    pthread_mutex_unlock(&team->lock);
}

static void sleepOn(ParallelTeam *team, TeamCondition *condition)
{
    pthread_cond_wait(condition, &team->lock);
}

static void wakeAll(TeamCondition *condition)
{
    pthread_cond_broadcast(condition);
}


static void *workerEntry(void *worker)
{
    runWorker(worker);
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

/* The workers' stacks in one mapping, each above a guard page of its own;
 * base is NULL when the mapping failed, and then no worker starts. */
typedef struct {
    char *base;
    size_t guardBytes;
    size_t stackBytes;
    size_t bytes;
} TeamStacks;

static void mapStacks(TeamStacks *stacks, int32_t count)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t stackBytes = (size_t)workerStackBytes + staticTlsBytes();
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

static void unmapStacks(TeamStacks *stacks)
{
    if (stacks->base != NULL)
        munmap(stacks->base, stacks->bytes);
}

/* Worker part runs on stack part - 1. */
static int startThread(TeamThread *thread, Worker *worker, TeamStacks *stacks)
{
    pthread_attr_t attributes;
    if (stacks->base == NULL || pthread_attr_init(&attributes) != 0)
        return 0;
    char *stack = stacks->base + (stacks->guardBytes + stacks->stackBytes) * (size_t)(worker->part - 1) +
                  stacks->guardBytes;
    int started = pthread_attr_setstack(&attributes, stack, stacks->stackBytes) == 0 &&
                  pthread_create(thread, &attributes, workerEntry, worker) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

static void joinThread(TeamThread thread)
{
    pthread_join(thread, NULL);
}

/* Workers start with every signal blocked, so that the host's handlers (an
 * interrupt, say) only ever run on the host's own threads. */
typedef sigset_t SignalMask;
static void blockSignals(SignalMask *saved)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, saved);
}
static void restoreSignals(const SignalMask *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, NULL);
}

#endif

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
        wakeAll(&team->roundEnded);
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
static void runWorker(Worker *worker)
{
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
    TeamThread threads[PARALLEL_MAX_THREADS];
    TeamStacks stacks;
    mapStacks(&stacks, parts - 1);
    int32_t started = 1;
    SignalMask savedSignals;
    blockSignals(&savedSignals);
    for (; started < parts; ++started) {
        workers[started].team = &team;
        workers[started].part = started;
        if (!startThread(&threads[started], &workers[started], &stacks))
            break;
    }
    restoreSignals(&savedSignals);
    team.parts = started;
    endRound(&team, 0u);

    task(context, 0, started, &team);
    for (int32_t part = 1; part < started; ++part)
        joinThread(threads[part]);
    unmapStacks(&stacks);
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
    wakeAll(&team->progressed);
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
    wakeAll(&team->progressed);
    unlockTeam(team);
}
