/* Which way a call runs: the team the plan makes for it, the calling thread
 * alone, or, where groups of threads share a pass, the team with each pass
 * on one thread. Which pays depends on this machine, its load and what the
 * call asks for, so the calls of each kind time their ways and run the
 * fastest (measured_choice.h). Every way gives the same bits. */
#include "forward_backward_layout.h"
#include "forward_backward_tuning.h"

/* What makes calls alike: what they ask for, their sizes within a factor of
 * two, and the threads the plan gives them. */
static uint64_t kindOf(const ForwardBackwardRequest *request, const ForwardBackwardPlan *plan)
{
    uint64_t kind = measuredChoiceMix(0x636861696e737765ull, (uint64_t)plan->K);
    kind = measuredChoiceMix(kind, (uint64_t)request->layout);
    kind = measuredChoiceMix(kind, plan->wanted);
    kind = measuredChoiceMix(kind, measuredChoiceSizeClass(plan->T));
    kind = measuredChoiceMix(kind, plan->sequences > 1 ? 1 + measuredChoiceSizeClass(plan->sequences) : 0);
    kind = measuredChoiceMix(kind, (uint64_t)plan->priorPerSequence);
    kind = measuredChoiceMix(kind, (uint64_t)plan->variant);
    return measuredChoiceMix(kind, (uint64_t)plan->team.parts);
}

/* The ways the call may run (measuredChoiceTeamSizes: the plan's team, half
 * and a quarter of it, the calling thread alone), and, where a group of
 * threads shares a pass, the team with each pass on one thread, counted as
 * half the threads (each pass then takes up to twice as long). In threads,
 * the threads of each. Returns how many. */
static int32_t waysOf(const ForwardBackwardRequest *request, const ForwardBackwardPlan *planned,
                      ForwardBackwardRequest ways[MEASURED_CHOICE_MOST_WAYS], double threads[MEASURED_CHOICE_MOST_WAYS])
{
    int32_t limits[MEASURED_CHOICE_MOST_WAYS];
    int32_t count = measuredChoiceTeamSizes(planned->team.parts, limits, threads);
    for (int32_t w = 0; w < count; ++w) {
        ways[w] = *request;
        if (limits[w] > 0)
            ways[w].threadLimit = limits[w];
    }
    int grouped = planned->sequences == 1 && planned->team.backwardParts > 0 &&
                  (planned->team.forwardParts > 1 || planned->team.backwardParts > 1);
    if (grouped) {
        threads[count] = 0.5 * planned->team.parts;
        ways[count] = *request;
        ways[count++].passesUngrouped = 1;
    }
    return count;
}

ForwardBackwardPlan forwardBackwardPlanChosen(const ForwardBackwardRequest *request, MeasuredChoiceTicket *ticket)
{
    ForwardBackwardPlan planned = forwardBackwardPlan(request);
    if (planned.team.parts < 2) {
        *ticket = measuredChoiceBegin(0, 1, 0.0, NULL, 0.0);
        return planned;
    }
    ForwardBackwardRequest ways[MEASURED_CHOICE_MOST_WAYS];
    double threads[MEASURED_CHOICE_MOST_WAYS];
    int32_t count = waysOf(request, &planned, ways, threads);
    double units = (double)forwardBackwardStepWork(planned.K) * planned.T;
    *ticket = measuredChoiceBegin(kindOf(request, &planned), count, units, threads, TRIAL_MOST_NANOSECONDS);
    return ticket->way == 0 ? planned : forwardBackwardPlan(&ways[ticket->way]);
}

void forwardBackwardChosenRan(const MeasuredChoiceTicket *ticket, int completed)
{
    measuredChoiceEnd(ticket, completed);
}
