/* The copies of the Viterbi steps built for each instruction set of
 * vector_variants.h, by variant. */
#include "viterbi_sequence.h"
#include "vector_target.h"

ViterbiStepsFunction viterbiStepsOf(VectorVariant variant)
{
    if (variant == VECTOR_VARIANTS)
        variant = vectorVariantChosen();
    if (!vectorVariantRuns(variant))
        return viterbiStepsSse2;
#if VECTOR_TARGETS_BUILT
#define VARIANT_STEPS(ENUM, Name, name, bits, feature) viterbiSteps##Name,
    static const ViterbiStepsFunction steps[VECTOR_VARIANTS] = {VECTOR_VARIANT_LIST(VARIANT_STEPS)};
#undef VARIANT_STEPS
    return steps[variant];
#else
    return viterbiStepsSse2;
#endif
}
