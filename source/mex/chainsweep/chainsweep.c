/* chainsweep(prior, transition, emission, K, T [, "xi", "sum"] [, "lengths", L])
 * returns alpha, forwardScale, beta, backwardScale, gamma and xi of the
 * scaled forward-backward recursion: as many of them as the call asks for,
 * and only the passes they need; with "xi", "sum", xi summed over the steps;
 * with "lengths", over N sequences side by side, each on its own. */
#include "create_uninit_array.h"
#include "forward_backward_plan.h"
#include "hmm_inputs.h"
#include "host_interrupt.h"
#include "parallel.h"
#include "mex.h"
#include "refuse.h"
#include "team_pool.h"

/* Creates result k, of the extents dims, and stores it in its slot when the
 * call asks for it; a result not asked for is not made. The passes write
 * every element, so it is not zero-filled: a host that fills hundreds of
 * megabytes would keep an interrupt waiting before the first poll. */
static double *createResult(int k, int slots, mxArray *plhs[], int32_t ndims, const int32_t *dims)
{
    if (k >= slots)
        return NULL;
    plhs[k] = createUninitArray(ndims, dims, mxDOUBLE_CLASS, mxREAL);
    return mxGetPr(plhs[k]);
}

/* The inputs of a call, read. */
typedef struct {
    const double *prior, *transition, *emission;
    TransitionLayout layout;
    int32_t K, T;
    HmmSequences sequences;
} Inputs;

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* alpha, forwardScale, beta, backwardScale, gamma and xi. */
    checkOutputCount("chainsweep", nlhs, 6);
    keepTeamPoolUntilUnload();
    hmmCheckInputs("chainsweep", nrhs, prhs);
    /* Octave hands over exactly max(nargout, 1) slots. */
    int slots = outputSlots(nlhs);
    HmmOptions options = hmmReadOptions("chainsweep", 1, nrhs - HMM_INPUT_COUNT, prhs + HMM_INPUT_COUNT);
    uint32_t xiForm = options.xiSum ? WANT_XI_SUM : 0;

    Inputs in;
    hmmReadSizes("chainsweep", prhs[3], prhs[4], &in.K, &in.T);
    int32_t K = in.K, T = in.T;
    in.sequences = hmmReadLengths("chainsweep", &options, T);
    /* Moves: T - 1 for one sequence, T - N for N. */
    int32_t moves = T - in.sequences.count;
    HmmModel model = hmmReadModel("chainsweep", prhs[0], prhs[1], K, T, &in.sequences);
    in.prior = model.prior;
    in.transition = model.transition;
    in.layout = model.oneMatrix ? TRANSITION_FIXED : TRANSITION_PER_STEP;
    /* One matrix for every move may serve more steps than a xi for each step could hold. */
    if (5 < slots && xiForm != WANT_XI_SUM && (int64_t)K * K * moves > INT32_MAX)
        refuse("chainsweep:size", "xi for each step, K*K*(T-%s) = %lld values, exceeds the 32-bit range; "
               "\"xi\", \"sum\" gives its sum over the steps", in.sequences.lengths ? "N" : "1",
               (long long)K * K * moves);
    in.emission = hmmReadEmission("chainsweep", prhs[2], K, T);

    /* Each result asked for; the passes run as far as the last of them needs. */
    ForwardBackwardResults results;
    int32_t columns[2] = {K, T}, row[2] = {1, T}, xiDims[3] = {K, K, moves};
    results.alpha = createResult(0, slots, plhs, 2, columns);
    results.forwardScale = createResult(1, slots, plhs, 2, row);
    results.beta = createResult(2, slots, plhs, 2, columns);
    results.backwardScale = createResult(3, slots, plhs, 2, row);
    results.gamma = createResult(4, slots, plhs, 2, columns);
    results.xi = createResult(5, slots, plhs, xiForm == WANT_XI_SUM ? 2 : 3, xiDims);
    results.wanted = (slots > 2 ? WANT_BETA : 0) | (slots > 4 ? WANT_GAMMA : 0) | (slots > 5 ? WANT_XI | xiForm : 0);
    ForwardBackwardRequest request = {K, T, in.layout, results.wanted, in.sequences.count, in.sequences.lengths,
                                      in.sequences.priorPerSequence, PARALLEL_THREADS_FROM_ENVIRONMENT,
                                      vectorVariantChosen(), 0};
    /* The team, or one thread, as the times of the calls like it say. */
    MeasuredChoiceTicket choice;
    ForwardBackwardPlan plan = forwardBackwardPlanChosen(&request, &choice);
    int64_t workDoubles = forwardBackwardWorkDoubles(&plan);
    double *work = workDoubles > 0 ? (double *)mxMalloc((size_t)workDoubles * sizeof(double)) : NULL;
    /* Ctrl-C ends the call, with nothing assigned, where the host can say so. */
    HostInterrupt host = hostInterruptFind();
    ForwardBackwardInterrupt interrupt = {hostInterruptPending, &host};
    int interrupted = forwardBackwardRun(&plan, in.prior, in.transition, in.emission, &results, work,
                                         host.pending != NULL ? &interrupt : NULL);
    forwardBackwardChosenRan(&choice, !interrupted);
    mxFree(work);
    if (interrupted)
        hostEndInterrupted(&host, "chainsweep");
}
