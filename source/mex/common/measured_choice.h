/* Choosing how a call runs by timing the ways it may run, on the calls
 * themselves, as FFTW's planner times its plans: on one thread, in a team,
 * with a pass shared or not. Which way pays depends on what a cost model
 * cannot know: the cores' speed and the pool's wake-up on this machine, the
 * memory's bandwidth beside the other threads, and another process that
 * takes one of the cores now and then. So every way of a kind of call is
 * timed on its first calls, the fastest runs from then on, and each call of
 * it is timed too: a way that slows (a core taken) gives way at once, and
 * the others are timed again now and then, each for at most about a 64th
 * part of the time the calls take. Every way gives the same bits, so the choice
 * changes no result.
 *
 * Knows nothing of the host. Global state: the records of the kinds of call
 * made, for the life of the process (a forked child keeps its parent's). */
#ifndef TILESWEEP_MEASURED_CHOICE_H
#define TILESWEEP_MEASURED_CHOICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEASURED_CHOICE_MOST_WAYS = 5,
    /* Each way is timed this many times before the fastest is chosen: the
     * first call of a team may start the pool's workers. */
    MEASURED_CHOICE_WARM_UP = 2,
    /* A way other than the fastest is timed again once the calls of the kind
     * have spent this many times its estimated time since it was last timed:
     * each costs at most a sixty-fourth part more (a look is two calls). */
    MEASURED_CHOICE_LOOK_AGAIN = 128
};

/* What is known of one kind of call, for each way: its cost in nanoseconds
 * a unit of work as last estimated, and the least it ever took (0 where it
 * was never timed), how often it was timed (up to the warm-up's count), and
 * the nanoseconds the kind's calls spent in other ways since it was last
 * timed. */
typedef struct {
    double perUnit[MEASURED_CHOICE_MOST_WAYS], leastPerUnit[MEASURED_CHOICE_MOST_WAYS];
    int32_t timings[MEASURED_CHOICE_MOST_WAYS];
    double sinceTimed[MEASURED_CHOICE_MOST_WAYS];
    /* The way of the last call timed, and how many calls in a row took it. */
    int32_t lastWay, lastRun;
} MeasuredChoiceRecord;

/* The way to run a call of units of work, of ways (way 0 the default, run
 * first), way w on threads[w] threads: first each way in turn until it is
 * warm, unless its trial may cost both more than trialMostNs nanoseconds
 * beyond the fastest way's estimate and more than that estimate again; then the fastest, but for a way whose turn to
 * be timed again has come. A way never timed is taken to be at most as many
 * times slower than a way timed as it has fewer threads: so a team's halves
 * are tried before the calling thread alone, which each bounds. */
int32_t measuredChoicePick(const MeasuredChoiceRecord *record, int32_t ways, double units, const double *threads,
                           double trialMostNs);

/* What a call run the way way took: nanoseconds for units of work. A time
 * below the estimate replaces it; one above it moves the estimate halfway,
 * so that one slow call (the thread descheduled) does not condemn a way,
 * while a way that has slowed for good gives way after a call or two. The
 * first call after a call of another way finds the caches as that way left
 * them (a team's results in its threads' caches, say): its time may lower
 * the estimate, never raise it. So a way is looked at again for two calls
 * in a row. */
void measuredChoiceTimed(MeasuredChoiceRecord *record, int32_t ways, int32_t way, double nanoseconds, double units);

/* The timed way of the least estimate; 0 where none is timed. */
int32_t measuredChoiceFastest(const MeasuredChoiceRecord *record, int32_t ways);

/* One call's choice, from measuredChoiceBegin to measuredChoiceEnd. */
typedef struct {
    uint64_t kind;
    int32_t ways, way;
    double units;
    int64_t startNs;
} MeasuredChoiceTicket;

/* Picks the way of a call of the kind kind (a hash of what makes its calls
 * alike; any value), as measuredChoicePick does from the kind's record, and
 * starts its clock. ways of 1 or less: way 0, and nothing is recorded. */
MeasuredChoiceTicket measuredChoiceBegin(uint64_t kind, int32_t ways, double units, const double *threads,
                                         double trialMostNs);

/* Records the call's time, if it ran to its end (a call stopped early says
 * nothing of its way's speed). */
void measuredChoiceEnd(const MeasuredChoiceTicket *ticket, int completed);

/* Forgets every kind of call (for tests). */
void measuredChoiceForget(void);

/* The ways a team of parts threads may be tried, in the order to try them:
 * the team itself (limits[0] = 0: as planned), half and a quarter of it (a
 * smaller team often gains more, its threads nearer each other's caches and
 * waiting less at each meeting), then the calling thread alone (limit 1).
 * limits[w] is the thread limit of way w, threads[w] its threads. Returns
 * how many: at most MEASURED_CHOICE_MOST_WAYS - 1, leaving a way to spare. */
int32_t measuredChoiceTeamSizes(int32_t parts, int32_t limits[MEASURED_CHOICE_MOST_WAYS],
                                double threads[MEASURED_CHOICE_MOST_WAYS]);

/* Mixes value into a kind's hash. */
uint64_t measuredChoiceMix(uint64_t kind, uint64_t value);
/* The place of n's highest bit set: sizes within a factor of two of each
 * other share it, so that calls of such sizes are of one kind. */
uint64_t measuredChoiceSizeClass(int64_t n);

/* A monotonic clock in nanoseconds, from an arbitrary start. */
int64_t measuredChoiceNanoseconds(void);

#ifdef __cplusplus
}
#endif

#endif
