/* How a plug-in checks and refuses a call: one error through the host, with
 * an identifier that says why and a message that names the function. */
#ifndef TILESWEEP_REFUSE_H
#define TILESWEEP_REFUSE_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ends the call through the host's error service. identifier is
 * "<function>:<reason>"; the message is "<function>: " followed by the
 * formatted text, so that it names the function its identifier names. */
MX_NORETURN void refuse(const char *identifier, const char *format, ...) MX_PRINTF(2, 3);

/* Refuses a call that asks for more than the outputs results the function
 * gives, with "<function>:outputCount", before any work is done. How many
 * slots the host hands over is outputSlots (mex.h). */
void checkOutputCount(const char *function, int nlhs, int outputs);

/* Whether an array of the class holds numbers a check can read as such: a
 * numeric class or logical. */
bool isNumericOrLogical(mxClassID classId);

#ifdef __cplusplus
}
#endif

#endif
