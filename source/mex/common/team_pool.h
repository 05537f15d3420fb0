/* The teams' pool of threads tied to the plug-in's life in the host: the
 * host ends it before it unloads the plug-in. */
#ifndef TILESWEEP_TEAM_POOL_H
#define TILESWEEP_TEAM_POOL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the pool's end with the host (mexAtExit) and from then on keeps
 * the pool's threads parked between calls (parallel.h). Call it from the
 * calling thread of every call that may run a team, before the team. */
void keepTeamPoolUntilUnload(void);

#ifdef __cplusplus
}
#endif

#endif
