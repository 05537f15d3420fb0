/* The Viterbi steps compiled for the baseline: SSE2, which every x86-64 has
 * and the 32-bit build is held to (and plain C elsewhere). */
#define VITERBI_STEPS viterbiStepsSse2
#define VITERBI_LANE_BYTES 16
#include "viterbi_steps-inl.h"
