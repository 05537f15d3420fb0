/* The team of sequences: each thread takes whole sequences in turn
 * (sequence_team.h), with no wait between them. xi summed over the steps
 * needs every step's sum of products first: a team of sequences adds each
 * done sequence's steps to every entry, in sequence order, on one thread at
 * a time behind the others' passes, so every entry is the sum one thread
 * forms. */
#include "forward_backward_teams.h"
#include "forward_backward_tuning.h"

#include "sequence_team.h"

#include <stdatomic.h>
#include <stddef.h>

/* A share of xi's summed entries: the one thread at a time that adds the
 * done sequences' steps to it, in sequence order, and the first sequence
 * not yet added (read and written only under it). */
typedef struct {
    _Alignas(128) atomic_int summing;
    int32_t summedThrough;
} SummedShare;

typedef struct {
    ChainRun *run;
    const double *starts; /* sequence n's first column, and T after the last */
    double *batches;      /* with lanes, batch q's first sequence, and N after the last */
    atomic_int *done;     /* with xi summed: sequence n's passes and steps' sums are made */
    SummedShare share[SUMMED_SHARES];
} SequenceTeam;

/* The flags take no more room than the plan gives them. */
_Static_assert(sizeof(atomic_int) <= sizeof(int32_t), "a sequence's flag takes four bytes");

/* The first entry of share g of the summed entries, on a whole line. */
static int64_t summedShareStart(const SequenceTeam *team, int32_t g)
{
    const ForwardBackwardPlan *p = team->run->plan;
    int64_t entries = (int64_t)p->K * p->K;
    int64_t lines = (entries + LINE_DOUBLES - 1) / LINE_DOUBLES;
    int64_t start = LINE_DOUBLES * (lines * g / p->summedShares);
    return start < entries ? start : entries;
}

/* Adds the done sequences, from the first not yet added, to share g, when no
 * other thread holds it. The thread that adds re-reads the next flag after
 * letting go, so a sequence marked done while it held the share is not left
 * out (both sides seq_cst: the mark before the try, the release before the
 * re-read). Returns 1 when stopped. */
static int addDoneSequences(SequenceTeam *team, int32_t g, StopChecks *checks)
{
    ChainRun *run = team->run;
    const ForwardBackwardPlan *p = run->plan;
    SummedShare *share = &team->share[g];
    int64_t k0 = summedShareStart(team, g), k1 = summedShareStart(team, g + 1);
    for (;;) {
        int expected = 0;
        if (!atomic_compare_exchange_strong(&share->summing, &expected, 1))
            return 0;
        int32_t m = share->summedThrough;
        while (m < p->sequences && atomic_load(&team->done[m])) {
            if (forwardBackwardSumSequence(run, m, (int32_t)team->starts[m], p->lengths[m], k0, k1, checks)) {
                atomic_store(&share->summing, 0);
                return 1;
            }
            ++m;
        }
        share->summedThrough = m;
        atomic_store(&share->summing, 0);
        if (m >= p->sequences || !atomic_load(&team->done[m]))
            return 0;
    }
}

/* Sequence n is done: it, and any done sequences after it, join xi's sums in
 * sequence order, each share of entries on whichever thread finds it free,
 * while the other threads go on with later sequences' passes. Returns 1
 * when stopped. */
static int sequenceDone(SequenceTeam *team, int32_t n, int32_t part, StopChecks *checks)
{
    int32_t shares = team->run->plan->summedShares;
    atomic_store(&team->done[n], 1);
    for (int32_t q = 0; q < shares; ++q)
        if (addDoneSequences(team, (part + q) % shares, checks))
            return 1;
    return 0;
}

/* Sequence n on thread part; then, with xi summed, its steps join the sums. */
static int runSequence(void *context, int32_t n, int32_t part, int32_t parts, StopChecks *checks)
{
    SequenceTeam *team = (SequenceTeam *)context;
    ChainRun *run = team->run;
    const ForwardBackwardPlan *p = run->plan;
    OneThreadBuffers b = forwardBackwardAloneBuffers(p, run->base, part);
    int32_t start = (int32_t)team->starts[n];
    ForwardBackwardResults r;
    ChainCall c = forwardBackwardSequenceCall(run, n, start, p->lengths[n], &r);
    if (forwardBackwardSequenceAlone(run, &c, &b, b.pairSums ? b.pairSums + (start - n) : NULL, checks))
        return 1;
    if (!p->summedXi)
        return 0;
    /* A thread alone (its team's others not started) takes the sequences in
     * order: each sequence's steps join xi's sums while its columns are still
     * in the cache. */
    if (parts == 1)
        return forwardBackwardSumSequence(run, n, start, p->lengths[n], 0, (int64_t)p->K * p->K, checks);
    return sequenceDone(team, n, part, checks);
}

/* Batch q of sequences on thread part: their passes in the lanes, their
 * posteriors, and then, with xi summed, their steps join the sums in
 * sequence order. */
static int runLaneBatch(void *context, int32_t q, int32_t part, int32_t parts, StopChecks *checks)
{
    SequenceTeam *team = (SequenceTeam *)context;
    ChainRun *run = team->run;
    const ForwardBackwardPlan *p = run->plan;
    OneThreadBuffers b = forwardBackwardAloneBuffers(p, run->base, part);
    int32_t first = (int32_t)team->batches[q], end = (int32_t)team->batches[q + 1];
    if (forwardBackwardLaneBatch(run, first, end, (int64_t)team->starts[first], &b, checks))
        return 1;
    if (!p->summedXi)
        return 0;
    for (int32_t n = first; n < end; ++n) {
        int stopped = parts == 1 ? forwardBackwardSumSequence(run, n, (int32_t)team->starts[n], p->lengths[n], 0,
                                                              (int64_t)p->K * p->K, checks)
                                 : sequenceDone(team, n, part, checks);
        if (stopped)
            return 1;
    }
    return 0;
}

int forwardBackwardSequenceTeam(ChainRun *run)
{
    const ForwardBackwardPlan *plan = run->plan;
    /* What comes before the team, on the calling thread, polled as the
     * passes are: a million sequences take milliseconds to set out. */
    StopChecks checks = {run->interrupt, &run->stop, NULL, 0};
    double *starts = run->base + plan->startsAt;
    atomic_int *done = plan->doneAt >= 0 ? (atomic_int *)(run->base + plan->doneAt) : NULL;
    starts[0] = 0.0;
    for (int32_t n = 0; n < plan->sequences; ++n) {
        starts[n + 1] = starts[n] + plan->lengths[n];
        if (done)
            atomic_init(&done[n], 0);
        /* About two nanoseconds a sequence. */
        if (stopChecksAfter(&checks, 2))
            return 1;
    }
    if (run->transitionRows) {
        ForwardBackwardResults r;
        ChainCall first = forwardBackwardSequenceCall(run, 0, 0, plan->lengths[0], &r);
        if (forwardBackwardCopyAllByRows(&first, &checks))
            return 1;
    }
    SequenceTeam team;
    team.run = run;
    team.starts = starts;
    team.done = done;
    for (int32_t g = 0; g < SUMMED_SHARES; ++g) {
        atomic_init(&team.share[g].summing, 0);
        team.share[g].summedThrough = 0;
    }
    if (plan->laneTeam) {
        team.batches = run->base + plan->batchesAt;
        int32_t batches = forwardBackwardLaneBatches(plan, team.batches, &checks);
        if (batches < 0)
            return 1;
        return sequenceTeamRun(runLaneBatch, &team, batches, plan->team.parts, run->interrupt);
    }
    return sequenceTeamRun(runSequence, &team, plan->sequences, plan->team.parts, run->interrupt);
}
