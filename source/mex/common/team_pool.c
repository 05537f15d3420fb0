/* The pool's end registered with the host. */
#include "team_pool.h"

#include "mex.h"
#include "parallel.h"

/* Every call registers again: a host (Octave's MEX layer) keeps the
 * function with the loaded file, which a clear forgets. */
void keepTeamPoolUntilUnload(void)
{
    mexAtExit(parallelPoolEnd);
    parallelPoolKeep();
}
