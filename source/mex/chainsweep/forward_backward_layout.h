/* Where the plan puts things, for the plan, the teams and the kernels alone:
 * the workspace's lines, each thread's buffers in it, the work a step counts
 * for, and the shape of the step team. Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_LAYOUT_H
#define TILESWEEP_FORWARD_BACKWARD_LAYOUT_H

#include "forward_backward_kernels.h"
#include "forward_backward_plan.h"

#include <stdint.h>

/* doubles rounded up to whole cache lines. */
int64_t forwardBackwardWholeLines(int64_t doubles);
/* The first double of the workspace that starts a cache line: the plan's offsets count from it. */
double *forwardBackwardWorkBase(double *work);
/* The work of one step of one pass, in about nanoseconds: the transition
 * entries it reads and a step's fixed cost. */
int64_t forwardBackwardStepWork(int32_t K);
/* The buffers of thread part when it runs whole sequences alone. */
OneThreadBuffers forwardBackwardAloneBuffers(const ForwardBackwardPlan *plan, double *base, int32_t part);
/* Column 0 or 1 of thread part's region, and its gathering buffer, in the team of one sequence. */
double *forwardBackwardTeamColumn(const ForwardBackwardPlan *plan, double *base, int32_t part, int32_t column);
double *forwardBackwardTeamGather(const ForwardBackwardPlan *plan, double *base, int32_t part);
/* The team of one sequence for threads threads: the plan's own shape, made
 * again when fewer threads started than were planned. */
ForwardBackwardTeamShape forwardBackwardTeamShape(const ForwardBackwardPlan *plan, int32_t threads);

#endif
