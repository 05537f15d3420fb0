/* One sequence of a Viterbi call as its steps are taken, shared by the run
 * (viterbi_run.c) and the steps' kernel (viterbi_steps-inl.h). */
#ifndef TILESWEEP_VITERBI_SEQUENCE_H
#define TILESWEEP_VITERBI_SEQUENCE_H

#include "vector_variants.h"

#include <stddef.h>
#include <stdint.h>

/* How a sequence's steps ended. */
enum {
    VITERBI_RUNNING = 0,
    VITERBI_NO_PATH = 1, /* a step whose every value is 0 */
    VITERBI_OVERFLOW = 2 /* a step whose largest value is past the largest double */
};

typedef struct {
    int32_t K, paddedK, length;
    const double *transition; /* with slices: the slice of the move into step 1 */
    const double *rows;       /* with one matrix: it by rows, entry (i, j) at j + paddedK*i */
    double *sliceRows;        /* with slices: room for one by rows, its padding columns 0 */
    const double *emission;   /* K*length: step t's column at K*t */
    void *pointers;           /* K*length backpointers of pointerBytes each: step t's at K*t */
    int32_t pointerBytes;
    double *delta, *next;     /* paddedK each, 64-byte aligned: step t-1's scaled values and room for step t's */
    int32_t t;                /* the next step to take */
    int32_t top;              /* the lowest state with the largest value of step t-1 before its division */
    double *scales;           /* length: each step's scale, kept until their logs are added */
    int invalid;              /* a NaN, an infinity or a negative weight was read */
    int ended;                /* VITERBI_RUNNING, or why the steps stopped */
} ViterbiSequence;

/* Whether every one of the count values is a weight: not negative, finite. */
static inline int viterbiWeights(const double *values, int64_t count)
{
    int weights = 1;
    for (int64_t k = 0; k < count; ++k)
        weights &= (values[k] >= 0.0) & (values[k] <= 1.7976931348623157e308);
    return weights;
}

/* Takes the steps of s from s->t up to end (or until one ends them):
 * viterbi_steps-inl.h says how; one copy per variant of vector_variants.h. */
typedef void (*ViterbiStepsFunction)(ViterbiSequence *s, int32_t end);
#define VITERBI_STEPS_DECLARATION(ENUM, Name, name, bits, feature) void viterbiSteps##Name(ViterbiSequence *s, int32_t end);
VECTOR_VARIANT_LIST(VITERBI_STEPS_DECLARATION)
#undef VITERBI_STEPS_DECLARATION

/* The copy for variant, or for the widest this CPU runs with VECTOR_VARIANTS;
 * the baseline for one the CPU cannot run. */
ViterbiStepsFunction viterbiStepsOf(VectorVariant variant);

#endif
