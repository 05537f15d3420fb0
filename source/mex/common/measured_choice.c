/* The ways a call may run, chosen by their times (measured_choice.h). */
#include "measured_choice.h"

#include "parallel_system.h"

#include <stdatomic.h>
#include <string.h>

int32_t measuredChoiceFastest(const MeasuredChoiceRecord *r, int32_t ways)
{
    int32_t fastest = 0;
    double least = 0.0;
    for (int32_t w = 0; w < ways; ++w)
        if (r->timings[w] > 0 && (least == 0.0 || r->perUnit[w] < least)) {
            least = r->perUnit[w];
            fastest = w;
        }
    return fastest;
}

/* The most a unit of way w may take: as many times what a timed way took at
 * least as w has fewer threads (once, where it has as many or more). */
static double worstPerUnit(const MeasuredChoiceRecord *r, int32_t ways, int32_t w, const double *threads)
{
    double worst = 0.0;
    for (int32_t v = 0; v < ways; ++v) {
        if (r->timings[v] == 0)
            continue;
        double slower = threads[v] > threads[w] ? threads[v] / threads[w] : 1.0;
        double bound = slower * r->leastPerUnit[v];
        if (worst == 0.0 || bound < worst)
            worst = bound;
    }
    return worst;
}

int32_t measuredChoicePick(const MeasuredChoiceRecord *r, int32_t ways, double units, const double *threads,
                           double trialMostNs)
{
    if (ways <= 1 || r->timings[0] == 0)
        return 0;
    int32_t fastest = measuredChoiceFastest(r, ways);
    double fastestNs = r->perUnit[fastest] * units;
    for (int32_t w = 0; w < ways; ++w) {
        if (r->timings[w] >= MEASURED_CHOICE_WARM_UP)
            continue;
        double worstNs = (r->timings[w] > 0 ? r->perUnit[w] : worstPerUnit(r, ways, w, threads)) * units;
        if (worstNs - fastestNs <= trialMostNs || worstNs <= 2.0 * fastestNs)
            return w;
    }
    /* A look's second call. */
    if (r->lastWay != fastest && r->lastRun == 1 && r->lastWay < ways)
        return r->lastWay;
    /* Of the ways whose turn has come, the one of the least estimate. */
    int32_t look = fastest;
    for (int32_t w = 0; w < ways; ++w)
        if (w != fastest && r->timings[w] > 0 &&
            r->sinceTimed[w] >= MEASURED_CHOICE_LOOK_AGAIN * r->perUnit[w] * units &&
            (look == fastest || r->perUnit[w] < r->perUnit[look]))
            look = w;
    return look;
}

void measuredChoiceTimed(MeasuredChoiceRecord *r, int32_t ways, int32_t way, double nanoseconds, double units)
{
    if (way < 0 || way >= ways || !(units > 0.0))
        return;
    double perUnit = nanoseconds / units;
    if (!(perUnit > 0.0))
        perUnit = 1e-9; /* a clock too coarse for the call: it took next to nothing */
    int followsAnother = r->timings[way] > 0 && way != r->lastWay;
    if (r->timings[way] == 0 || perUnit < r->perUnit[way])
        r->perUnit[way] = perUnit;
    else if (!followsAnother)
        r->perUnit[way] = 0.5 * (r->perUnit[way] + perUnit);
    r->lastRun = followsAnother || r->timings[way] == 0 ? 1 : r->lastRun + 1;
    r->lastWay = way;
    if (r->timings[way] == 0 || perUnit < r->leastPerUnit[way])
        r->leastPerUnit[way] = perUnit;
    if (r->timings[way] < MEASURED_CHOICE_WARM_UP)
        ++r->timings[way];
    for (int32_t w = 0; w < ways; ++w)
        r->sinceTimed[w] = w == way ? 0.0 : r->sinceTimed[w] + nanoseconds;
}

/* ---- The records of the process ---- */

/* One record for each of up to KINDS kinds of call, found by its hash; a
 * kind that lands on another's slot takes it over and starts afresh. The
 * records are read and written under a lock held for well under a
 * microsecond, by any thread that calls a plug-in. A thread that cannot
 * take it within LOCK_TRIES tries goes without: its call runs the default
 * way and its time is not kept. So no call ever waits long, not even in a
 * child forked while another thread of the parent held the lock. */
enum { KINDS = 128, LOCK_TRIES = 4096 };

typedef struct {
    uint64_t kind;
    int taken;
    MeasuredChoiceRecord record;
} KindSlot;

static KindSlot kindSlots[KINDS];
static atomic_flag kindsLock = ATOMIC_FLAG_INIT;

static int lockKinds(void)
{
    for (int32_t tries = 0; tries < LOCK_TRIES; ++tries)
        if (!atomic_flag_test_and_set_explicit(&kindsLock, memory_order_acquire))
            return 1;
    return 0;
}

static void unlockKinds(void)
{
    atomic_flag_clear_explicit(&kindsLock, memory_order_release);
}

/* The kind's record, the lock held; taken over when another kind has it. */
static MeasuredChoiceRecord *recordOf(uint64_t kind)
{
    KindSlot *slot = &kindSlots[kind % KINDS];
    if (!slot->taken || slot->kind != kind) {
        memset(slot, 0, sizeof *slot);
        slot->kind = kind;
        slot->taken = 1;
    }
    return &slot->record;
}

MeasuredChoiceTicket measuredChoiceBegin(uint64_t kind, int32_t ways, double units, const double *threads,
                                         double trialMostNs)
{
    MeasuredChoiceTicket ticket = {kind, ways, 0, units, 0};
    if (ways > MEASURED_CHOICE_MOST_WAYS)
        ticket.ways = ways = MEASURED_CHOICE_MOST_WAYS;
    if (ways > 1) {
        if (lockKinds()) {
            ticket.way = measuredChoicePick(recordOf(kind), ways, units, threads, trialMostNs);
            unlockKinds();
        } else {
            ticket.ways = 1;
        }
    }
    ticket.startNs = measuredChoiceNanoseconds();
    return ticket;
}

void measuredChoiceEnd(const MeasuredChoiceTicket *ticket, int completed)
{
    if (ticket->ways <= 1 || !completed)
        return;
    double nanoseconds = (double)(measuredChoiceNanoseconds() - ticket->startNs);
    if (!lockKinds())
        return;
    measuredChoiceTimed(recordOf(ticket->kind), ticket->ways, ticket->way, nanoseconds, ticket->units);
    unlockKinds();
}

void measuredChoiceForget(void)
{
    while (!lockKinds())
        ;
    memset(kindSlots, 0, sizeof kindSlots);
    unlockKinds();
}

uint64_t measuredChoiceMix(uint64_t kind, uint64_t value)
{
    /* splitmix64's finaliser over the running hash and the value. */
    uint64_t z = kind ^ (value + 0x9e3779b97f4a7c15ull + (kind << 6) + (kind >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int32_t measuredChoiceTeamSizes(int32_t parts, int32_t limits[MEASURED_CHOICE_MOST_WAYS],
                                double threads[MEASURED_CHOICE_MOST_WAYS])
{
    int32_t ways = 0;
    limits[ways] = 0;
    threads[ways++] = parts;
    for (int32_t fewer = parts / 2; fewer >= 2 && fewer >= parts / 4; fewer /= 2) {
        limits[ways] = fewer;
        threads[ways++] = fewer;
    }
    limits[ways] = 1;
    threads[ways++] = 1;
    return ways;
}

uint64_t measuredChoiceSizeClass(int64_t n)
{
    uint64_t bits = 0;
    for (; n > 1; n >>= 1)
        ++bits;
    return bits;
}

int64_t measuredChoiceNanoseconds(void)
{
    return (int64_t)parallelSystemNanoseconds();
}
