/* The plan of a Viterbi call and its run: each sequence on one thread, the
 * sequences taken in turn by the sequence team when there are several and
 * the work pays for threads. A sequence's results depend only on its own
 * inputs, so they are the same for every thread count. Every thread polls
 * the interrupt about every millisecond of its work (stop_checks.h). */
#include "viterbi.h"
#include "viterbi_sequence.h"

#include "parallel.h"
#include "sequence_team.h"

#include <math.h>
#include <stddef.h>

/* A team of sequences is tried, against fewer threads and the calling
 * thread alone, when each thread gets at least this many products of work
 * (about 50 us); the calls of a kind then run the way their times say is
 * fastest (viterbiPlanChosen). The fixed rule began at twice as many. A way
 * whose trial may cost more than 20 ms beyond the fastest, and more than the
 * fastest call again, is not tried. */
enum { PRODUCTS_PER_PART = 1 << 16 };
#define VITERBI_TRIAL_MOST_NANOSECONDS 2e7


static int64_t roundUp64(int64_t bytes)
{
    return (bytes + 63) & ~(int64_t)63;
}

static int64_t roundUp128(int64_t bytes)
{
    return (bytes + 127) & ~(int64_t)127;
}

ViterbiPlan viterbiPlan(const ViterbiRequest *request)
{
    ViterbiPlan p;
    p.request = *request;
    int32_t K = request->K, N = request->sequences;
    p.paddedK = (K + 7) & ~7;
    p.pointerBytes = K <= 256 ? 1 : 2;
    int64_t products = (int64_t)K * K * request->T;
    p.parts = N > 1 ? parallelPartsFor(request->threadLimit, products, PRODUCTS_PER_PART) : 1;
    if (p.parts > N)
        p.parts = N;
    int64_t rowsBytes = (int64_t)p.paddedK * K * (int64_t)sizeof(double);
    int64_t at = 0;
    p.pointersAt = at;
    at = roundUp64(at + (int64_t)K * request->T * p.pointerBytes);
    p.startsAt = at;
    at = roundUp64(at + ((int64_t)N + 1) * (int64_t)sizeof(int32_t));
    p.rowsAt = request->oneMatrix ? at : -1;
    at += request->oneMatrix ? rowsBytes : 0;
    p.partsAt = (at + 127) & ~(int64_t)127;
    /* Each thread's columns on lines of their own: written at every step, they
     * would otherwise share lines with the next thread's (false sharing). */
    p.partBytes = roundUp128(2 * (int64_t)p.paddedK * (int64_t)sizeof(double) + (request->oneMatrix ? 0 : rowsBytes));
    p.workBytes = p.partsAt + p.parts * p.partBytes + 64;
    return p;
}

/* What makes calls alike: the states, the layout, the sizes within a factor
 * of two and the threads the plan gives them. */
static uint64_t viterbiKindOf(const ViterbiPlan *p)
{
    uint64_t kind = measuredChoiceMix(0x636861696e706174ull, (uint64_t)p->request.K);
    kind = measuredChoiceMix(kind, (uint64_t)p->request.oneMatrix);
    kind = measuredChoiceMix(kind, (uint64_t)p->request.priorPerSequence);
    kind = measuredChoiceMix(kind, measuredChoiceSizeClass(p->request.T));
    kind = measuredChoiceMix(kind, measuredChoiceSizeClass(p->request.sequences));
    return measuredChoiceMix(kind, (uint64_t)p->parts);
}

ViterbiPlan viterbiPlanChosen(const ViterbiRequest *request, MeasuredChoiceTicket *ticket)
{
    ViterbiPlan planned = viterbiPlan(request);
    if (planned.parts < 2) {
        *ticket = measuredChoiceBegin(0, 1, 0.0, NULL, 0.0);
        return planned;
    }
    int32_t limits[MEASURED_CHOICE_MOST_WAYS];
    double threads[MEASURED_CHOICE_MOST_WAYS];
    int32_t ways = measuredChoiceTeamSizes(planned.parts, limits, threads);
    double units = (double)request->K * request->K * request->T;
    *ticket = measuredChoiceBegin(viterbiKindOf(&planned), ways, units, threads, VITERBI_TRIAL_MOST_NANOSECONDS);
    if (ticket->way == 0)
        return planned;
    ViterbiRequest other = *request;
    other.threadLimit = limits[ticket->way];
    return viterbiPlan(&other);
}

void viterbiChosenRan(const MeasuredChoiceTicket *ticket, int completed)
{
    measuredChoiceEnd(ticket, completed);
}

/* What every thread of a run shares. */
typedef struct {
    const ViterbiPlan *plan;
    const double *prior, *transition, *emission;
    double *path, *logProbability;
    unsigned char *base;
    const int32_t *starts;
    int matrixWeights; /* with one matrix: whether its values are all weights */
    ViterbiStepsFunction steps;
} ViterbiRun;

/* Whether the inputs of the steps that ended (or were never taken) hold
 * anything but weights: what a sequence cut short has not read. */
static int restHasNonWeights(const ViterbiSequence *s, int sliceWeights)
{
    int32_t K = s->K;
    int64_t steps = s->length - s->t;
    if (!viterbiWeights(s->emission + (int64_t)K * s->t, (int64_t)K * steps))
        return 1;
    if (s->rows == NULL && steps > 0 && !viterbiWeights(s->transition + (int64_t)K * K * (s->t - 1), (int64_t)K * K * steps))
        return 1;
    return !sliceWeights;
}

/* Sequence n set out in s, on buffers at own, and its first step taken:
 * the prior times the emission, scaled. */
static void startSequence(const ViterbiRun *run, int32_t n, unsigned char *own, ViterbiSequence *sequence)
{
    const ViterbiPlan *p = run->plan;
    int32_t K = p->request.K, paddedK = p->paddedK;
    int32_t start = run->starts[n], length = run->starts[n + 1] - start;
    ViterbiSequence s;
    s.K = K;
    s.paddedK = paddedK;
    s.length = length;
    s.transition = p->request.oneMatrix ? NULL : run->transition + (int64_t)K * K * (start - n);
    s.rows = p->request.oneMatrix ? (const double *)(run->base + p->rowsAt) : NULL;
    s.delta = (double *)own;
    s.next = s.delta + paddedK;
    s.sliceRows = p->request.oneMatrix ? NULL : s.next + paddedK;
    s.emission = run->emission + (int64_t)K * start;
    s.pointers = run->base + p->pointersAt + (int64_t)K * start * p->pointerBytes;
    s.pointerBytes = p->pointerBytes;
    s.scales = run->path + start;
    s.invalid = 0;
    s.ended = K == 0 ? VITERBI_NO_PATH : VITERBI_RUNNING;
    s.t = 1;
    s.top = 0;

    if (K > 0) {
        const double *prior = run->prior + (p->request.priorPerSequence ? (int64_t)K * n : 0);
        s.invalid = !viterbiWeights(prior, K) || !viterbiWeights(s.emission, K);
        double scale = 0.0;
        for (int32_t j = 0; j < K; ++j) {
            s.delta[j] = prior[j] * s.emission[j];
            if (j == 0 || s.delta[j] > scale) {
                scale = s.delta[j];
                s.top = j;
            }
        }
        if (!(scale > 0.0) || !(scale <= 1.7976931348623157e308)) {
            s.ended = scale > 0.0 ? VITERBI_OVERFLOW : VITERBI_NO_PATH;
        } else {
            for (int32_t j = 0; j < K; ++j)
                s.delta[j] = s.delta[j] / scale;
            s.scales[0] = scale;
        }
    }
    for (int32_t j = K; j < paddedK; ++j)
        s.delta[j] = s.next[j] = 0.0;
    if (s.sliceRows != NULL)
        for (int64_t k = 0; k < (int64_t)paddedK * K; ++k)
            s.sliceRows[k] = 0.0;
    *sequence = s;
}

/* The work of one step, as the stop checks count it. */
static int64_t stepWork(int32_t K, int32_t paddedK)
{
    return (int64_t)K * paddedK + 64;
}

/* The answer of sequence n once its steps are taken or ended: its
 * log-probability, and its path read back from the last step's best state. */
static void finishSequence(const ViterbiRun *run, int32_t n, const ViterbiSequence *sequence);

/* Sequence n on one thread: the first step, the others in runs between
 * checks, the answer. Returns 1 when stopped. */
static int decodeSequence(void *context, int32_t n, int32_t part, int32_t parts, StopChecks *checks)
{
    (void)parts;
    ViterbiRun *run = (ViterbiRun *)context;
    const ViterbiPlan *p = run->plan;
    ViterbiSequence s;
    startSequence(run, n, run->base + p->partsAt + part * p->partBytes, &s);
    int32_t length = s.length;

    /* The other steps, in runs of about a check's products. */
    int64_t stepProducts = stepWork(s.K, s.paddedK);
    int64_t perRun = STOP_CHECK_WORK / stepProducts;
    int32_t stepsPerRun = perRun > 1 ? (int32_t)perRun : 1;
    while (s.ended == VITERBI_RUNNING && s.t < length) {
        int32_t end = length - s.t > stepsPerRun ? s.t + stepsPerRun : length;
        int32_t first = s.t;
        run->steps(&s, end);
        if (stopChecksAfter(checks, stepProducts * (s.t - first)))
            return 1;
    }

    finishSequence(run, n, &s);
    return 0;
}

static void finishSequence(const ViterbiRun *run, int32_t n, const ViterbiSequence *sequence)
{
    const ViterbiSequence s = *sequence;
    int32_t K = s.K, length = s.length;
    double *path = run->path + run->starts[n];
    /* A sequence cut short still answers for every value it holds. */
    int sliceWeights = s.rows == NULL || length == 1 || run->matrixWeights;
    int nonWeights = s.invalid || restHasNonWeights(&s, sliceWeights);
    if (nonWeights || s.ended != VITERBI_RUNNING) {
        for (int32_t t = 0; t < length; ++t)
            path[t] = NAN;
        run->logProbability[n] = nonWeights ? NAN : s.ended == VITERBI_OVERFLOW ? INFINITY : -INFINITY;
        return;
    }

    /* The log-probability: +0 plus each step's log of its scale, in step
     * order, the logs taken after the steps (they overlap each other so), then
     * the scales' room holds the path. */
    double logProbability = 0.0;
    for (int32_t t = 0; t < length; ++t)
        logProbability = logProbability + viterbiLog(s.scales[t]);

    /* The last step's best state, then each step's backpointer. */
    int32_t state = s.top;
    path[length - 1] = state + 1;
    for (int32_t t = length - 1; t > 0; --t) {
        state = s.pointerBytes == 1 ? ((const uint8_t *)s.pointers)[(int64_t)K * t + state]
                                     : ((const uint16_t *)s.pointers)[(int64_t)K * t + state];
        path[t - 1] = state + 1;
    }
    run->logProbability[n] = logProbability;
}

int viterbiRun(const ViterbiPlan *plan, const double *prior, const double *transition, const double *emission,
               double *path, double *logProbability, void *work, const InterruptPoll *interrupt)
{
    const ViterbiRequest *q = &plan->request;
    ViterbiRun run;
    run.plan = plan;
    run.prior = prior;
    run.transition = transition;
    run.emission = emission;
    run.path = path;
    run.logProbability = logProbability;
    run.base = (unsigned char *)(((uintptr_t)work + 63) & ~(uintptr_t)63);
    run.steps = viterbiStepsOf(q->variant);

    int32_t *starts = (int32_t *)(run.base + plan->startsAt);
    starts[0] = 0;
    for (int32_t n = 0; n < q->sequences; ++n)
        starts[n + 1] = starts[n] + (q->lengths != NULL ? q->lengths[n] : q->T);
    run.starts = starts;

    /* One matrix for every move: by rows once, its padding columns 0. */
    int32_t K = q->K, paddedK = plan->paddedK;
    run.matrixWeights = 1;
    if (q->oneMatrix) {
        double *rows = (double *)(run.base + plan->rowsAt);
        for (int32_t i = 0; i < K; ++i)
            for (int32_t j = 0; j < paddedK; ++j)
                rows[j + (int64_t)paddedK * i] = j < K ? transition[i + (int64_t)K * j] : 0.0;
        run.matrixWeights = viterbiWeights(transition, (int64_t)K * K);
    }
    return sequenceTeamRun(decodeSequence, &run, q->sequences, plan->parts, interrupt);
}
