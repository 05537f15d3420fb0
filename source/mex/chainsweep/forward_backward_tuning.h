/* The numbers the plan decides by: the most threads of each kind, how many
 * threads a call is worth, how they share its work, and how often they tell
 * each other how far they are. None changes a result: every sum keeps its
 * order whatever they are. Each says what set it; where no measurement was
 * kept, it says so. Private to the plan (forward_backward_plan.c); the teams
 * read the limits alone, for the size of their tables. */
#ifndef TILESWEEP_FORWARD_BACKWARD_TUNING_H
#define TILESWEEP_FORWARD_BACKWARD_TUNING_H

#include "parallel.h"

/* ---- Thread limits ---- */

/* The most threads that run one call (parallelRun's own limit is
 * PARALLEL_MAX_THREADS, for any team): the step team's posteriors gain
 * nothing beyond, and a sequence team's threads each hold a region of the
 * workspace (no measurement kept). */
enum { FORWARD_BACKWARD_MAX_TEAM = 64 };
/* The most threads that share one pass of one sequence, a share of at least
 * a line of states each (no measurement kept). */
enum { FORWARD_BACKWARD_MAX_PASS_GROUP = 8 };

_Static_assert(FORWARD_BACKWARD_MAX_TEAM <= PARALLEL_MAX_THREADS, "a call's team is one team of parallelRun");
_Static_assert(2 * FORWARD_BACKWARD_MAX_PASS_GROUP <= FORWARD_BACKWARD_MAX_TEAM, "both passes' groups fit in a team");

/* ---- When a team pays ---- */

/* A team is tried, against the calling thread alone, from this many
 * transition entries per thread (512 KiB) when it forms xi, whose quotients
 * and sums are most of the work; the forward pass alone from twice as many,
 * both passes with no more than gamma from four times. The calls of a kind
 * then run the way their times say is faster (forward_backward_choice.c), so
 * these are only where a team might pay on some machine: about 50 us of a
 * thread's work, ten times the wake-up of a pool of 8 (measured in tools/bench
 * pool: 3-5 us). The fixed rule they replace began at eight times as many
 * entries (measured when the teams came in, when a team cost a thread start
 * of tens of microseconds). */
enum { XI_ENTRIES_PER_PART = 1 << 16, FORWARD_ENTRIES_PER_PART = 1 << 17, PASSES_ENTRIES_PER_PART = 1 << 18 };
/* A way of running a call whose trial may cost more than this beyond the
 * fastest way known (20 ms) is not tried: a call that long that the plan
 * gives a team runs on it, as it did before the ways were timed. */
#define TRIAL_MOST_NANOSECONDS 2e7
/* The passes over one matrix for every move, read from the cache (and by
 * the forward pass by rows), go about four times as fast, and are worth a
 * team as much later; with xi, its quotients are most of the work either way
 * (measured when the forward pass first read the matrix by rows). */
enum { CACHED_PASSES_FACTOR = 4 };

/* Whole sequences shared out among threads are tried when each thread gets
 * at least this much work, counted as forwardBackwardStepWork counts it
 * (about 60 us), and kept where their times say they pay (as above; the
 * fixed rule began at twice as much). */
enum { SEQUENCE_WORK_PER_PART = 1 << 16 };

/* With few states the posteriors are little work beside the chains of the
 * two passes: two threads more take them, and more would only wait (no
 * measurement kept). */
enum { FEW_STATES_PARTS = 4 };

/* ---- How a pass is shared ---- */

/* A thread of a group takes at least this many transition entries of each
 * step, and a step is shared only when it holds two such shares: a wait for
 * the group costs about a microsecond, whatever the share. Transitions read
 * from memory at every step are worth sharing sooner than one matrix for
 * every move, which stays in the cache. The backward pass shares its
 * from-states, whose sums run along rows that every column of the slice
 * crosses, so that each thread reads a little of every column: it gains from
 * a group only with many states (measured when the groups came in: the
 * forward pass gained from 91 states, 8192 entries a step, the backward pass
 * from 256). */
enum { ENTRIES_PER_SHARE_READ = 1 << 11, ENTRIES_PER_SHARE_CACHED = 1 << 14, BACKWARD_SHARE_STATES = 256 };
enum { SHARED_STEP_ENTRIES_READ = 1 << 13, SHARED_STEP_ENTRIES_CACHED = 1 << 15 };
/* The forward pass alone, with no other thread beside it to use the memory's
 * bandwidth, gains from smaller shares of transitions read from memory: a
 * thread alone waits on memory for most of each step. Four shares from 64
 * states on (measured: 1.3 times as fast at K = 64, T = 5000, where the
 * six-output calls, whose posteriors take the bandwidth, were slower). */
enum { FORWARD_ALONE_ENTRIES_PER_SHARE = 1 << 10, FORWARD_ALONE_SHARED_STEP_ENTRIES = 1 << 12 };

/* One matrix for every move is copied by rows, so that the forward pass adds
 * each from-state's terms to the to-states side by side, when there are
 * steps enough to pay for the copy and it takes no more than the allowance.
 * Few states keep their own copies of the loops, which read the matrix as it
 * lies faster than by rows (measured when the copy came in). */
enum { ROWS_COPY_STEPS = 8 };

/* Both passes of a sequence on one thread take turns step by step up to
 * this many states when xi is not wanted for each step (whose pipeline runs
 * with the backward pass): each step is still a chain of dependent adds that
 * the other pass's chain overlaps. */
enum { INTERLEAVED_STATES = 16 };

/* ---- Sequences in vector lanes ---- */

/* Many sequences of up to this many states run their passes side by side,
 * one to each lane, when one matrix serves every move: the steps' chains of
 * dependent adds then overlap across sequences. */
enum { LANE_STATES = 16 };
/* A slice for each move goes in the lanes up to this many states: beyond,
 * both ways wait on the slices' reads from memory, and the lanes' turning
 * them costs more than it saves (measured, one thread, fitting form: 200 x
 * 500 at K = 2, 0.67 ms in lanes against 1.46 ms; K = 4, 2.3-2.5 against
 * 2.6 ms; 500 x 200 at K = 8, 9.7-10.1 against 8.7-9.1 ms). */
enum { LANE_SLICE_PAYS_STATES = 4 };
/* A batch of sequences whose passes go in the lanes takes about this many
 * steps: their columns stay in the second-level cache for the posteriors
 * that follow, and the lanes' last rounds, where some lanes have no
 * sequence left, are a small part of it. A team's batches are smaller, a
 * few for each thread. A longer sequence than LANE_LONGEST_STEPS runs
 * alone, a batch of its own, so that the other lanes do not wait for it. */
enum { LANE_BATCH_STEPS = 8192, LANE_TEAM_BATCHES_PER_PART = 4, LANE_LONGEST_STEPS = 4096 };
/* A team takes batches in the lanes when there are at least this many full
 * rounds of the lanes for each thread: with fewer, a few batches of a whole
 * round each leave threads idle, while sequences alone keep every thread
 * busy (measured, 8 cores, fitting form: 50 x 1000 at K = 16, 2.3 ms in
 * lanes against 1.9 ms alone; 500 x 200 at K = 8, 1.3 against 1.5 ms). */
enum { LANE_TEAM_ROUNDS_PER_PART = 2 };

/* ---- How the step team's threads meet ---- */

/* A posteriors' ticket takes a run of steps of about this many transition
 * entries (64 KiB), so that few states do not pay for a ticket at every step
 * (no measurement kept). */
enum { ENTRIES_PER_TICKET = 1 << 13 };
/* The passes publish how many of their columns are final a few tickets' runs
 * at a time, and at the end, not at every step: each publish that reaches a
 * sleeper wakes the sleepers, and with every core busy the wake-ups cost
 * more than the passes (measured: K = 64, T = 5000, xi for each step, 15
 * threads: 11.7 ms with a publish at every step, 8.7 ms with these). */
enum { TICKETS_PER_PUBLISH = 4 };
/* A pass on one thread publishes its progress every run of steps of about
 * this many transition entries, which keeps the readers' requests for the
 * line rare where steps are short (no measurement kept). */
enum { ENTRIES_PER_ALONE_PUBLISH = 2048 };

/* ---- How the sequence team sums xi ---- */

/* With many states one thread cannot add every entry of the summed xi as fast
 * as the others make sequences: the entries are split into up to this many
 * shares of whole lines, at least SUMMED_ENTRIES_PER_SHARE each, each share
 * added to by one thread at a time (measured: 8 cores, K = 64, L = 300,
 * N = 100: 65 ms with one share, 36 ms with four). */
enum { SUMMED_SHARES = 4, SUMMED_ENTRIES_PER_SHARE = 1024 };
/* Nor do smaller shares pay with few states: each share's chain walks every
 * step again, and in the team's tail the thread that finishes last adds
 * the shares one after another (measured, 8 cores, fitting form, fastest of
 * five: 500 x 200 at K = 8 with shares of 16 entries, 1.6-1.7 ms against
 * 1.24-1.38 ms; 50 x 1000 at K = 16 with shares of 64 entries, 2.7-4.5 ms
 * against 2.0-2.3 ms, and still so with each thread that had nothing left
 * taking a share nobody held).
 *
 * The quotients stay in the chain, made by the thread that holds the share
 * as it adds them. Made ahead of it by the threads with nothing left, a
 * chunk of moves at a time into a buffer of each one's region (16384
 * doubles), they were slower either way: read by the thread that holds the
 * chain from the maker's cache, a step's K * K quotients are K / 3 times
 * the columns they are made of, and the chain waits on them as long as on
 * the divisions; added by their maker, the chain changes hands at every
 * chunk, and a thread that waits its turn, spinning or asleep, costs more
 * than the chunk's adds (measured, 8 cores, fitting form, fastest of five,
 * three runs side by side: 200 x 500 at K = 4, 0.86-0.98 ms in the chain,
 * 0.95-1.17 read from the maker, 1.05-2.6 added by the maker; 500 x 200 at
 * K = 8, 1.35-1.51, 1.94-2.27 and 4.0-4.9 ms; 50 x 1000 at K = 16,
 * 2.15-2.44, 3.0-3.5 and 2.8-12.8 ms). Nor does it pay for each batch's
 * sequences to join the sums in turn, on the thread that made them, while
 * their columns are in its cache: each thread then waits for the batches
 * before its own, and a wake-up on this kind of machine costs about a
 * hundred microseconds, a spin the core another thread needs (measured
 * likewise, each against the chain of whoever is free, ms: K = 4,
 * 1.9-2.1 asleep and 1.1-1.6 spinning against 0.8-1.4; K = 8, 2.8-4.2 and
 * 2.1-3.1 against 1.3-1.7; K = 16, 4.9-7.1 and 7.0-10.4 against
 * 2.4-3.6, once 6.3). On one thread, made in the lanes with the backward
 * pass into the regions the other threads would take, and added from there
 * after each batch, they cost what they cost in the chain: the divisions
 * take as long wherever they are made, and the pass leaves them no idle
 * units to fill (measured, one thread, fitting form, fastest of five, three
 * runs side by side: 200 x 500 at K = 4, 1.10-1.11 ms in the lanes against
 * 1.10-1.13 in the chain; 500 x 200 at K = 8, 3.16-3.18 against
 * 2.95-3.21 ms; the chain of adds alone was then 8 % of the call). */

#endif
