/* The facts of this build, as text: the lines that tilesweep_facts returns.
 * Knows nothing of the host. */
#ifndef TILESWEEP_BUILD_FACTS_H
#define TILESWEEP_BUILD_FACTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the facts into text, at most capacity bytes, one "<key> <value>"
 * line each ('\n' after every line, no terminating 0), and returns how many
 * bytes it wrote:
 *   version      the package version (TILESWEEP_VERSION at build time)
 *   variants     the kernel variants compiled in, narrowest first
 *   runs         of those, the ones this CPU and operating system run
 *   chosen       the one the kernels run: the widest of those
 *   bits         its vector width in bits
 *   threads      the most threads a call uses
 *   threadsFrom  what set that figure
 * A line that would not fit is left out whole. */
int32_t writeBuildFacts(char *text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
