/* Which way a call runs: the team the plan makes for it, the calling thread
 * alone, or, where groups of threads share a pass, the team with each pass
 * on one thread. Which pays depends on this machine, its load and what the
 * call asks for, so the calls of each kind time their ways and run the
 * fastest (measured_choice.h). Every way gives the same bits. */
#include "forward_backward_layout.h"
#include "forward_backward_tuning.h"

enum { WAY_PLANNED, WAY_ONE_THREAD, WAY_PASSES_UNGROUPED };

/* The place of the highest bit set, so that calls within a factor of two of
 * each other in size are of one kind. */
static uint64_t sizeClass(int64_t n)
{
    uint64_t bits = 0;
    for (; n > 1; n >>= 1)
        ++bits;
    return bits;
}

/* What makes calls alike: what they ask for, their sizes within a factor of
 * two, and the threads the plan gives them. */
static uint64_t kindOf(const ForwardBackwardRequest *request, const ForwardBackwardPlan *plan)
{
    uint64_t kind = measuredChoiceMix(0x636861696e737765ull, (uint64_t)plan->K);
    kind = measuredChoiceMix(kind, (uint64_t)request->layout);
    kind = measuredChoiceMix(kind, plan->wanted);
    kind = measuredChoiceMix(kind, sizeClass(plan->T));
    kind = measuredChoiceMix(kind, plan->sequences > 1 ? 1 + sizeClass(plan->sequences) : 0);
    kind = measuredChoiceMix(kind, (uint64_t)plan->priorPerSequence);
    kind = measuredChoiceMix(kind, (uint64_t)plan->variant);
    return measuredChoiceMix(kind, (uint64_t)plan->team.parts);
}

ForwardBackwardPlan forwardBackwardPlanChosen(const ForwardBackwardRequest *request, MeasuredChoiceTicket *ticket)
{
    ForwardBackwardPlan planned = forwardBackwardPlan(request);
    int32_t parts = planned.team.parts;
    if (parts < 2) {
        *ticket = measuredChoiceBegin(0, 1, 0.0, 1.0, 0.0);
        return planned;
    }
    int grouped = planned.sequences == 1 && planned.team.backwardParts > 0 &&
                  (planned.team.forwardParts > 1 || planned.team.backwardParts > 1);
    int32_t ways = grouped ? 3 : 2;
    double units = (double)forwardBackwardStepWork(planned.K) * planned.T;
    *ticket = measuredChoiceBegin(kindOf(request, &planned), ways, units, parts, TRIAL_MOST_NANOSECONDS);
    ForwardBackwardRequest other = *request;
    switch (ticket->way) {
    case WAY_ONE_THREAD: other.threadLimit = 1; break;
    case WAY_PASSES_UNGROUPED: other.passesUngrouped = 1; break;
    default: return planned;
    }
    return forwardBackwardPlan(&other);
}

void forwardBackwardChosenRan(const MeasuredChoiceTicket *ticket, int completed)
{
    measuredChoiceEnd(ticket, completed);
}
