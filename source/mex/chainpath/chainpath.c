/* [path, logProbability] = chainpath(prior, transition, emission, K, T [, "lengths", L])
 * returns the most probable state path of a hidden Markov model (Viterbi)
 * and the log of its probability, for one sequence or, with "lengths", for
 * N sequences side by side, each on its own. Its inputs are chainsweep's. */
#include "hmm_inputs.h"
#include "host_interrupt.h"
#include "mex.h"
#include "parallel.h"
#include "refuse.h"
#include "team_pool.h"
#include "viterbi.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* 1. The call: path and logProbability, the five inputs and "lengths". */
    checkOutputCount("chainpath", nlhs, 2);
    keepTeamPoolUntilUnload();
    hmmCheckInputs("chainpath", nrhs, prhs);
    int slots = outputSlots(nlhs);
    HmmOptions options = hmmReadOptions("chainpath", 0, nrhs - HMM_INPUT_COUNT, prhs + HMM_INPUT_COUNT);

    /* 2. The model and the observations' likelihoods. */
    int32_t K, T;
    hmmReadSizes("chainpath", prhs[3], prhs[4], &K, &T);
    HmmSequences sequences = hmmReadLengths("chainpath", &options, T);
    HmmModel model = hmmReadModel("chainpath", prhs[0], prhs[1], K, T, &sequences);
    const double *emission = hmmReadEmission("chainpath", prhs[2], K, T);

    /* 3. The results: the path of every step, the log-probability of every sequence. */
    plhs[0] = mxCreateDoubleMatrix_700(1, T, mxREAL);
    mxArray *logProbability = mxCreateDoubleMatrix_700(1, sequences.count, mxREAL);
    if (slots > 1)
        plhs[1] = logProbability;

    /* 4. The plan, its workspace and the run; Ctrl-C ends the call, with
     * nothing assigned, where the host can say so. */
    ViterbiRequest request = {K, T, model.oneMatrix, sequences.count, sequences.lengths, sequences.priorPerSequence,
                              PARALLEL_THREADS_FROM_ENVIRONMENT, VECTOR_VARIANTS};
    MeasuredChoiceTicket choice;
    ViterbiPlan plan = viterbiPlanChosen(&request, &choice);
    void *work = mxMalloc((size_t)plan.workBytes);
    HostInterrupt host = hostInterruptFind();
    InterruptPoll interrupt = {hostInterruptPending, &host};
    int interrupted = viterbiRun(&plan, model.prior, model.transition, emission, mxGetPr(plhs[0]),
                                 mxGetPr(logProbability), work, host.pending != NULL ? &interrupt : NULL);
    viterbiChosenRan(&choice, !interrupted);
    mxFree(work);
    if (interrupted)
        hostEndInterrupted(&host, "chainpath");
}
