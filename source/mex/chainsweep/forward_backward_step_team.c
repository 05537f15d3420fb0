/* The team of one sequence runs the forward and the backward pass side by
 * side, each shared among a group of threads when a step holds enough work:
 * a step's sums over to-states (forward) or from-states (backward) are
 * shared out, each sum on one thread in its order, with one wait per step
 * for the group's other threads. The posteriors of a step are possible once
 * both passes have passed it, which happens first in the middle and then
 * outward: the other threads, and the groups' threads when their pass is
 * done, take runs of steps in that order. xi summed over the steps needs
 * every step's sum of products first; the team then shares out xi's
 * entries, each of which walks the steps in order. Every sum is the one a
 * single thread forms, so the results are the same for every thread count. */
#include "forward_backward_teams.h"
#include "forward_backward_tuning.h"

#include "ordered_sum.h"
#include "parallel.h"

#include <stdatomic.h>
#include <stddef.h>

typedef struct {
    ChainRun *run;
    const ChainCall *call;
    ParallelProgress forward[FORWARD_BACKWARD_MAX_PASS_GROUP];  /* the forward group's threads: steps done */
    ParallelProgress backward[FORWARD_BACKWARD_MAX_PASS_GROUP]; /* the backward group's threads: steps done */
    /* How many columns of alpha, from the first, and of beta, from the last,
     * are final: what the posteriors' threads wait on. Published every
     * plan->finalEvery steps and at the end, not at every step: each publish
     * that reaches a sleeper's target wakes the sleepers. */
    ParallelProgress forwardFinal, backwardFinal;
    _Alignas(128) atomic_int nextTicket; /* the next run of steps to be taken, in the order ticketRun gives */
} StepTeam;

/* A release store of a thread's progress, which wakes whoever sleeps on it. */
static void publish(StopChecks *checks, ParallelProgress *progress, int32_t steps)
{
    parallelPublish(checks->team, progress, steps);
}

/* Waits until every thread of a group has done at least steps steps;
 * returns 0 when the team stopped first. */
static int awaitGroup(StopChecks *checks, ParallelProgress *group, int32_t members, int32_t steps)
{
    for (int32_t q = 0; q < members; ++q)
        if (!parallelAwait(checks->team, &group[q], steps, checks->stop))
            return 0;
    return 1;
}

/* Waits until alpha is final through step last and beta from step first
 * on; returns 0 when the team stopped first. */
static int awaitPasses(StepTeam *team, StopChecks *checks, int32_t last, int32_t first)
{
    return parallelAwait(checks->team, &team->forwardFinal, last + 1, checks->stop) &&
           parallelAwait(checks->team, &team->backwardFinal, team->call->T - first, checks->stop);
}

/* Publishes that columns columns of a pass are final, when they reach the
 * next multiple of the plan's finalEvery or the whole sequence. */
static void publishFinal(StepTeam *team, StopChecks *checks, ParallelProgress *final, int32_t columns, int32_t *next)
{
    if (columns < *next && columns < team->call->T)
        return;
    publish(checks, final, columns);
    int32_t every = team->run->plan->finalEvery;
    *next = (columns / every + 1) * every;
}

/* The forward pass on one thread, publishing its final columns every
 * plan->alonePublishSteps steps. */
static void forwardAlone(StepTeam *team, double *u, double *previous, StopChecks *checks)
{
    const ChainCall *c = team->call;
    int32_t every = team->run->plan->alonePublishSteps, next = 0;
    if (forwardBackwardCopyAllByRows(c, checks))
        return;
    for (int32_t first = 0; first < c->T; first += every) {
        int32_t end = (int32_t)forwardBackwardRunEnd(first, every, c->T);
        team->run->kernels->forwardSteps(c, first, end, u, previous);
        publishFinal(team, checks, &team->forwardFinal, end, &next);
        if (stopChecksAfter(checks, (int64_t)(end - first) * forwardBackwardStepWork(c->K)))
            return;
    }
}

static void backwardAlone(StepTeam *team, double *v, double *w, StopChecks *checks)
{
    const ChainCall *c = team->call;
    int32_t T = c->T, every = team->run->plan->alonePublishSteps, next = 0;
    for (int32_t high = T - 1; high >= 0; high -= every) {
        int32_t low = T - (int32_t)forwardBackwardRunEnd(T - 1 - high, every, T);
        team->run->kernels->backwardSteps(c, high, low, v, w);
        publishFinal(team, checks, &team->backwardFinal, c->T - low, &next);
        if (stopChecksAfter(checks, (int64_t)(high - low + 1) * forwardBackwardStepWork(c->K)))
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
static void forwardMember(StepTeam *team, int32_t member, int32_t members, double *previous, StopChecks *checks)
{
    const ChainCall *c = team->call;
    int32_t K = c->K, T = c->T;
    int32_t j0 = shareStart(K, member, members), j1 = shareStart(K, member + 1, members);
    int64_t shareWork = forwardBackwardStepWork(K) / members;
    double *alpha = c->results->alpha, *forwardScale = c->results->forwardScale;
    double scaleBefore = 0.0; /* the scale of step t - 2 */
    int32_t next = 0;         /* the final columns member 0 publishes next */
    forwardBackwardCopyByRows(c, j0, j1);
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
        if (stopChecksAfter(checks, shareWork))
            return;
    }
    if (member == 0 && awaitGroup(checks, team->forward, members, T + 2))
        publishFinal(team, checks, &team->forwardFinal, T, &next);
}

/* Thread member of the backward group, downward from step T-1 in the same
 * way: after steps steps of the group, column T - steps is complete, every
 * thread forms its scale and w(j) = beta(j) * e(j) for the whole column, and
 * makes its share of the next column down. */
static void backwardMember(StepTeam *team, int32_t member, int32_t members, double *w, StopChecks *checks)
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
        if (stopChecksAfter(checks, shareWork))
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

/* The posteriors of runs of steps, each the next run nobody has taken, once
 * both passes have passed it: gamma, and xi or, when xi is summed, the
 * steps' sums of products. */
static void takeSteps(StepTeam *team, int32_t part, StopChecks *checks)
{
    const ChainCall *c = team->call;
    const ForwardBackwardKernels *kernels = team->run->kernels;
    const ForwardBackwardPlan *p = team->run->plan;
    uint32_t wanted = c->results->wanted;
    int32_t T = c->T;
    int32_t runSteps = p->ticketSteps;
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
        if (stopChecksAfter(checks, (int64_t)(end - first) * forwardBackwardStepWork(c->K) * 2))
            return;
    }
}

static void runStepPart(void *context, int32_t part, int32_t parts, ParallelTeam *parallelTeam)
{
    StepTeam *team = (StepTeam *)context;
    ChainRun *run = team->run;
    const ChainCall *c = team->call;
    StopChecks checks = {run->interrupt, &run->stop, parallelTeam, 0};
    /* The plan's shape, or, when fewer threads started than were planned,
     * the shape for those that did: every part makes it alike. */
    ForwardBackwardTeamShape shape =
        parts == run->plan->team.parts ? run->plan->team : forwardBackwardTeamShape(run->plan, parts);
    if (shape.parts < 2) {
        if (part == 0)
            forwardBackwardOneSequenceAlone(run, c, &checks);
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
    if (run->plan->summedXi) {
        /* Every step's sum is made: xi's entries are shared out. Every part
         * reaches the barrier, stopped or not. */
        parallelBarrier(parallelTeam);
        if (atomic_load_explicit(&run->stop, memory_order_relaxed))
            return;
        int32_t entries = c->K * c->K;
        forwardBackwardSumSequence(run, 0, 0, c->T, parallelPartStart(entries, part, parts),
                                   parallelPartStart(entries, part + 1, parts), &checks);
    }
}

void forwardBackwardStepTeam(ChainRun *run, const ChainCall *call)
{
    StepTeam team;
    team.run = run;
    team.call = call;
    for (int32_t q = 0; q < FORWARD_BACKWARD_MAX_PASS_GROUP; ++q) {
        parallelProgressStart(&team.forward[q], 0);
        parallelProgressStart(&team.backward[q], 0);
    }
    parallelProgressStart(&team.forwardFinal, 0);
    parallelProgressStart(&team.backwardFinal, 0);
    atomic_init(&team.nextTicket, 0);
    parallelRun(runStepPart, &team, run->plan->team.parts);
}
