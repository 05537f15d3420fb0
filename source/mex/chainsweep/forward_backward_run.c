/* How a plan is run (forward_backward_plan.c makes it), as its strategy
 * says: no states; every sequence on the calling thread alone
 * (forward_backward_alone.c); or a team, of one sequence
 * (forward_backward_step_team.c) or of sequences
 * (forward_backward_sequence_team.c). Compiled once; the loops it calls are
 * those of the copy built for the plan's instruction set
 * (forward_backward_passes-inl.h). Every sum is the one a single thread
 * forms, so the results are the same for every strategy and thread count.
 *
 * Every thread polls the interrupt about every millisecond of its work
 * (stop_checks.h); the first to find it pending stops the team, whose
 * waiting threads wake and leave. */
#include "forward_backward_teams.h"

#include <stdatomic.h>

/* No states: every sum is 0.0 but the backward start's 1.0, and there is
 * nothing to divide. Only the scales asked for are written, so a call that
 * wants none takes no time at all, however many steps it names. */
static int runWithoutStates(const ForwardBackwardPlan *p, const ForwardBackwardResults *r, StopChecks *checks)
{
    /* Hundreds of millions of steps take a good part of a second to write:
     * the interrupt is polled as the passes poll it, a step counting one. */
    for (int32_t t = 0; r->forwardScale && t < p->T; ++t) {
        r->forwardScale[t] = 0.0;
        if (stopChecksAfter(checks, 1))
            return 1;
    }
    if (!(p->wanted & WANT_BETA) || !r->backwardScale)
        return 0;
    for (int32_t n = 0, start = 0; n < p->sequences; ++n) {
        int32_t length = p->lengths ? p->lengths[n] : p->T;
        for (int32_t t = start; t < start + length; ++t)
            r->backwardScale[t] = t == start + length - 1 ? 1.0 : 0.0;
        start += length;
        if (stopChecksAfter(checks, length))
            return 1;
    }
    return 0;
}

int forwardBackwardRun(const ForwardBackwardPlan *plan, const double *prior, const double *transition,
                       const double *emission, const ForwardBackwardResults *results, double *work,
                       const ForwardBackwardInterrupt *interrupt)
{
    if (plan->strategy == FORWARD_BACKWARD_NO_STATES) {
        atomic_int stop;
        atomic_init(&stop, 0);
        StopChecks checks = {interrupt, &stop, NULL, 0};
        return runWithoutStates(plan, results, &checks);
    }
    ChainRun run;
    run.kernels = forwardBackwardKernelsOf(plan->variant);
    run.plan = plan;
    run.prior = prior;
    run.transition = transition;
    run.emission = emission;
    run.results = *results;
    run.results.wanted = plan->wanted;
    run.base = forwardBackwardWorkBase(work);
    run.transitionRows = plan->rowsCopyAt >= 0 ? run.base + plan->rowsCopyAt : NULL;
    run.interrupt = interrupt;
    atomic_init(&run.stop, 0);

    switch (plan->strategy) {
    case FORWARD_BACKWARD_SEQUENCE_TEAM: return forwardBackwardSequenceTeam(&run);
    case FORWARD_BACKWARD_STEP_TEAM: {
        ForwardBackwardResults r;
        ChainCall call = forwardBackwardSequenceCall(&run, 0, 0, plan->T, &r);
        forwardBackwardStepTeam(&run, &call);
        break;
    }
    default: {
        StopChecks checks = {interrupt, &run.stop, NULL, 0};
        forwardBackwardEverySequenceAlone(&run, &checks);
        break;
    }
    }
    return atomic_load(&run.stop) != 0;
}
