/* How a forwardBackward call is run: the plan of its working block, how many
 * threads it is worth and what each does, and the waits between them.
 * Compiled once; the loops it calls are those of the copy built for the
 * chosen instruction set (forward_backward_passes-inl.h).
 *
 * A team of threads runs the forward and the backward pass side by side,
 * each shared among a group of threads when a step holds enough work: a
 * step's sums over to-states (forward) or from-states (backward) are shared
 * out, each sum on one thread in its order, with one wait per step for the
 * group's other threads. The posteriors of a step are possible once both
 * passes have passed it, which happens first in the middle and then outward:
 * the other threads, and the groups' threads when their pass is done, take
 * runs of steps in that order. xi summed over the steps needs every step's
 * sum of products first; the team then shares out xi's entries, each of which
 * walks the steps in increasing order. Every sum is the one a single thread
 * forms, so the results are the same for every thread count. */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* nanosleep, whatever the C standard asked for */
#endif

#include "forward_backward_kernels.h"

#include "ordered_sum.h"
#include "parallel.h"

#include <stdatomic.h>
#include <stddef.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <time.h>
#endif

/* ---- The plan ---- */

/* The most threads that share one pass, and the most a call runs on. */
enum { MAX_GROUP = 8, MAX_TEAM = 64 };

/* A thread of a group takes at least this many transition entries of each
 * step, and a step is shared only when it holds two such shares: a wait for
 * the group costs about a microsecond, whatever the share. Transitions read
 * from memory at every step are worth sharing sooner than one matrix for
 * every move, which stays in the cache. The backward pass shares its
 * from-states, whose sums run along rows that every column of the slice
 * crosses, so that each thread reads a little of every column: it gains from
 * a group only with many states. */
enum { ENTRIES_PER_SHARE_READ = 1 << 11, ENTRIES_PER_SHARE_CACHED = 1 << 14, BACKWARD_SHARE_STATES = 256 };
enum { SHARED_STEP_ENTRIES_READ = 1 << 13, SHARED_STEP_ENTRIES_CACHED = 1 << 15 };
/* The forward pass alone, with no other thread beside it to use the memory's
 * bandwidth, gains from smaller shares of transitions read from memory: a
 * thread alone waits on memory for most of each step. Four shares from 64
 * states on (measured: 1.3 times as fast at K = 64, T = 5000, where the
 * six-output calls, whose posteriors take the bandwidth, were slower). */
enum { FORWARD_ALONE_ENTRIES_PER_SHARE = 1 << 10, FORWARD_ALONE_SHARED_STEP_ENTRIES = 1 << 12 };

/* A team takes at least this many transition entries per thread (4 MiB)
 * when it forms xi, whose quotients and sums are most of the work; the
 * forward pass alone twice as many, and both passes with no more than gamma
 * four times: below it, starting a thread and waiting for it cost more than
 * they save (measured in tools/bench). */
enum { XI_ENTRIES_PER_PART = 1 << 19, FORWARD_ENTRIES_PER_PART = 1 << 20, PASSES_ENTRIES_PER_PART = 1 << 21 };
/* The passes over one matrix for every move, read from the cache (and by
 * the forward pass by rows), go about four times as fast, and are worth a
 * team as much later; with xi, its quotients are most of the work either way. */
enum { CACHED_PASSES_FACTOR = 4 };

/* With few states the posteriors are little work beside the chains of the
 * two passes: two threads more take them, and more would only wait. */
enum { FEW_STATES_PARTS = 4 };

/* Each thread's own buffers start on a cache line of their own, so that the
 * threads of a group, which write theirs at every step, take no line from
 * each other. */
enum { LINE_DOUBLES = 8 };

typedef struct {
    int32_t parts;         /* threads the call runs on; 1: the calling thread alone */
    int32_t forwardParts;  /* threads that share the forward pass */
    int32_t backwardParts; /* threads that share the backward pass; 0 without beta */
} TeamPlan;

static int wantsBeta(const ChainCall *c)
{
    return (c->results->wanted & WANT_BETA) != 0;
}

static int wantsXi(const ChainCall *c)
{
    return (c->results->wanted & WANT_XI) != 0;
}

static int wantsPosteriors(const ChainCall *c)
{
    return (c->results->wanted & (WANT_GAMMA | WANT_XI)) != 0;
}

static int wantsXiSum(const ChainCall *c)
{
    return wantsXi(c) && (c->results->wanted & WANT_XI_SUM) != 0;
}

static int64_t wholeLines(int64_t doubles)
{
    return (doubles + LINE_DOUBLES - 1) / LINE_DOUBLES * LINE_DOUBLES;
}

/* The first double at or after at that starts a cache line: the host's
 * block is aligned to doubles, not lines. The plan leaves a line's room for
 * this wherever it is used. */
static double *onWholeLine(double *at)
{
    uintptr_t misalignment = ((uintptr_t)at / sizeof(double)) % LINE_DOUBLES;
    return at + (misalignment ? LINE_DOUBLES - misalignment : 0);
}

/* The calling thread alone: u and the previous column of alpha; v and w with
 * beta; the two K x K buffers of the pipelined pairwise pass with xi for
 * each step; the steps' sums of products and their chains' gathering buffer
 * with xi summed. */
static int64_t oneThreadDoubles(const ChainCall *c)
{
    int64_t K = c->K;
    if (!wantsBeta(c))
        return 2 * K;
    if (wantsXiSum(c))
        return 4 * K + (c->T - 1) + chainGatherDoubles(c->K);
    if (wantsXi(c))
        return 4 * K + 2 * K * K;
    return 4 * K;
}

static OneThreadBuffers oneThreadBuffers(const ChainCall *c, double *work)
{
    int64_t K = c->K;
    OneThreadBuffers b = {work, work + K, NULL, NULL, NULL, NULL, NULL, NULL};
    if (wantsBeta(c)) {
        b.v = work + 2 * K;
        b.w = work + 3 * K;
        if (wantsXiSum(c)) {
            b.pairSums = work + 4 * K;
            b.gather = b.pairSums + (c->T - 1);
        } else if (wantsXi(c)) {
            b.evenPairs = work + 4 * K;
            b.oddPairs = b.evenPairs + K * K;
        }
    }
    return b;
}

/* In a team every thread has a region of its own: two K-long columns (u and
 * the previous column of alpha, or v and w, for a pass on one thread; its
 * copy of the previous column of alpha, or its w, in a group), and with xi
 * its chains' gathering buffer. */
static int64_t regionDoubles(const ChainCall *c)
{
    return 2 * wholeLines(c->K) + (wantsXi(c) ? wholeLines(chainGatherDoubles(c->K)) : 0);
}

/* A team of parts threads: the steps' sums of products with xi summed, then
 * the regions, from the first line of the block on. */
static int64_t teamDoubles(const ChainCall *c, int32_t parts)
{
    return (wantsXiSum(c) ? c->T - 1 : 0) + LINE_DOUBLES + (int64_t)parts * regionDoubles(c);
}

/* The bytes of the results a call writes. */
static double resultBytes(const ChainCall *c)
{
    double K = c->K, T = c->T, values = K * T + T;
    if (wantsBeta(c))
        values += K * T + T;
    if (c->results->wanted & WANT_GAMMA)
        values += K * T;
    if (wantsXi(c))
        values += wantsXiSum(c) ? K * K : K * K * (T - 1);
    return values * sizeof(double);
}

static int64_t entriesPerPart(const ChainCall *c)
{
    if (wantsXi(c))
        return XI_ENTRIES_PER_PART;
    int64_t factor = c->sliceStride == 0 ? CACHED_PASSES_FACTOR : 1;
    return factor * (wantsBeta(c) ? PASSES_ENTRIES_PER_PART : FORWARD_ENTRIES_PER_PART);
}

/* Whether a call is large enough for a team at all, whatever the thread
 * count. The forward pass alone has a team only when its steps are shared,
 * and few states only with xi. */
static int mayShare(const ChainCall *c)
{
    int64_t stepEntries = (int64_t)c->K * c->K;
    if (!wantsBeta(c) && stepEntries < FORWARD_ALONE_SHARED_STEP_ENTRIES)
        return 0;
    /* With few states one thread runs both passes interleaved as fast as two
     * run them apart, and the per-step posteriors are little work beside. */
    if (c->K <= FEW_STATES && !wantsXi(c))
        return 0;
    return c->K > 0 && c->T >= 3 && stepEntries * (c->T - 1) >= 2 * entriesPerPart(c);
}

/* What the working block may take beyond the calling thread's own buffers,
 * for the team's room and for the copy by rows each: a sixteenth of the
 * results, or 4 MiB, whichever is more. */
static double allowanceBytes(const ChainCall *c)
{
    double share = resultBytes(c) / 16.0;
    return share > (double)(4 << 20) ? share : (double)(4 << 20);
}

/* The most threads a call's block has room for: as many as the call could
 * use, where their regions take no more than the calling thread's own
 * buffers and the allowance beyond them. The team shrinks to these whatever
 * the thread count. */
static int32_t roomForParts(const ChainCall *c)
{
    int32_t most = !wantsBeta(c) ? MAX_GROUP : !wantsPosteriors(c) ? 2 * MAX_GROUP : MAX_TEAM;
    double room = (double)oneThreadDoubles(c) + allowanceBytes(c) / sizeof(double);
    double parts = (room - (double)teamDoubles(c, 0)) / (double)regionDoubles(c);
    return parts < most ? (parts > 1 ? (int32_t)parts : 1) : most;
}

/* The buffers or the room for the team, whichever is more. */
static int64_t buffersDoubles(const ChainCall *c)
{
    int64_t one = oneThreadDoubles(c);
    if (!mayShare(c))
        return one;
    int64_t team = teamDoubles(c, roomForParts(c));
    return team > one ? team : one;
}

/* One matrix for every move is copied by rows, so that the forward pass adds
 * each from-state's terms to the to-states side by side, when there are
 * steps enough to pay for the copy and it takes no more than the allowance.
 * Few states keep their own copies of the loops, which read the matrix as it
 * lies faster than by rows (measured). The copy starts on a line of its own. */
enum { ROWS_COPY_STEPS = 8 };
static int64_t rowsCopyDoubles(const ChainCall *c)
{
    double bytes = (double)c->K * c->K * sizeof(double);
    if (c->sliceStride != 0 || c->K <= FEW_STATES || c->T < ROWS_COPY_STEPS || bytes > allowanceBytes(c))
        return 0;
    return (int64_t)c->K * c->K + LINE_DOUBLES;
}

/* The working block, in doubles: the buffers, then the copy by rows. The same
 * for every thread count, so that a call that fits on one thread fits on any. */
static int64_t workDoubles(const ChainCall *c)
{
    if (c->K <= 0)
        return 0;
    return buffersDoubles(c) + rowsCopyDoubles(c);
}

/* Where the copy by rows lies in the working block, or NULL for none. */
static double *rowsCopyIn(const ChainCall *c, double *work)
{
    if (rowsCopyDoubles(c) == 0)
        return NULL;
    return onWholeLine(work + buffersDoubles(c));
}

/* Columns j0 .. j1-1 of the one matrix into the copy by rows: entry (i, j)
 * at j + K * i, a line of rows at a time, so that both run along lines. A
 * thread that shares the forward pass reads only its own to-states' part of
 * the copy, so it makes that part itself. */
static void copyByRows(const ChainCall *c, int32_t j0, int32_t j1)
{
    double *rows = (double *)c->transitionRows;
    if (!rows)
        return;
    int32_t K = c->K;
    for (int32_t ib = 0; ib < K; ib += LINE_DOUBLES) {
        int32_t ie = K - ib < LINE_DOUBLES ? K : ib + LINE_DOUBLES;
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t i = ib; i < ie; ++i)
                rows[j + (int64_t)K * i] = c->transition[i + (int64_t)K * j];
    }
}

/* How many threads of a group a pass's steps are worth, of at most most. */
static int32_t groupFor(const ChainCall *c, int backward, int32_t most)
{
    int64_t stepEntries = (int64_t)c->K * c->K;
    int cached = c->sliceStride == 0, alone = !wantsBeta(c);
    int64_t sharedFrom = cached ? SHARED_STEP_ENTRIES_CACHED
                                : alone ? FORWARD_ALONE_SHARED_STEP_ENTRIES : SHARED_STEP_ENTRIES_READ;
    int64_t perShare = cached ? ENTRIES_PER_SHARE_CACHED : alone ? FORWARD_ALONE_ENTRIES_PER_SHARE : ENTRIES_PER_SHARE_READ;
    if (stepEntries < sharedFrom || (backward && c->K < BACKWARD_SHARE_STATES))
        return 1;
    int64_t group = stepEntries / perShare;
    int64_t shares = (c->K + LINE_DOUBLES - 1) / LINE_DOUBLES;
    group = group < shares ? group : shares;
    group = group < MAX_GROUP ? group : MAX_GROUP;
    group = group < most ? group : most;
    return group > 1 ? (int32_t)group : 1;
}

/* The threads a call runs on and the groups of its passes, for up to threads
 * threads. The forward pass alone takes the team as its group; both passes
 * take up to half each; with the posteriors to take as well, a quarter. */
static TeamPlan planTeam(const ChainCall *c, int32_t threads)
{
    TeamPlan plan = {1, 1, 0};
    if (threads < 2 || !mayShare(c))
        return plan;
    int32_t parts = parallelPartsFor(threads, (int64_t)c->K * c->K * (c->T - 1), entriesPerPart(c));
    int32_t room = roomForParts(c);
    parts = parts < room ? parts : room;
    if (!wantsBeta(c)) {
        plan.forwardParts = plan.parts = groupFor(c, 0, parts);
        return plan;
    }
    if (parts < 2)
        return plan;
    int32_t share = wantsPosteriors(c) ? parts / 4 : parts / 2;
    plan.forwardParts = groupFor(c, 0, share);
    plan.backwardParts = groupFor(c, 1, share);
    plan.parts = plan.forwardParts + plan.backwardParts;
    /* The others take the posteriors, no more of them than there are steps. */
    if (wantsPosteriors(c)) {
        int64_t most = plan.parts + (int64_t)c->T - 1;
        plan.parts = parts < most ? parts : (int32_t)most;
        if (c->K <= FEW_STATES && plan.parts > FEW_STATES_PARTS)
            plan.parts = FEW_STATES_PARTS;
    }
    return plan;
}

/* A call gets a thread count only when it is worth sharing, so that small
 * calls do not pay for the system call that finds the cores; how it uses
 * them is planned with the layout, when the call runs. */
int32_t forwardBackwardThreads(int32_t K, int32_t T, const ForwardBackwardResults *results)
{
    ChainCall c = {NULL, NULL, NULL, (int64_t)K * K, K, T, results, NULL};
    if (!mayShare(&c))
        return 1;
    return parallelPartsFor(PARALLEL_THREADS_FROM_ENVIRONMENT, (int64_t)K * K * (T - 1), entriesPerPart(&c));
}

int32_t forwardBackwardWorkColumns(int32_t K, int32_t T, TransitionLayout layout, const ForwardBackwardResults *results,
                                   int32_t threads)
{
    (void)threads; /* the block is the same for every thread count */
    ChainCall c = {NULL, NULL, NULL, layout == TRANSITION_FIXED ? 0 : (int64_t)K * K, K, T, results, NULL};
    if (K <= 0)
        return 0;
    return (int32_t)((workDoubles(&c) + K - 1) / K);
}

/* ---- The team ---- */

/* How far one thread of a pass has come, on a line of its own (two, for the
 * neighbour a core fetches along), so that threads that write theirs at
 * every step do not take lines from each other. */
typedef struct {
    _Alignas(128) atomic_int value;
} Progress;

typedef struct {
    const ForwardBackwardKernels *kernels;
    const ChainCall *call;
    double *work;
    Progress forward[MAX_GROUP];  /* the forward group's threads: steps done */
    Progress backward[MAX_GROUP]; /* the backward group's threads: steps done */
    Progress nextTicket;          /* the next run of steps to be taken, in the order ticketRun gives */
} Team;

/* Thread part's region, from the first line of the block past the steps' sums. */
static double *regionOf(const Team *team, int32_t part)
{
    const ChainCall *c = team->call;
    return onWholeLine(team->work + (wantsXiSum(c) ? c->T - 1 : 0)) + part * regionDoubles(c);
}

static double *columnOf(const Team *team, int32_t part, int32_t column)
{
    return regionOf(team, part) + column * wholeLines(team->call->K);
}

static double *gatherOf(const Team *team, int32_t part)
{
    return regionOf(team, part) + 2 * wholeLines(team->call->K);
}

static double *pairSumsOf(const Team *team)
{
    return wantsXiSum(team->call) ? team->work : NULL;
}

static void tell(Progress *progress, int32_t value)
{
    atomic_store_explicit(&progress->value, value, memory_order_release);
}

static int32_t heard(Progress *progress)
{
    return atomic_load_explicit(&progress->value, memory_order_acquire);
}

/* A short wait for another thread's progress: a pause for the core, and after
 * a while the processor for someone else, since a team may hold more threads
 * than there are free cores. */
static void waitAWhile(int32_t *spins)
{
    if (++*spins < 256) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
        _mm_pause();
#endif
    } else {
#ifdef _WIN32
        SwitchToThread();
#else
        sched_yield();
#endif
        *spins = 0;
    }
}

/* A wait for work that may lie far off, as the posteriors' threads wait for
 * both passes to reach the middle: after a few dozen looks at the passes'
 * lines, the thread sleeps, ever longer up to a tenth of a millisecond, so
 * that it leaves its core to the threads of the passes rather than compete
 * with them for it (a thread of a group that loses its core holds up the
 * group at every step), yet wakes soon after its work is there. */
typedef struct {
    int32_t looks;
    int32_t sleepMicroseconds;
} LongWait;

static void waitLonger(LongWait *wait)
{
    if (++wait->looks < 64) {
        for (int k = 0; k < 16; ++k) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
            _mm_pause();
#endif
        }
        return;
    }
    wait->sleepMicroseconds = wait->sleepMicroseconds < 10 ? 10 : wait->sleepMicroseconds * 2;
    if (wait->sleepMicroseconds > 100)
        wait->sleepMicroseconds = 100;
#ifdef _WIN32
    /* Windows sleeps in whole timer ticks, far longer than these waits: it only yields. */
    SwitchToThread();
#else
    struct timespec pause = {0, 1000L * wait->sleepMicroseconds};
    nanosleep(&pause, NULL);
#endif
}

/* Waits until every thread of a group has done at least steps steps. */
static void awaitGroup(Progress *group, int32_t members, int32_t steps)
{
    for (int32_t q = 0; q < members; ++q) {
        int32_t spins = 0;
        while (heard(&group[q]) < steps)
            waitAWhile(&spins);
    }
}

static int32_t leastOf(Progress *group, int32_t members)
{
    int32_t least = heard(&group[0]);
    for (int32_t q = 1; q < members; ++q) {
        int32_t steps = heard(&group[q]);
        least = steps < least ? steps : least;
    }
    return least;
}

/* alpha is final through this step. A thread alone tells each step it has
 * finished; a thread of a group tells the steps whose unscaled sums it has
 * made, and scales its share of a column two steps later. */
static int32_t forwardFinalThrough(Team *team, int32_t members)
{
    return leastOf(team->forward, members) - (members > 1 ? 3 : 1);
}

/* beta is final from this step on, told likewise. */
static int32_t backwardFinalFrom(Team *team, int32_t members)
{
    return team->call->T - leastOf(team->backward, members) + (members > 1 ? 2 : 0);
}

/* A pass on one thread tells its progress every so many steps, which keeps
 * the readers' requests for the line rare where steps are short. */
static int32_t stepsPerTelling(int32_t K)
{
    int64_t steps = 2048 / ((int64_t)K * K);
    return steps > 1 ? (int32_t)steps : 1;
}

static void forwardAlone(Team *team, double *u, double *previous)
{
    const ChainCall *c = team->call;
    int32_t every = stepsPerTelling(c->K);
    copyByRows(c, 0, c->K);
    for (int32_t first = 0; first < c->T; first += every) {
        int32_t end = c->T - first < every ? c->T : first + every;
        team->kernels->forwardSteps(c, first, end, u, previous);
        tell(&team->forward[0], end);
    }
}

static void backwardAlone(Team *team, double *v, double *w)
{
    const ChainCall *c = team->call;
    int32_t every = stepsPerTelling(c->K);
    for (int32_t high = c->T - 1; high >= 0; high -= every) {
        int32_t low = high - every + 1 > 0 ? high - every + 1 : 0;
        team->kernels->backwardSteps(c, high, low, v, w);
        tell(&team->backward[0], c->T - low);
    }
}

/* The first of part's share of count states, shared out a line of states at a time. */
static int32_t shareStart(int32_t count, int32_t part, int32_t parts)
{
    int32_t lines = (count + LINE_DOUBLES - 1) / LINE_DOUBLES;
    int32_t start = LINE_DOUBLES * parallelPartStart(lines, part, parts);
    return start < count ? start : count;
}

static void divideShare(double *column, int32_t first, int32_t end, double scale)
{
    for (int32_t i = first; i < end; ++i)
        column[i] = column[i] / scale;
}

/* Thread member of the forward group. Step t's unscaled column, made in
 * shares, is complete once the whole group has told t + 1; each thread then
 * forms the scale and the whole previous column itself, the same bits in
 * every thread, and makes its share of step t + 1. Its share of a column is
 * divided by the scale only once every thread has read the column unscaled,
 * at the wait after. */
static void forwardMember(Team *team, int32_t member, int32_t members, double *previous)
{
    const ChainCall *c = team->call;
    int32_t K = c->K, T = c->T;
    int32_t j0 = shareStart(K, member, members), j1 = shareStart(K, member + 1, members);
    double *alpha = c->results->alpha, *forwardScale = c->results->forwardScale;
    double scaleBefore = 0.0; /* the scale of step t - 2 */
    copyByRows(c, j0, j1);
    team->kernels->forwardShare(c, 0, j0, j1, NULL);
    tell(&team->forward[member], 1);
    for (int32_t t = 1; t <= T + 1; ++t) {
        awaitGroup(team->forward, members, t);
        if (t >= 2)
            divideShare(alpha + (int64_t)K * (t - 2), j0, j1, scaleBefore);
        if (t <= T) {
            const double *column = alpha + (int64_t)K * (t - 1);
            double scale = sumInOrder(column, K);
            if (member == 0 && forwardScale)
                forwardScale[t - 1] = scale;
            if (t < T) {
                for (int32_t i = 0; i < K; ++i)
                    previous[i] = column[i] / scale;
                team->kernels->forwardShare(c, t, j0, j1, previous);
            }
            scaleBefore = scale;
        }
        tell(&team->forward[member], t + 1);
    }
}

/* Thread member of the backward group, downward from step T-1 in the same
 * way: after steps steps of the group, column T - steps is complete, every
 * thread forms its scale and w(j) = beta(j) * e(j) for the whole column, and
 * makes its share of the next column down. */
static void backwardMember(Team *team, int32_t member, int32_t members, double *w)
{
    const ChainCall *c = team->call;
    int32_t K = c->K, T = c->T;
    int32_t i0 = shareStart(K, member, members), i1 = shareStart(K, member + 1, members);
    double *beta = c->results->beta, *backwardScale = c->results->backwardScale;
    double *last = beta + (int64_t)K * (T - 1);
    for (int32_t i = i0; i < i1; ++i)
        last[i] = 1.0 / 1.0;
    if (member == 0 && backwardScale)
        backwardScale[T - 1] = 1.0;
    double scaleBefore = 1.0; /* the scale of step t + 2 */
    tell(&team->backward[member], 1);
    for (int32_t steps = 1; steps <= T + 1; ++steps) {
        int32_t t = T - 1 - steps; /* the step whose share is made now */
        awaitGroup(team->backward, members, steps);
        if (steps >= 3)
            divideShare(beta + (int64_t)K * (t + 2), i0, i1, scaleBefore);
        if (t + 1 >= 0) {
            const double *column = beta + (int64_t)K * (t + 1);
            int isLast = t + 1 == T - 1;
            double scale = isLast ? 1.0 : sumInOrder(column, K);
            if (member == 0 && backwardScale && !isLast)
                backwardScale[t + 1] = scale;
            if (t >= 0) {
                const double *e = c->emission + (int64_t)K * (t + 1);
                /* The last column is final already. */
                if (isLast)
                    for (int32_t j = 0; j < K; ++j)
                        w[j] = column[j] * e[j];
                else
                    for (int32_t j = 0; j < K; ++j)
                        w[j] = (column[j] / scale) * e[j];
                team->kernels->backwardShare(c, t, i0, i1, w);
            }
            scaleBefore = scale;
        }
        tell(&team->backward[member], steps + 1);
    }
}

/* Tickets 0, 1, 2, 3, 4 ... are runs c, c+1, c-1, c+2, c-2 ... of steps
 * around the middle run c of count; those beyond 0 .. count-1 are passed over. */
static int32_t ticketRun(int32_t ticket, int32_t count)
{
    int32_t middle = (count - 1) / 2;
    return ticket == 0 ? middle : (ticket & 1) ? middle + (ticket + 1) / 2 : middle - ticket / 2;
}

/* A ticket takes a run of steps of about this many transition entries (64 KiB),
 * so that few states do not pay for a ticket at every step, and at least
 * the steps whose sums of products are formed side by side. */
enum { ENTRIES_PER_TICKET = 1 << 13 };

/* The steps of a ticket's run: about ENTRIES_PER_TICKET transition entries,
 * in whole blocks of the steps whose sums of products are formed side by
 * side (FIXED_MATRIX_STEPS of them with one matrix), so that no run pays for
 * lanes it drops. */
static int32_t stepsPerTicket(const ChainCall *c)
{
    int sideBySide = c->sliceStride == 0 && wantsXi(c) && (wantsXiSum(c) || c->K > FEW_STATES);
    int64_t together = sideBySide ? FIXED_MATRIX_STEPS : CHAIN_STEPS;
    int64_t steps = ENTRIES_PER_TICKET / ((int64_t)c->K * c->K + 1) + 1;
    steps = (steps + together - 1) / together * together;
    return steps < c->T ? (int32_t)steps : c->T;
}

/* The posteriors of runs of steps, each the next run nobody has taken, once
 * both passes have passed it: gamma, and xi or, when xi is summed, the
 * steps' sums of products. */
static void takeSteps(Team *team, const TeamPlan *plan, int32_t part)
{
    const ChainCall *c = team->call;
    const ForwardBackwardResults *r = c->results;
    int32_t T = c->T;
    int32_t runSteps = stepsPerTicket(c);
    int32_t runs = (int32_t)(((int64_t)T + runSteps - 1) / runSteps);
    for (;;) {
        int32_t ticket = atomic_fetch_add_explicit(&team->nextTicket.value, 1, memory_order_relaxed);
        if (ticket >= 2 * runs)
            break;
        int32_t run = ticketRun(ticket, runs);
        if (run < 0 || run >= runs)
            continue;
        int32_t first = run * runSteps, end = first + runSteps < T ? first + runSteps : T;
        /* Step q's posteriors need alpha(q), beta(q) and, for the pairs,
         * beta(q+1). The passes' lines are looked at now and then, not at
         * every pause, so as not to take them from the passes. */
        LongWait wait = {0, 0};
        while (forwardFinalThrough(team, plan->forwardParts) < end - 1 ||
               backwardFinalFrom(team, plan->backwardParts) > first)
            waitLonger(&wait);
        if (r->wanted & WANT_GAMMA)
            team->kernels->posteriorSteps(c, first, end);
        int32_t pairsEnd = end < T - 1 ? end : T - 1;
        if (wantsXi(c) && first < pairsEnd) {
            if (wantsXiSum(c))
                team->kernels->pairSumSteps(c, first, pairsEnd, pairSumsOf(team), gatherOf(team, part));
            else
                team->kernels->pairwiseSteps(c, first, pairsEnd, gatherOf(team, part));
        }
    }
}

/* The whole call on the calling thread, with its copy by rows. */
static void runAlone(const ForwardBackwardKernels *kernels, const ChainCall *c, double *work)
{
    copyByRows(c, 0, c->K);
    OneThreadBuffers b = oneThreadBuffers(c, work);
    kernels->onOneThread(c, &b);
}

static void runTeamPart(void *context, int32_t part, int32_t parts, ParallelTeam *parallelTeam)
{
    Team *team = (Team *)context;
    const ChainCall *c = team->call;
    /* Fewer threads may have started than were asked for: every part plans
     * alike for the team it is in. */
    TeamPlan plan = planTeam(c, parts);
    if (plan.parts < 2) {
        if (part == 0)
            runAlone(team->kernels, c, team->work);
        return;
    }
    int32_t forwardParts = plan.forwardParts, backwardParts = plan.backwardParts;
    if (part >= plan.parts) {
        /* A part the plan has no use for, which can only be so without
         * posteriors: it has nothing to do. */
    } else if (part < forwardParts) {
        if (forwardParts > 1)
            forwardMember(team, part, forwardParts, columnOf(team, part, 0));
        else
            forwardAlone(team, columnOf(team, part, 0), columnOf(team, part, 1));
    } else if (part < forwardParts + backwardParts) {
        if (backwardParts > 1)
            backwardMember(team, part - forwardParts, backwardParts, columnOf(team, part, 0));
        else
            backwardAlone(team, columnOf(team, part, 0), columnOf(team, part, 1));
    }
    if (!wantsPosteriors(c))
        return;
    takeSteps(team, &plan, part);
    if (wantsXiSum(c)) {
        /* Every step's sum is made: xi's entries are shared out. */
        parallelBarrier(parallelTeam);
        int32_t entries = c->K * c->K;
        team->kernels->summedEntries(c, parallelPartStart(entries, part, parts),
                                     parallelPartStart(entries, part + 1, parts), pairSumsOf(team));
    }
}

void runForwardBackward(const ForwardBackwardKernels *kernels, const ChainCall *asked, int32_t threads, double *work)
{
    /* No states: every sum is 0.0 but the backward start's 1.0, and there is
     * nothing to divide. Only the scales asked for are written, so a call
     * that wants none takes no time at all, however many steps it names. */
    const ForwardBackwardResults *r = asked->results;
    if (asked->K == 0) {
        for (int32_t t = 0; r->forwardScale && t < asked->T; ++t)
            r->forwardScale[t] = 0.0;
        for (int32_t t = 0; (r->wanted & WANT_BETA) && r->backwardScale && t < asked->T; ++t)
            r->backwardScale[t] = t == asked->T - 1 ? 1.0 : 0.0;
        return;
    }
    ChainCall copied = *asked;
    copied.transitionRows = rowsCopyIn(asked, work);
    const ChainCall *call = &copied;
    TeamPlan plan = planTeam(call, threads);
    if (plan.parts < 2) {
        runAlone(kernels, call, work);
        return;
    }
    Team team;
    team.kernels = kernels;
    team.call = call;
    team.work = work;
    for (int32_t q = 0; q < MAX_GROUP; ++q) {
        atomic_init(&team.forward[q].value, 0);
        atomic_init(&team.backward[q].value, 0);
    }
    atomic_init(&team.nextTicket.value, 0);
    parallelRun(runTeamPart, &team, plan.parts);
}
