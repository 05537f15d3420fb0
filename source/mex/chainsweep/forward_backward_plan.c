/* How a forward-backward call is planned, once: how it runs, how many
 * threads it is worth and what each does, the runs of steps between their
 * checks and meetings, and where every buffer lies in its workspace. The
 * run (forward_backward_run.c and the teams) executes the plan; the step
 * team shapes itself again only when fewer threads start than were planned. */
#include "forward_backward_layout.h"
#include "forward_backward_tuning.h"

#include "parallel.h"
#include "stop_checks.h"

#include <stddef.h>
#include <stdio.h>

static int wantsBeta(const ForwardBackwardPlan *p)
{
    return (p->wanted & WANT_BETA) != 0;
}

static int wantsXi(const ForwardBackwardPlan *p)
{
    return (p->wanted & WANT_XI) != 0;
}

static int wantsPosteriors(const ForwardBackwardPlan *p)
{
    return (p->wanted & (WANT_GAMMA | WANT_XI)) != 0;
}

static int wantsXiSum(const ForwardBackwardPlan *p)
{
    return wantsXi(p) && (p->wanted & WANT_XI_SUM) != 0;
}

/* The moves of all sequences: T - N. */
static int64_t movesOf(const ForwardBackwardPlan *p)
{
    return (int64_t)p->T - p->sequences;
}

int64_t forwardBackwardWholeLines(int64_t doubles)
{
    return (doubles + LINE_DOUBLES - 1) / LINE_DOUBLES * LINE_DOUBLES;
}

double *forwardBackwardWorkBase(double *work)
{
    uintptr_t misalignment = ((uintptr_t)work / sizeof(double)) % LINE_DOUBLES;
    return work + (misalignment ? LINE_DOUBLES - misalignment : 0);
}

int64_t forwardBackwardStepWork(int32_t K)
{
    return (int64_t)K * K + 64;
}

/* A thread that runs a whole sequence alone: u and the previous column of
 * alpha; v and w with beta; the two K x K buffers of the pipelined pairwise
 * pass with xi for each step and more than a few states; the chains'
 * gathering buffer with xi summed. Each a whole number of lines. */
static int64_t columnsDoubles(const ForwardBackwardPlan *p)
{
    int64_t column = forwardBackwardWholeLines(p->K);
    if (!wantsBeta(p))
        return 2 * column;
    if (wantsXiSum(p))
        return 4 * column + forwardBackwardWholeLines(chainGatherDoubles(p->K));
    if (wantsXi(p) && p->K > FEW_STATES)
        return 4 * column + forwardBackwardWholeLines(2 * (int64_t)p->K * p->K);
    return 4 * column;
}

/* With lanes, their block of steps after the columns. */
static int64_t aloneDoubles(const ForwardBackwardPlan *p)
{
    return columnsDoubles(p) + (p->laneCount > 0 ? LANE_BLOCK_DOUBLES : 0);
}

OneThreadBuffers forwardBackwardAloneBuffers(const ForwardBackwardPlan *p, double *base, int32_t part)
{
    int64_t column = forwardBackwardWholeLines(p->K);
    double *region = base + p->regionsAt + part * p->aloneDoubles;
    OneThreadBuffers b = {region, region + column, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    if (p->laneCount > 0)
        b.laneBlock = region + columnsDoubles(p);
    if (wantsBeta(p)) {
        b.v = region + 2 * column;
        b.w = region + 3 * column;
        if (wantsXiSum(p)) {
            b.pairSums = base + p->pairSumsAt;
            b.gather = region + 4 * column;
        } else if (wantsXi(p) && p->K > FEW_STATES) {
            b.evenPairs = region + 4 * column;
            b.oddPairs = b.evenPairs + (int64_t)p->K * p->K;
        }
    }
    return b;
}

/* A thread in the team of one sequence: two K-long columns (u and the
 * previous column of alpha, or v and w, for a pass on one thread; its copy
 * of the previous column of alpha, or its w, in a group), and with xi its
 * chains' gathering buffer. */
static int64_t teamDoubles(const ForwardBackwardPlan *p)
{
    return 2 * forwardBackwardWholeLines(p->K) + (wantsXi(p) ? forwardBackwardWholeLines(chainGatherDoubles(p->K)) : 0);
}

double *forwardBackwardTeamColumn(const ForwardBackwardPlan *p, double *base, int32_t part, int32_t column)
{
    return base + p->regionsAt + part * p->teamDoubles + column * forwardBackwardWholeLines(p->K);
}

double *forwardBackwardTeamGather(const ForwardBackwardPlan *p, double *base, int32_t part)
{
    return forwardBackwardTeamColumn(p, base, part, 2);
}

/* The bytes of the results a call writes. */
static double writtenResultBytes(const ForwardBackwardPlan *p)
{
    double K = p->K, T = p->T, values = K * T + T;
    if (wantsBeta(p))
        values += K * T + T;
    if (p->wanted & WANT_GAMMA)
        values += K * T;
    if (wantsXi(p))
        values += wantsXiSum(p) ? K * K : K * K * (double)movesOf(p);
    return values * sizeof(double);
}

/* What the workspace may take beyond one thread's own buffers, for the
 * team's room and for the copy by rows each: a sixteenth of the results, or
 * 4 MiB, whichever is more. */
static double allowanceDoubles(const ForwardBackwardPlan *p)
{
    double share = writtenResultBytes(p) / 16.0;
    return (share > (double)(4 << 20) ? share : (double)(4 << 20)) / sizeof(double);
}

static int64_t entriesPerPart(const ForwardBackwardPlan *p)
{
    if (wantsXi(p))
        return XI_ENTRIES_PER_PART;
    int64_t factor = p->sliceStride == 0 ? CACHED_PASSES_FACTOR : 1;
    return factor * (wantsBeta(p) ? PASSES_ENTRIES_PER_PART : FORWARD_ENTRIES_PER_PART);
}

/* Whether one sequence is large enough for a team at all, whatever the
 * thread count. The forward pass alone has a team only when its steps are
 * shared, and few states only with xi. */
static int mayShareSteps(const ForwardBackwardPlan *p)
{
    int64_t stepEntries = (int64_t)p->K * p->K;
    if (!wantsBeta(p) && stepEntries < FORWARD_ALONE_SHARED_STEP_ENTRIES)
        return 0;
    /* With few states one thread runs both passes interleaved as fast as two
     * run them apart, and the per-step posteriors are little work beside. */
    if (p->K <= FEW_STATES && !wantsXi(p))
        return 0;
    return p->K > 0 && p->T >= 3 && stepEntries * (p->T - 1) >= 2 * entriesPerPart(p);
}

/* How many threads of a group a pass's steps are worth, of at most most. */
static int32_t groupFor(const ForwardBackwardPlan *p, int backward, int32_t most)
{
    int64_t stepEntries = (int64_t)p->K * p->K;
    int cached = p->sliceStride == 0, alone = !wantsBeta(p);
    int64_t sharedFrom = cached ? SHARED_STEP_ENTRIES_CACHED
                                : alone ? FORWARD_ALONE_SHARED_STEP_ENTRIES : SHARED_STEP_ENTRIES_READ;
    int64_t perShare = cached ? ENTRIES_PER_SHARE_CACHED : alone ? FORWARD_ALONE_ENTRIES_PER_SHARE : ENTRIES_PER_SHARE_READ;
    if (p->passesUngrouped || stepEntries < sharedFrom || (backward && p->K < BACKWARD_SHARE_STATES))
        return 1;
    int64_t group = stepEntries / perShare;
    int64_t shares = (p->K + LINE_DOUBLES - 1) / LINE_DOUBLES;
    group = group < shares ? group : shares;
    group = group < FORWARD_BACKWARD_MAX_PASS_GROUP ? group : FORWARD_BACKWARD_MAX_PASS_GROUP;
    group = group < most ? group : most;
    return group > 1 ? (int32_t)group : 1;
}

/* The most threads the workspace has room for, each with a region of
 * regionDoubles: as many as the call could use (most), where their regions
 * take no more than one thread's buffers and the allowance beyond them. */
static int32_t roomForParts(const ForwardBackwardPlan *p, int64_t regionDoubles, int32_t most)
{
    double room = (double)p->aloneDoubles + allowanceDoubles(p);
    double parts = room / (double)regionDoubles;
    return parts < most ? (parts > 1 ? (int32_t)parts : 1) : most;
}

/* The most threads the team of one sequence may hold. */
static int32_t roomForStepTeam(const ForwardBackwardPlan *p)
{
    int32_t most = !wantsBeta(p) ? FORWARD_BACKWARD_MAX_PASS_GROUP : !wantsPosteriors(p) ? 2 * FORWARD_BACKWARD_MAX_PASS_GROUP
                                                                                      : FORWARD_BACKWARD_MAX_TEAM;
    return roomForParts(p, p->teamDoubles, most);
}

/* The most threads that take whole sequences. */
static int32_t roomForSequenceTeam(const ForwardBackwardPlan *p)
{
    return roomForParts(p, p->aloneDoubles, p->sequences < FORWARD_BACKWARD_MAX_TEAM ? p->sequences : FORWARD_BACKWARD_MAX_TEAM);
}

/* The threads one sequence runs on and the groups of its passes, for up to
 * threads threads, as many as the call is worth. The forward pass alone takes the team as its group; both
 * passes take up to half each; with the posteriors to take as well, a
 * quarter. */
ForwardBackwardTeamShape forwardBackwardTeamShape(const ForwardBackwardPlan *p, int32_t threads)
{
    ForwardBackwardTeamShape shape = {1, 1, 0};
    if (p->sequences > 1) {
        shape.parts = threads < 1 ? 1 : threads;
        return shape;
    }
    if (threads < 2 || !mayShareSteps(p))
        return shape;
    int32_t room = roomForStepTeam(p);
    int32_t parts = threads < room ? threads : room;
    if (!wantsBeta(p)) {
        shape.forwardParts = shape.parts = groupFor(p, 0, parts);
        return shape;
    }
    if (parts < 2)
        return shape;
    int32_t share = wantsPosteriors(p) ? parts / 4 : parts / 2;
    shape.forwardParts = groupFor(p, 0, share);
    shape.backwardParts = groupFor(p, 1, share);
    shape.parts = shape.forwardParts + shape.backwardParts;
    /* The others take the posteriors, no more of them than there are steps. */
    if (wantsPosteriors(p)) {
        int64_t most = shape.parts + (int64_t)p->T - 1;
        shape.parts = parts < most ? parts : (int32_t)most;
        if (p->K <= FEW_STATES && shape.parts > FEW_STATES_PARTS)
            shape.parts = FEW_STATES_PARTS;
    }
    return shape;
}

/* The threads a call is worth, found in the environment only when it is
 * worth two: small calls do not pay for the system call that finds the cores. */
static ForwardBackwardTeamShape planTeam(const ForwardBackwardPlan *p, int32_t threadLimit)
{
    ForwardBackwardTeamShape alone = {1, 1, 0};
    if (p->K <= 0)
        return alone;
    if (p->sequences > 1) {
        int64_t work = forwardBackwardStepWork(p->K) * p->T * (wantsBeta(p) ? 2 : 1);
        int32_t parts = parallelPartsFor(threadLimit, work, SEQUENCE_WORK_PER_PART);
        int32_t room = roomForSequenceTeam(p);
        return forwardBackwardTeamShape(p, parts < room ? parts : room);
    }
    if (!mayShareSteps(p))
        return alone;
    return forwardBackwardTeamShape(p, parallelPartsFor(threadLimit, (int64_t)p->K * p->K * (p->T - 1),
                                                        entriesPerPart(p)));
}

/* The copy by rows of one matrix for every move, or 0 for none. */
static int64_t rowsCopyDoubles(const ForwardBackwardPlan *p)
{
    double doubles = (double)p->K * p->K;
    if (p->sliceStride != 0 || p->K <= FEW_STATES || movesOf(p) + 1 < ROWS_COPY_STEPS || doubles > allowanceDoubles(p))
        return 0;
    return forwardBackwardWholeLines((int64_t)p->K * p->K);
}

/* The workspace: a line's room to start on a whole line (the host's block is
 * aligned to doubles, not lines), the steps' sums, the threads' regions (as
 * many as there is room for, whatever the thread count), the copy by rows,
 * the sequences' first columns and, with xi summed, their flags. */
static void layOutWork(ForwardBackwardPlan *p)
{
    p->pairSumsAt = p->regionsAt = p->rowsCopyAt = p->startsAt = p->doneAt = p->batchesAt = -1;
    p->aloneDoubles = p->teamDoubles = p->workDoubles = 0;
    if (p->K <= 0)
        return;
    int64_t at = 0;
    if (wantsXiSum(p)) {
        p->pairSumsAt = at;
        at += forwardBackwardWholeLines(movesOf(p));
    }
    p->regionsAt = at;
    p->aloneDoubles = aloneDoubles(p);
    p->teamDoubles = teamDoubles(p);
    int64_t regions = p->aloneDoubles;
    if (p->sequences > 1) {
        regions = roomForSequenceTeam(p) * p->aloneDoubles;
    } else if (mayShareSteps(p)) {
        int64_t team = roomForStepTeam(p) * p->teamDoubles;
        regions = team > regions ? team : regions;
    }
    at += regions;
    int64_t rows = rowsCopyDoubles(p);
    if (rows > 0) {
        p->rowsCopyAt = at;
        at += rows;
    }
    if (p->laneCount > 0) {
        p->batchesAt = at;
        at += forwardBackwardWholeLines((int64_t)p->sequences + 1);
    }
    if (p->sequences > 1) {
        p->startsAt = at;
        at += forwardBackwardWholeLines((int64_t)p->sequences + 1);
        if (wantsXiSum(p)) {
            p->doneAt = at;
            at += forwardBackwardWholeLines(((int64_t)p->sequences + 1) / 2);
        }
    }
    p->workDoubles = LINE_DOUBLES + at;
}

/* Steps of a pass between polls of the interrupt: a check's work. */
static int32_t stepsPerCheck(int32_t K)
{
    int64_t steps = STOP_CHECK_WORK / forwardBackwardStepWork(K);
    return steps > 1 ? (int32_t)steps : 1;
}

/* Each sequence on one thread: the branches of its run and its runs of steps. */
static ForwardBackwardAloneRun planAloneRun(const ForwardBackwardPlan *p)
{
    int fewStates = p->K <= FEW_STATES, beta = wantsBeta(p);
    int xiSteps = wantsXi(p) && !wantsXiSum(p);
    ForwardBackwardAloneRun alone;
    alone.interleaved = beta && (fewStates || (p->K <= INTERLEAVED_STATES && !xiSteps));
    alone.backward = beta && !alone.interleaved;
    alone.pipelinedXi = alone.backward && xiSteps;
    alone.pairSums = beta && wantsXiSum(p);
    alone.fewStatesXi = beta && xiSteps && fewStates;
    alone.gamma = beta && (p->wanted & WANT_GAMMA) != 0;
    alone.checkSteps = stepsPerCheck(p->K);
    /* Whole blocks of the steps whose sums are formed side by side. */
    alone.pairSteps = (alone.checkSteps + FIXED_MATRIX_STEPS - 1) / FIXED_MATRIX_STEPS * FIXED_MATRIX_STEPS;
    return alone;
}

/* The steps of a ticket's run: about ENTRIES_PER_TICKET transition entries,
 * and at least the steps whose sums of products are formed side by side, in
 * whole blocks of them (FIXED_MATRIX_STEPS with one matrix), so that no run
 * pays for lanes it drops. */
static int32_t stepsPerTicket(const ForwardBackwardPlan *p)
{
    int sideBySide = p->sliceStride == 0 && wantsXi(p) && (wantsXiSum(p) || p->K > FEW_STATES);
    int64_t together = sideBySide ? FIXED_MATRIX_STEPS : CHAIN_STEPS;
    int64_t steps = ENTRIES_PER_TICKET / ((int64_t)p->K * p->K + 1) + 1;
    steps = (steps + together - 1) / together * together;
    return steps < p->T ? (int32_t)steps : p->T;
}

/* A pass on one thread publishes its progress every so many steps. */
static int32_t stepsPerAlonePublish(int32_t K)
{
    int64_t steps = ENTRIES_PER_ALONE_PUBLISH / ((int64_t)K * K);
    return steps > 1 ? (int32_t)steps : 1;
}

/* The shares of xi's summed entries in a sequence team. */
static int32_t summedSharesFor(const ForwardBackwardPlan *p)
{
    int64_t shares = (int64_t)p->K * p->K / SUMMED_ENTRIES_PER_SHARE;
    return shares < 1 ? 1 : shares > SUMMED_SHARES ? SUMMED_SHARES : (int32_t)shares;
}

/* Lanes for many sequences with few states: one matrix for every move, or
 * a slice for each with fewer states still (where that pays); xi for each step with more than a few states has its own pipeline with the
 * backward pass, and stays with it. As many lanes as the variant's widest
 * vector holds. */
static int32_t laneCountFor(const ForwardBackwardPlan *p)
{
    if (p->sequences < 2 || p->K < 1 || p->K > LANE_STATES || p->K > LANE_MOST_STATES)
        return 0;
    if (p->sliceStride != 0 && (p->K > LANE_SLICE_STATES || p->K > LANE_SLICE_PAYS_STATES))
        return 0;
    if (wantsXi(p) && !wantsXiSum(p) && p->K > FEW_STATES)
        return 0;
    return forwardBackwardKernelsOf(p->variant)->sequenceLanes;
}

/* The steps of a batch: fewer in a team, so that each thread gets a few. */
static int32_t laneBatchStepsFor(const ForwardBackwardPlan *p)
{
    int64_t steps = LANE_BATCH_STEPS;
    if (p->team.parts > 1) {
        int64_t share = (int64_t)p->T / ((int64_t)p->team.parts * LANE_TEAM_BATCHES_PER_PART);
        steps = share < steps ? share : steps;
    }
    return steps > 1 ? (int32_t)steps : 1;
}

static ForwardBackwardStrategy strategyOf(const ForwardBackwardPlan *p)
{
    if (p->K <= 0)
        return FORWARD_BACKWARD_NO_STATES;
    if (p->team.parts < 2)
        return FORWARD_BACKWARD_ONE_THREAD;
    return p->sequences > 1 ? FORWARD_BACKWARD_SEQUENCE_TEAM : FORWARD_BACKWARD_STEP_TEAM;
}

ForwardBackwardPlan forwardBackwardPlan(const ForwardBackwardRequest *request)
{
    ForwardBackwardPlan p;
    p.K = request->K;
    p.T = request->T;
    p.sliceStride = request->layout == TRANSITION_FIXED ? 0 : (int64_t)request->K * request->K;
    p.wanted = request->wanted;
    p.summedXi = wantsXiSum(&p);
    p.sequences = request->lengths && request->sequences > 1 ? request->sequences : 1;
    p.lengths = p.sequences > 1 ? request->lengths : NULL;
    p.priorPerSequence = p.sequences > 1 && request->priorPerSequence;
    p.variant = request->variant;
    p.passesUngrouped = request->passesUngrouped != 0;
    p.laneCount = laneCountFor(&p);
    layOutWork(&p);
    p.team = planTeam(&p, request->threadLimit);
    p.strategy = strategyOf(&p);
    p.alone = planAloneRun(&p);
    p.ticketSteps = p.K > 0 ? stepsPerTicket(&p) : 1;
    p.finalEvery = TICKETS_PER_PUBLISH * p.ticketSteps;
    p.alonePublishSteps = p.K > 0 ? stepsPerAlonePublish(p.K) : 1;
    p.summedShares = summedSharesFor(&p);
    p.laneBatchSteps = p.laneCount > 0 ? laneBatchStepsFor(&p) : 0;
    p.laneTeam = p.laneCount > 0 && p.team.parts > 1 &&
                 (int64_t)p.sequences >= (int64_t)p.team.parts * p.laneCount * LANE_TEAM_ROUNDS_PER_PART;
    p.laneLongest = LANE_LONGEST_STEPS;
    return p;
}

int64_t forwardBackwardWorkDoubles(const ForwardBackwardPlan *plan)
{
    return plan->workDoubles;
}

int forwardBackwardPlanText(const ForwardBackwardPlan *p, char *text, size_t size)
{
    static const char *const strategies[FORWARD_BACKWARD_STRATEGIES] = {"no-states", "one-thread", "step-team",
                                                                        "sequence-team"};
    const ForwardBackwardAloneRun *a = &p->alone;
    return snprintf(text, size,
                    "strategy=%s parts=%d forward=%d backward=%d variant=%s K=%d T=%d sequences=%d "
                    "alone=%s%s%s%s%s%s check-steps=%d pair-steps=%d ticket-steps=%d final-every=%d "
                    "alone-publish-steps=%d summed-shares=%d lanes=%d lane-batch-steps=%d lane-team=%d passes-ungrouped=%d "
                    "work-doubles=%lld",
                    strategies[p->strategy], (int)p->team.parts, (int)p->team.forwardParts,
                    (int)p->team.backwardParts, vectorVariantName(p->variant), (int)p->K, (int)p->T,
                    (int)p->sequences,
                    a->interleaved ? "interleaved" : "forward", a->backward ? ",backward" : "",
                    a->pipelinedXi ? ",pipelined-xi" : "", a->pairSums ? ",pair-sums" : "",
                    a->fewStatesXi ? ",few-states-xi" : "", a->gamma ? ",gamma" : "", (int)a->checkSteps,
                    (int)a->pairSteps, (int)p->ticketSteps, (int)p->finalEvery, (int)p->alonePublishSteps,
                    (int)p->summedShares, (int)p->laneCount, (int)p->laneBatchSteps, p->laneTeam, p->passesUngrouped,
                    (long long)p->workDoubles);
}
