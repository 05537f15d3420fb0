/* How a forward-backward call is planned, once: how many threads it is worth
 * and what each does, and where every buffer lies in its workspace. The
 * team (forward_backward_team.c) runs the plan; it plans again only when
 * fewer threads start than were planned. */
#include "forward_backward_kernels.h"

#include "parallel.h"

#include <stddef.h>

/* The most threads that run a call. */
enum { MAX_TEAM = 64 };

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

/* Whole sequences are shared out among threads when each thread gets at
 * least this much work, counted as forwardBackwardStepWork counts it (about
 * a tenth of a millisecond): far more than starting a thread costs. */
enum { SEQUENCE_WORK_PER_PART = 1 << 17 };

/* One matrix for every move is copied by rows, so that the forward pass adds
 * each from-state's terms to the to-states side by side, when there are
 * steps enough to pay for the copy and it takes no more than the allowance.
 * Few states keep their own copies of the loops, which read the matrix as it
 * lies faster than by rows (measured). */
enum { ROWS_COPY_STEPS = 8 };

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
 * gathering buffer with xi summed. */
static int64_t aloneDoubles(const ForwardBackwardPlan *p)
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

OneThreadBuffers forwardBackwardAloneBuffers(const ForwardBackwardPlan *p, double *base, int32_t part)
{
    int64_t column = forwardBackwardWholeLines(p->K);
    double *region = base + p->regionsAt + part * p->aloneDoubles;
    OneThreadBuffers b = {region, region + column, NULL, NULL, NULL, NULL, NULL, NULL};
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
static double resultBytes(const ForwardBackwardPlan *p)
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
    double share = resultBytes(p) / 16.0;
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
    /* Nor with xi summed: the one-thread kernel forms the sums side by side
     * as fast as a team runs the passes apart (measured: 0.64-0.81 times as
     * fast on 15 cores at K = 8, T = 20000); xi for every step is written,
     * and two threads write it faster. */
    if (p->K <= FEW_STATES && wantsXiSum(p))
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
    if (stepEntries < sharedFrom || (backward && p->K < BACKWARD_SHARE_STATES))
        return 1;
    int64_t group = stepEntries / perShare;
    int64_t shares = (p->K + LINE_DOUBLES - 1) / LINE_DOUBLES;
    group = group < shares ? group : shares;
    group = group < FORWARD_BACKWARD_MAX_GROUP ? group : FORWARD_BACKWARD_MAX_GROUP;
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
    int32_t most = !wantsBeta(p) ? FORWARD_BACKWARD_MAX_GROUP : !wantsPosteriors(p) ? 2 * FORWARD_BACKWARD_MAX_GROUP
                                                                                      : MAX_TEAM;
    return roomForParts(p, p->teamDoubles, most);
}

/* The most threads that take whole sequences. */
static int32_t roomForSequenceTeam(const ForwardBackwardPlan *p)
{
    return roomForParts(p, p->aloneDoubles, p->sequences < MAX_TEAM ? p->sequences : MAX_TEAM);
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
    p->pairSumsAt = p->regionsAt = p->rowsCopyAt = p->startsAt = p->doneAt = -1;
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

ForwardBackwardPlan forwardBackwardPlan(const ForwardBackwardRequest *request)
{
    ForwardBackwardPlan p;
    p.K = request->K;
    p.T = request->T;
    p.sliceStride = request->layout == TRANSITION_FIXED ? 0 : (int64_t)request->K * request->K;
    p.wanted = request->wanted;
    p.sequences = request->lengths && request->sequences > 1 ? request->sequences : 1;
    p.lengths = p.sequences > 1 ? request->lengths : NULL;
    p.priorPerSequence = p.sequences > 1 && request->priorPerSequence;
    p.variant = vectorVariantChosen();
    layOutWork(&p);
    p.team = planTeam(&p, request->threadLimit);
    return p;
}

int64_t forwardBackwardWorkDoubles(const ForwardBackwardPlan *plan)
{
    return plan->workDoubles;
}
