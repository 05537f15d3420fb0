/* The facts of this build as lines of text (build_facts.h). */
#include "build_facts.h"

#include "parallel.h"
#include "vector_variants.h"

#include <stdio.h>
#include <string.h>

/* The version as the build gives it: -DTILESWEEP_VERSION=1.2.3, unquoted, so
 * that no build's quoting rules are in the way. */
#define VERSION_TEXT_OF(version) #version
#define VERSION_TEXT(version) VERSION_TEXT_OF(version)
#ifdef TILESWEEP_VERSION
#define BUILD_VERSION VERSION_TEXT(TILESWEEP_VERSION)
#else
#define BUILD_VERSION "unknown"
#endif

/* The names of the variants for which keep(variant) holds, space-separated. */
static void variantNames(char *names, size_t capacity, int (*keep)(VectorVariant))
{
    size_t used = 0;
    names[0] = '\0';
    for (int variant = 0; variant < VECTOR_VARIANTS; ++variant) {
        if (!keep((VectorVariant)variant))
            continue;
        int written = snprintf(names + used, capacity - used, "%s%s", used > 0 ? " " : "",
                               vectorVariantName((VectorVariant)variant));
        if (written < 0 || (size_t)written >= capacity - used)
            return;
        used += (size_t)written;
    }
}

/* Appends one line, whole or not at all. */
static void appendLine(char *text, size_t capacity, size_t *used, const char *key, const char *value)
{
    size_t length = strlen(key) + 1 + strlen(value) + 1;
    if (length > capacity - *used)
        return;
    memcpy(text + *used, key, strlen(key));
    *used += strlen(key);
    text[(*used)++] = ' ';
    memcpy(text + *used, value, strlen(value));
    *used += strlen(value);
    text[(*used)++] = '\n';
}

int32_t writeBuildFacts(char *text, size_t capacity)
{
    char built[128], runs[128], number[32];
    size_t used = 0;
    VectorVariant chosen = vectorVariantChosen();
    ParallelThreadSource source;
    int32_t threads = parallelThreadCountFrom(&source);

    variantNames(built, sizeof built, vectorVariantBuilt);
    variantNames(runs, sizeof runs, vectorVariantRuns);
    appendLine(text, capacity, &used, "version", BUILD_VERSION);
    appendLine(text, capacity, &used, "variants", built);
    appendLine(text, capacity, &used, "runs", runs);
    appendLine(text, capacity, &used, "chosen", vectorVariantName(chosen));
    snprintf(number, sizeof number, "%d", (int)vectorVariantBits(chosen));
    appendLine(text, capacity, &used, "bits", number);
    snprintf(number, sizeof number, "%d", (int)threads);
    appendLine(text, capacity, &used, "threads", number);
    appendLine(text, capacity, &used, "threadsFrom", parallelThreadSourceName(source));
    return (int32_t)used;
}
