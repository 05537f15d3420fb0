/* How a plan is run (forward_backward_plan.c makes it): on the calling
 * thread alone, or by a team of threads. Compiled once; the loops it calls
 * are those of the copy built for the plan's instruction set
 * (forward_backward_passes-inl.h).
 *
 * The team of one sequence runs the forward and the backward pass side by
 * side, each shared among a group of threads when a step holds enough work:
 * a step's sums over to-states (forward) or from-states (backward) are
 * shared out, each sum on one thread in its order, with one wait per step
 * for the group's other threads. The posteriors of a step are possible once
 * both passes have passed it, which happens first in the middle and then
 * outward: the other threads, and the groups' threads when their pass is
 * done, take runs of steps in that order. A call of several sequences gives
 * each thread whole sequences in turn, with no wait between them. xi summed
 * over the steps needs every step's sum of products first; the team of one
 * sequence then shares out xi's entries, each of which walks the steps in
 * order, while a team of sequences adds each done sequence's steps to every
 * entry, in sequence order, on one thread at a time behind the others'
 * passes. Every sum is the one a single thread forms, so the results are
 * the same for every thread count.
 *
 * Every thread polls the interrupt about every millisecond of its work; the
 * first to find it pending stops the team, whose waiting threads wake and
 * leave. */
#include "forward_backward_kernels.h"

#include "ordered_sum.h"
#include "parallel.h"

#include <stdatomic.h>
#include <stddef.h>

/* ---- The stop ---- */

/* The interrupt is polled after about this much work, counted as
 * forwardBackwardStepWork counts it: about a millisecond. */
enum { CHECK_WORK = 1 << 20 };

/* One thread's checks: the interrupt, the team's stop (team is NULL on the
 * calling thread alone), and the work done since the last poll. */
typedef struct {
    const ForwardBackwardInterrupt *interrupt;
    atomic_int *stop;
    ParallelTeam *team;
    int64_t sinceCheck;
} Checks;

/* After work more units: whether the team is to stop, polling the interrupt
 * when enough work has passed since the last poll. */
static int stopAfter(Checks *checks, int64_t work)
{
    if (atomic_load_explicit(checks->stop, memory_order_relaxed))
        return 1;
    checks->sinceCheck += work;
    if (checks->sinceCheck < CHECK_WORK)
        return 0;
    checks->sinceCheck = 0;
    const ForwardBackwardInterrupt *interrupt = checks->interrupt;
    if (!interrupt || !interrupt->pending || !interrupt->pending(interrupt->context))
        return 0;
    if (checks->team)
        parallelStop(checks->team, checks->stop);
    else
        atomic_store_explicit(checks->stop, 1, memory_order_relaxed);
    return 1;
}

/* How many steps of a pass make one check's work. */
static int32_t stepsPerCheck(int32_t K)
{
    int64_t steps = CHECK_WORK / forwardBackwardStepWork(K);
    return steps > 1 ? (int32_t)steps : 1;
}

/* ---- One sequence on one thread ---- */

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

/* The whole of one sequence, but xi's summed entries, a check's work at a
 * time: the forward pass (with few states interleaved with the backward
 * pass), the backward pass (with xi for each step, pipelined with it), then
 * the steps' sums of products or few states' xi, then gamma. pairSums is
 * the sequence's part of the steps' sums. Returns 1 when stopped. */
static int runSequenceAlone(const ForwardBackwardKernels *kernels, const ChainCall *c, const OneThreadBuffers *b,
                            double *pairSums, Checks *checks)
{
    const uint32_t wanted = c->results->wanted;
    int32_t T = c->T, every = stepsPerCheck(c->K);
    int64_t stepWork = forwardBackwardStepWork(c->K);
    int fewStates = c->K <= FEW_STATES, xiSteps = (wanted & WANT_XI) && !(wanted & WANT_XI_SUM);
    if ((wanted & WANT_BETA) && fewStates) {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = T - first < every ? T : first + every;
            kernels->interleavedSteps(c, first, end, b);
            if (stopAfter(checks, 2 * stepWork * (end - first)))
                return 1;
        }
    } else {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = T - first < every ? T : first + every;
            kernels->forwardSteps(c, first, end, b->u, b->previous);
            if (stopAfter(checks, stepWork * (end - first)))
                return 1;
        }
        if (!(wanted & WANT_BETA))
            return 0;
        double sumAfterNext = 0.0;
        for (int32_t high = T - 1; high >= 0; high -= every) {
            int32_t low = high - every + 1 > 0 ? high - every + 1 : 0;
            if (xiSteps)
                kernels->backwardPairwiseSteps(c, high, low, b, &sumAfterNext);
            else
                kernels->backwardSteps(c, high, low, b->v, b->w);
            if (stopAfter(checks, (xiSteps ? 3 : 1) * stepWork * (high - low + 1)))
                return 1;
        }
    }
    if ((wanted & WANT_XI) && ((wanted & WANT_XI_SUM) || fewStates)) {
        /* Whole blocks of the steps whose sums are formed side by side. */
        int32_t pairsEvery = (every + FIXED_MATRIX_STEPS - 1) / FIXED_MATRIX_STEPS * FIXED_MATRIX_STEPS;
        for (int32_t first = 0; first < T - 1; first += pairsEvery) {
            int32_t end = T - 1 - first < pairsEvery ? T - 1 : first + pairsEvery;
            if (wanted & WANT_XI_SUM)
                kernels->pairSumSteps(c, first, end, pairSums, b->gather);
            else
                kernels->pairwiseSteps(c, first, end, NULL);
            if (stopAfter(checks, 2 * stepWork * (end - first)))
                return 1;
        }
    }
    if (wanted & WANT_GAMMA) {
        for (int32_t first = 0; first < T; first += every) {
            int32_t end = T - first < every ? T : first + every;
            kernels->posteriorSteps(c, first, end);
            if (stopAfter(checks, stepWork * (end - first)))
                return 1;
        }
    }
    return 0;
}

/* ---- The sequences of a call ---- */

/* What a run shares between its threads: the plan, the inputs and results
 * of the whole call, the workspace, and the stop. */
typedef struct {
    const ForwardBackwardKernels *kernels;
    const ForwardBackwardPlan *plan;
    const double *prior, *transition, *emission;
    ForwardBackwardResults results; /* wanted as the plan says */
    double *base;                   /* the workspace's first whole line */
    const double *transitionRows;
    const ForwardBackwardInterrupt *interrupt;
    atomic_int stop;
} Run;

/* Sequence n, whose first column is start, as a call of its own: the
 * results at its columns, its prior, its transitions and its part of xi. */
static ChainCall sequenceCall(const Run *run, int32_t n, int32_t start, int32_t length, ForwardBackwardResults *r)
{
    const ForwardBackwardPlan *p = run->plan;
    int64_t K = p->K, column = K * start, moves = (int64_t)start - n;
    const ForwardBackwardResults *all = &run->results;
    r->wanted = all->wanted;
    r->alpha = all->alpha + column;
    r->forwardScale = all->forwardScale ? all->forwardScale + start : NULL;
    r->beta = all->beta ? all->beta + column : NULL;
    r->backwardScale = all->backwardScale ? all->backwardScale + start : NULL;
    r->gamma = all->gamma ? all->gamma + column : NULL;
    r->xi = all->xi && !(all->wanted & WANT_XI_SUM) ? all->xi + K * K * moves : all->xi;
    ChainCall c = {run->prior + (p->priorPerSequence ? K * n : 0),
                   run->transition + p->sliceStride * moves,
                   run->emission + column,
                   p->sliceStride,
                   p->K,
                   length,
                   r,
                   run->transitionRows};
    return c;
}

/* The summed entries are formed this many at a time (the kernel's block),
 * over runs of steps of about a check's work. */
enum { ENTRIES_PER_CHUNK = 2048 };

/* Steps first .. end-1 of a sequence's pairs as a call of their own, whose
 * step 0 is step first: their sums of products, and the chain of a summed
 * entry, continue where the steps before left them. */
static ChainCall stepWindow(const ChainCall *c, int32_t first, int32_t end, ForwardBackwardResults *r)
{
    int64_t column = (int64_t)c->K * first;
    *r = *c->results;
    r->alpha += column;
    r->beta += column;
    ChainCall window = {c->prior, c->transition + c->sliceStride * first, c->emission + column, c->sliceStride,
                        c->K, end - first + 1, r, NULL};
    return window;
}

/* Sequence n's part of entries k0 .. k1-1 of xi summed, a check's work at a
 * time: each entry's chain goes on through the sequence's steps in order,
 * from +0.0 in the first sequence, from where the sequences before left it
 * in the others. Returns 1 when stopped. */
static int summedOverSequence(Run *run, int32_t n, int32_t start, int32_t length, int64_t k0, int64_t k1,
                              Checks *checks)
{
    const double *pairSums = run->base + run->plan->pairSumsAt + (start - n);
    ForwardBackwardResults r, w;
    ChainCall c = sequenceCall(run, n, start, length, &r);
    for (int64_t a = k0; a < k1; a += ENTRIES_PER_CHUNK) {
        int64_t b = k1 - a < ENTRIES_PER_CHUNK ? k1 : a + ENTRIES_PER_CHUNK;
        int64_t steps = CHECK_WORK / (b - a);
        int32_t every = steps > 1 ? (int32_t)steps : 1;
        /* The first sequence starts every chain at +0.0, steps or none. */
        if (n == 0 && length == 1)
            run->kernels->summedEntries(&c, a, b, pairSums, 0);
        for (int32_t first = 0; first < length - 1; first += every) {
            int32_t end = length - 1 - first < every ? length - 1 : first + every;
            ChainCall window = stepWindow(&c, first, end, &w);
            run->kernels->summedEntries(&window, a, b, pairSums + first, n > 0 || first > 0);
            if (stopAfter(checks, (b - a) * (end - first)))
                return 1;
        }
    }
    return 0;
}

/* Entries k0 .. k1-1 of xi summed over every step of every sequence, once
 * all are done: a kernel block of entries at a time through the sequences
 * in order. starts holds each sequence's first column (NULL for one
 * sequence). Returns 1 when stopped. */
static int summedEntries(Run *run, const double *starts, int64_t k0, int64_t k1, Checks *checks)
{
    const ForwardBackwardPlan *p = run->plan;
    for (int64_t a = k0; a < k1; a += ENTRIES_PER_CHUNK) {
        int64_t b = k1 - a < ENTRIES_PER_CHUNK ? k1 : a + ENTRIES_PER_CHUNK;
        for (int32_t n = 0; n < p->sequences; ++n)
            if (summedOverSequence(run, n, starts ? (int32_t)starts[n] : 0, p->lengths ? p->lengths[n] : p->T, a, b,
                                   checks))
                return 1;
    }
    return 0;
}

/* Thread part of a team that takes whole sequences in turn; then, with xi
 * summed, its share of xi's entries once every sequence is done. */
/* With many states one thread cannot add every entry as fast as the others
 * make sequences: the entries are split into up to this many blocks of
 * whole lines, at least SUMMED_ENTRIES_PER_BLOCK each, each block added by
 * one thread at a time. */
enum { SUMMED_BLOCKS = 4, SUMMED_ENTRIES_PER_BLOCK = 1024 };

/* A block of xi's summed entries: the one thread at a time that adds the
 * done sequences' steps to it, in sequence order, and the first sequence
 * not yet added (read and written only under it). */
typedef struct {
    _Alignas(128) atomic_int summing;
    int32_t summedThrough;
} SummedBlock;

typedef struct {
    Run *run;
    const double *starts; /* sequence n's first column, and T after the last */
    atomic_int *done;     /* with xi summed: sequence n's passes and steps' sums are made */
    atomic_int nextSequence;
    int32_t blocks;
    SummedBlock block[SUMMED_BLOCKS];
} SequenceTeam;

/* The flags take no more room than the plan gives them. */
_Static_assert(sizeof(atomic_int) <= sizeof(int32_t), "a sequence's flag takes four bytes");

/* The first entry of block g of the summed entries, on a whole line. */
static int64_t summedBlockStart(const SequenceTeam *team, int32_t g)
{
    int64_t entries = (int64_t)team->run->plan->K * team->run->plan->K;
    int64_t lines = (entries + LINE_DOUBLES - 1) / LINE_DOUBLES;
    int64_t start = LINE_DOUBLES * (lines * g / team->blocks);
    return start < entries ? start : entries;
}

/* Adds the done sequences, from the first not yet added, to block g, when no
 * other thread holds it. The thread that adds re-reads the next flag after
 * letting go, so a sequence marked done while it held the block is not left
 * out (both sides seq_cst: the mark before the try, the release before the
 * re-read). Returns 1 when stopped. */
static int addDoneSequences(SequenceTeam *team, int32_t g, Checks *checks)
{
    Run *run = team->run;
    const ForwardBackwardPlan *p = run->plan;
    SummedBlock *block = &team->block[g];
    int64_t k0 = summedBlockStart(team, g), k1 = summedBlockStart(team, g + 1);
    for (;;) {
        int expected = 0;
        if (!atomic_compare_exchange_strong(&block->summing, &expected, 1))
            return 0;
        int32_t m = block->summedThrough;
        while (m < p->sequences && atomic_load(&team->done[m])) {
            if (summedOverSequence(run, m, (int32_t)team->starts[m], p->lengths[m], k0, k1, checks)) {
                atomic_store(&block->summing, 0);
                return 1;
            }
            ++m;
        }
        block->summedThrough = m;
        atomic_store(&block->summing, 0);
        if (m >= p->sequences || !atomic_load(&team->done[m]))
            return 0;
    }
}

/* Sequence n is done: it, and any done sequences after it, join xi's sums in
 * sequence order, each block of entries on whichever thread finds it free,
 * while the other threads go on with later sequences' passes. Returns 1
 * when stopped. */
static int sequenceDone(SequenceTeam *team, int32_t n, int32_t part, Checks *checks)
{
    atomic_store(&team->done[n], 1);
    for (int32_t q = 0; q < team->blocks; ++q)
        if (addDoneSequences(team, (part + q) % team->blocks, checks))
            return 1;
    return 0;
}

static void runSequencePart(void *context, int32_t part, int32_t parts, ParallelTeam *parallelTeam)
{
    SequenceTeam *team = (SequenceTeam *)context;
    Run *run = team->run;
    const ForwardBackwardPlan *p = run->plan;
    Checks checks = {run->interrupt, &run->stop, parallelTeam, 0};
    OneThreadBuffers b = forwardBackwardAloneBuffers(p, run->base, part);
    int summedXi = (p->wanted & WANT_XI) && (p->wanted & WANT_XI_SUM);
    for (;;) {
        int32_t n = atomic_fetch_add_explicit(&team->nextSequence, 1, memory_order_relaxed);
        if (n >= p->sequences)
            break;
        int32_t start = (int32_t)team->starts[n];
        ForwardBackwardResults r;
        ChainCall c = sequenceCall(run, n, start, p->lengths[n], &r);
        if (runSequenceAlone(run->kernels, &c, &b, b.pairSums ? b.pairSums + (start - n) : NULL, &checks))
            break;
        /* A thread alone takes the sequences in order: each sequence's steps
         * join xi's sums while its columns are still in the cache. */
        if (parts == 1 && summedXi && summedOverSequence(run, n, start, p->lengths[n], 0, (int64_t)p->K * p->K, &checks))
            break;
        if (parts > 1 && summedXi && sequenceDone(team, n, part, &checks))
            break;
    }
}

/* ---- The team of one sequence ---- */

typedef struct {
    Run *run;
    const ChainCall *call;
    ParallelProgress forward[FORWARD_BACKWARD_MAX_GROUP];  /* the forward group's threads: steps done */
    ParallelProgress backward[FORWARD_BACKWARD_MAX_GROUP]; /* the backward group's threads: steps done */
    /* How many columns of alpha, from the first, and of beta, from the last,
     * are final: what the posteriors' threads wait on. Published every
     * finalEvery steps and at the end, not at every step: each publish that
     * reaches a sleeper's target wakes the sleepers. */
    ParallelProgress forwardFinal, backwardFinal;
    int32_t finalEvery;
    _Alignas(128) atomic_int nextTicket; /* the next run of steps to be taken, in the order ticketRun gives */
} StepTeam;

/* A release store of a thread's progress, which wakes whoever sleeps on it. */
static void publish(Checks *checks, ParallelProgress *progress, int32_t steps)
{
    parallelPublish(checks->team, progress, steps);
}

/* Waits until every thread of a group has done at least steps steps;
 * returns 0 when the team stopped first. */
static int awaitGroup(Checks *checks, ParallelProgress *group, int32_t members, int32_t steps)
{
    for (int32_t q = 0; q < members; ++q)
        if (!parallelAwait(checks->team, &group[q], steps, checks->stop))
            return 0;
    return 1;
}

/* Waits until alpha is final through step last and beta from step first
 * on; returns 0 when the team stopped first. */
static int awaitPasses(StepTeam *team, Checks *checks, int32_t last, int32_t first)
{
    return parallelAwait(checks->team, &team->forwardFinal, last + 1, checks->stop) &&
           parallelAwait(checks->team, &team->backwardFinal, team->call->T - first, checks->stop);
}

/* Publishes that columns columns of a pass are final, when they reach the
 * next multiple of finalEvery or the whole sequence. */
static void publishFinal(StepTeam *team, Checks *checks, ParallelProgress *final, int32_t columns, int32_t *next)
{
    if (columns < *next && columns < team->call->T)
        return;
    publish(checks, final, columns);
    *next = (columns / team->finalEvery + 1) * team->finalEvery;
}

/* A pass on one thread publishes its progress every so many steps, which
 * keeps the readers' requests for the line rare where steps are short. */
static int32_t stepsPerPublish(int32_t K)
{
    int64_t steps = 2048 / ((int64_t)K * K);
    return steps > 1 ? (int32_t)steps : 1;
}

static void forwardAlone(StepTeam *team, double *u, double *previous, Checks *checks)
{
    const ChainCall *c = team->call;
    int32_t every = stepsPerPublish(c->K), next = 0;
    copyByRows(c, 0, c->K);
    for (int32_t first = 0; first < c->T; first += every) {
        int32_t end = c->T - first < every ? c->T : first + every;
        team->run->kernels->forwardSteps(c, first, end, u, previous);
        publishFinal(team, checks, &team->forwardFinal, end, &next);
        if (stopAfter(checks, (int64_t)(end - first) * forwardBackwardStepWork(c->K)))
            return;
    }
}

static void backwardAlone(StepTeam *team, double *v, double *w, Checks *checks)
{
    const ChainCall *c = team->call;
    int32_t every = stepsPerPublish(c->K), next = 0;
    for (int32_t high = c->T - 1; high >= 0; high -= every) {
        int32_t low = high - every + 1 > 0 ? high - every + 1 : 0;
        team->run->kernels->backwardSteps(c, high, low, v, w);
        publishFinal(team, checks, &team->backwardFinal, c->T - low, &next);
        if (stopAfter(checks, (int64_t)(high - low + 1) * forwardBackwardStepWork(c->K)))
            return;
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
 * shares, is complete once the whole group has published t + 1; each thread
 * then forms the scale and the whole previous column itself, the same bits
 * in every thread, and makes its share of step t + 1. Its share of a column
 * is divided by the scale only once every thread has read the column
 * unscaled, at the wait after. */
static void forwardMember(StepTeam *team, int32_t member, int32_t members, double *previous, Checks *checks)
{
    const ChainCall *c = team->call;
    int32_t K = c->K, T = c->T;
    int32_t j0 = shareStart(K, member, members), j1 = shareStart(K, member + 1, members);
    int64_t shareWork = forwardBackwardStepWork(K) / members;
    double *alpha = c->results->alpha, *forwardScale = c->results->forwardScale;
    double scaleBefore = 0.0; /* the scale of step t - 2 */
    int32_t next = 0;         /* the final columns member 0 publishes next */
    copyByRows(c, j0, j1);
    team->run->kernels->forwardShare(c, 0, j0, j1, NULL);
    publish(checks, &team->forward[member], 1);
    for (int32_t t = 1; t <= T + 1; ++t) {
        if (!awaitGroup(checks, team->forward, members, t))
            return;
        /* Every thread has divided its share of column t - 3. */
        if (member == 0 && t >= 3)
            publishFinal(team, checks, &team->forwardFinal, t - 2, &next);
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
                team->run->kernels->forwardShare(c, t, j0, j1, previous);
            }
            scaleBefore = scale;
        }
        publish(checks, &team->forward[member], t + 1);
        if (stopAfter(checks, shareWork))
            return;
    }
    if (member == 0 && awaitGroup(checks, team->forward, members, T + 2))
        publishFinal(team, checks, &team->forwardFinal, T, &next);
}

/* Thread member of the backward group, downward from step T-1 in the same
 * way: after steps steps of the group, column T - steps is complete, every
 * thread forms its scale and w(j) = beta(j) * e(j) for the whole column, and
 * makes its share of the next column down. */
static void backwardMember(StepTeam *team, int32_t member, int32_t members, double *w, Checks *checks)
{
    const ChainCall *c = team->call;
    int32_t K = c->K, T = c->T;
    int32_t i0 = shareStart(K, member, members), i1 = shareStart(K, member + 1, members);
    int64_t shareWork = forwardBackwardStepWork(K) / members;
    double *beta = c->results->beta, *backwardScale = c->results->backwardScale;
    double *last = beta + (int64_t)K * (T - 1);
    for (int32_t i = i0; i < i1; ++i)
        last[i] = 1.0 / 1.0;
    if (member == 0 && backwardScale)
        backwardScale[T - 1] = 1.0;
    double scaleBefore = 1.0; /* the scale of step t + 2 */
    int32_t next = 0;         /* the final columns member 0 publishes next */
    publish(checks, &team->backward[member], 1);
    for (int32_t steps = 1; steps <= T + 1; ++steps) {
        int32_t t = T - 1 - steps; /* the step whose share is made now */
        if (!awaitGroup(checks, team->backward, members, steps))
            return;
        /* Every thread has divided its share of column T - steps + 2. */
        if (member == 0 && steps >= 3)
            publishFinal(team, checks, &team->backwardFinal, steps - 2, &next);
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
                team->run->kernels->backwardShare(c, t, i0, i1, w);
            }
            scaleBefore = scale;
        }
        publish(checks, &team->backward[member], steps + 1);
        if (stopAfter(checks, shareWork))
            return;
    }
    if (member == 0 && awaitGroup(checks, team->backward, members, T + 2))
        publishFinal(team, checks, &team->backwardFinal, T, &next);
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
    uint32_t wanted = c->results->wanted;
    int sideBySide = c->sliceStride == 0 && (wanted & WANT_XI) && ((wanted & WANT_XI_SUM) || c->K > FEW_STATES);
    int64_t together = sideBySide ? FIXED_MATRIX_STEPS : CHAIN_STEPS;
    int64_t steps = ENTRIES_PER_TICKET / ((int64_t)c->K * c->K + 1) + 1;
    steps = (steps + together - 1) / together * together;
    return steps < c->T ? (int32_t)steps : c->T;
}

/* The posteriors of runs of steps, each the next run nobody has taken, once
 * both passes have passed it: gamma, and xi or, when xi is summed, the
 * steps' sums of products. */
static void takeSteps(StepTeam *team, int32_t part, Checks *checks)
{
    const ChainCall *c = team->call;
    const ForwardBackwardKernels *kernels = team->run->kernels;
    const ForwardBackwardPlan *p = team->run->plan;
    uint32_t wanted = c->results->wanted;
    int32_t T = c->T;
    int32_t runSteps = stepsPerTicket(c);
    int32_t runs = (int32_t)(((int64_t)T + runSteps - 1) / runSteps);
    for (;;) {
        int32_t ticket = atomic_fetch_add_explicit(&team->nextTicket, 1, memory_order_relaxed);
        if (ticket >= 2 * runs)
            break;
        int32_t run = ticketRun(ticket, runs);
        if (run < 0 || run >= runs)
            continue;
        int32_t first = run * runSteps, end = first + runSteps < T ? first + runSteps : T;
        /* Step q's posteriors need alpha(q), beta(q) and, for the pairs,
         * beta(q+1). A thread whose run lies far off sleeps, leaving its core
         * to the threads of the passes (a thread of a group that loses its
         * core holds up the group at every step). */
        if (!awaitPasses(team, checks, end - 1, first))
            return;
        if (wanted & WANT_GAMMA)
            kernels->posteriorSteps(c, first, end);
        int32_t pairsEnd = end < T - 1 ? end : T - 1;
        if ((wanted & WANT_XI) && first < pairsEnd) {
            double *gather = forwardBackwardTeamGather(p, team->run->base, part);
            if (wanted & WANT_XI_SUM)
                kernels->pairSumSteps(c, first, pairsEnd, team->run->base + p->pairSumsAt, gather);
            else
                kernels->pairwiseSteps(c, first, pairsEnd, gather);
        }
        if (stopAfter(checks, (int64_t)(end - first) * forwardBackwardStepWork(c->K) * 2))
            return;
    }
}

static void runOneSequenceAlone(Run *run, const ChainCall *c, Checks *checks)
{
    copyByRows(c, 0, c->K);
    OneThreadBuffers b = forwardBackwardAloneBuffers(run->plan, run->base, 0);
    if (runSequenceAlone(run->kernels, c, &b, b.pairSums, checks))
        return;
    if ((c->results->wanted & WANT_XI) && (c->results->wanted & WANT_XI_SUM))
        summedEntries(run, NULL, 0, (int64_t)c->K * c->K, checks);
}

static void runStepPart(void *context, int32_t part, int32_t parts, ParallelTeam *parallelTeam)
{
    StepTeam *team = (StepTeam *)context;
    Run *run = team->run;
    const ChainCall *c = team->call;
    Checks checks = {run->interrupt, &run->stop, parallelTeam, 0};
    /* The plan's shape, or, when fewer threads started than were planned,
     * the shape for those that did: every part makes it alike. */
    ForwardBackwardTeamShape shape =
        parts == run->plan->team.parts ? run->plan->team : forwardBackwardTeamShape(run->plan, parts);
    if (shape.parts < 2) {
        if (part == 0)
            runOneSequenceAlone(run, c, &checks);
        return;
    }
    int32_t forwardParts = shape.forwardParts, backwardParts = shape.backwardParts;
    double *base = run->base;
    if (part >= shape.parts) {
        /* A part the shape has no use for, which can only be so without
         * posteriors: it has nothing to do. */
    } else if (part < forwardParts) {
        if (forwardParts > 1)
            forwardMember(team, part, forwardParts, forwardBackwardTeamColumn(run->plan, base, part, 0), &checks);
        else
            forwardAlone(team, forwardBackwardTeamColumn(run->plan, base, part, 0),
                         forwardBackwardTeamColumn(run->plan, base, part, 1), &checks);
    } else if (part < forwardParts + backwardParts) {
        if (backwardParts > 1)
            backwardMember(team, part - forwardParts, backwardParts,
                           forwardBackwardTeamColumn(run->plan, base, part, 0), &checks);
        else
            backwardAlone(team, forwardBackwardTeamColumn(run->plan, base, part, 0),
                          forwardBackwardTeamColumn(run->plan, base, part, 1), &checks);
    }
    uint32_t wanted = c->results->wanted;
    if (!(wanted & (WANT_GAMMA | WANT_XI)))
        return;
    takeSteps(team, part, &checks);
    if ((wanted & WANT_XI) && (wanted & WANT_XI_SUM)) {
        /* Every step's sum is made: xi's entries are shared out. Every part
         * reaches the barrier, stopped or not. */
        parallelBarrier(parallelTeam);
        if (atomic_load_explicit(&run->stop, memory_order_relaxed))
            return;
        int32_t entries = c->K * c->K;
        summedEntries(run, NULL, parallelPartStart(entries, part, parts), parallelPartStart(entries, part + 1, parts),
                      &checks);
    }
}

/* No states: every sum is 0.0 but the backward start's 1.0, and there is
 * nothing to divide. Only the scales asked for are written, so a call that
 * wants none takes no time at all, however many steps it names. */
static void runWithoutStates(const ForwardBackwardPlan *p, const ForwardBackwardResults *r)
{
    for (int32_t t = 0; r->forwardScale && t < p->T; ++t)
        r->forwardScale[t] = 0.0;
    if (!(p->wanted & WANT_BETA) || !r->backwardScale)
        return;
    for (int32_t n = 0, start = 0; n < p->sequences; ++n) {
        int32_t length = p->lengths ? p->lengths[n] : p->T;
        for (int32_t t = start; t < start + length; ++t)
            r->backwardScale[t] = t == start + length - 1 ? 1.0 : 0.0;
        start += length;
    }
}

int forwardBackwardRun(const ForwardBackwardPlan *plan, const double *prior, const double *transition,
                       const double *emission, const ForwardBackwardResults *results, double *work,
                       const ForwardBackwardInterrupt *interrupt)
{
    if (plan->K <= 0) {
        runWithoutStates(plan, results);
        return 0;
    }
    Run run;
    run.kernels = forwardBackwardKernelsOf(plan->variant);
    run.plan = plan;
    run.prior = prior;
    run.transition = transition;
    run.emission = emission;
    run.results = *results;
    run.results.wanted = plan->wanted;
    run.base = forwardBackwardWorkBase(work);
    run.transitionRows = plan->rowsCopyAt >= 0 ? run.base + plan->rowsCopyAt : NULL;
    run.interrupt = interrupt;
    atomic_init(&run.stop, 0);
    Checks checks = {interrupt, &run.stop, NULL, 0};

    if (plan->sequences > 1) {
        double *starts = run.base + plan->startsAt;
        starts[0] = 0.0;
        for (int32_t n = 0; n < plan->sequences; ++n)
            starts[n + 1] = starts[n] + plan->lengths[n];
        if (run.transitionRows) {
            ForwardBackwardResults r;
            ChainCall first = sequenceCall(&run, 0, 0, plan->lengths[0], &r);
            copyByRows(&first, 0, plan->K);
        }
        SequenceTeam team;
        team.run = &run;
        team.starts = starts;
        team.done = plan->doneAt >= 0 ? (atomic_int *)(run.base + plan->doneAt) : NULL;
        for (int32_t n = 0; team.done && n < plan->sequences; ++n)
            atomic_init(&team.done[n], 0);
        atomic_init(&team.nextSequence, 0);
        int64_t blocks = (int64_t)plan->K * plan->K / SUMMED_ENTRIES_PER_BLOCK;
        team.blocks = blocks < 1 ? 1 : blocks > SUMMED_BLOCKS ? SUMMED_BLOCKS : (int32_t)blocks;
        for (int32_t g = 0; g < SUMMED_BLOCKS; ++g) {
            atomic_init(&team.block[g].summing, 0);
            team.block[g].summedThrough = 0;
        }
        parallelRun(runSequencePart, &team, plan->team.parts);
        return atomic_load(&run.stop) != 0;
    }

    ForwardBackwardResults r;
    ChainCall call = sequenceCall(&run, 0, 0, plan->T, &r);
    if (plan->team.parts < 2) {
        runOneSequenceAlone(&run, &call, &checks);
        return atomic_load(&run.stop) != 0;
    }
    StepTeam team;
    team.run = &run;
    team.call = &call;
    for (int32_t q = 0; q < FORWARD_BACKWARD_MAX_GROUP; ++q) {
        parallelProgressStart(&team.forward[q], 0);
        parallelProgressStart(&team.backward[q], 0);
    }
    parallelProgressStart(&team.forwardFinal, 0);
    parallelProgressStart(&team.backwardFinal, 0);
    /* A few tickets' runs at a time. */
    team.finalEvery = 4 * stepsPerTicket(&call);
    atomic_init(&team.nextTicket, 0);
    parallelRun(runStepPart, &team, plan->team.parts);
    return atomic_load(&run.stop) != 0;
}
