/* The floor that chainsweep's sequences in vector lanes are measured
 * against (lane_probe.c). */
#ifndef TILESWEEP_LANE_PROBE_H
#define TILESWEEP_LANE_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lanes the probe runs on this CPU: 8 with AVX-512, 4 with AVX2, else 2. */
int32_t laneProbeLanes(void);

/* The forward pass with one K x K matrix over `steps` steps of laneProbeLanes()
 * sequences side by side, emission given lane by lane (entry (t, i, l) at
 * (t * K + i) * lanes + l); returns the last step's scales summed, so that
 * nothing is left out. K is 2, 4, 8, 16 or 32. */
double laneProbeForward(const double *matrix, const double *emissionLanes, int32_t K, int32_t steps);

#ifdef __cplusplus
}
#endif

#endif
