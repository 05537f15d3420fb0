/* The teams a plan may run on (forward_backward_run.c picks the one its
 * strategy names): of one sequence's steps (forward_backward_step_team.c)
 * and of whole sequences (forward_backward_sequence_team.c). Each returns
 * once all its threads are joined. Private to the chainsweep kernels; knows
 * nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_TEAMS_H
#define TILESWEEP_FORWARD_BACKWARD_TEAMS_H

#include "forward_backward_alone.h"

/* The only sequence of the call, run.stop set when stopped. */
void forwardBackwardStepTeam(ChainRun *run, const ChainCall *call);
/* Every sequence; returns 1 when stopped. */
int forwardBackwardSequenceTeam(ChainRun *run);

#endif
