/* The host's optional interrupt operations (mex.h), found at run time: a
 * plug-in that imported them could not be loaded by a host that lacks them. */
#ifndef TILESWEEP_HOST_INTERRUPT_H
#define TILESWEEP_HOST_INTERRUPT_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    MexInterruptPendingOperation pending; /* NULL: the host offers none, and the call runs to its end */
    MexEndInterruptedOperation end;
} HostInterrupt;

/* The host's operations, looked up now: both, or neither when either is
 * missing. Call it from the calling thread; it looks them up by name, so
 * once for each stage of a call that polls, not at every poll. */
HostInterrupt hostInterruptFind(void);

/* Whether an interrupt is pending, for a pass's checks: context is the
 * HostInterrupt. Cheap; safe from any thread of the call. */
int hostInterruptPending(void *context);

/* Ends the call of function as interrupted: nothing assigned, every block
 * released. Only with a host that offers the operations; from the calling
 * thread, once every other thread of the call has been joined. */
MX_NORETURN void hostEndInterrupted(const HostInterrupt *interrupt, const char *function);

/* Ends the call of function as interrupted when an interrupt is pending: for
 * the calling thread, in a stage of a call that is not yet a team's (reading
 * a long input, say), about every millisecond of it. */
void hostEndIfInterrupted(const HostInterrupt *interrupt, const char *function);

#ifdef __cplusplus
}
#endif

#endif
