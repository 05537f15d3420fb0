/* The inputs of a hidden Markov model call, as chainsweep and chainpath take
 * them: prior, transition, emission, K and T, and the option "lengths" (with
 * "xi" for a plug-in that takes it). Each reader checks one input and
 * refuses a bad one through the host as "<function>:<reason>", function the
 * plug-in's name, so that every plug-in on these inputs refuses alike; an
 * entry point calls them in the order of its steps. */
#ifndef TILESWEEP_HMM_INPUTS_H
#define TILESWEEP_HMM_INPUTS_H

#include "mex.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* prior, transition, emission, K and T come first. */
enum { HMM_INPUT_COUNT = 5 };

/* Refuses a call of fewer than the five inputs, or with an input past the
 * 32-bit interface's counts, before any host makes its values (a lazy
 * range, say). */
void hmmCheckInputs(const char *function, int nrhs, const mxArray *const prhs[]);

/* What the options after the five inputs ask for. */
typedef struct {
    int xiSum;               /* "xi", "sum" was the last word for "xi" */
    const mxArray *lengths;  /* the value of "lengths", or NULL */
    int lengthsPosition;     /* its input number, for messages */
} HmmOptions;

/* The name-value pairs after the five inputs (count of them at options):
 * "lengths" with the length of each sequence and, when takesXi, "xi" with
 * "steps" (the default) or "sum". Names and text values match in any case,
 * as the host's own options do, and come as char arrays or MATLAB string
 * objects; a later pair overrides an earlier one. */
HmmOptions hmmReadOptions(const char *function, int takesXi, int count, const mxArray *const options[]);

/* K and T: a non-empty full number, finite, truncated toward zero, within 32
 * bits; K at least 0, T at least 1, K*K within 32 bits. */
void hmmReadSizes(const char *function, const mxArray *kInput, const mxArray *tInput, int32_t *K, int32_t *T);

/* The sequences of a call: one of T steps, or those "lengths" gives. */
typedef struct {
    int32_t count;          /* N */
    int32_t *lengths;       /* N lengths summing to T (mxMalloc); NULL for one sequence */
    int priorPerSequence;   /* prior holds K*N values, column n for sequence n */
} HmmSequences;

/* "lengths": N positive whole numbers, of any real numeric class, summing to T. */
HmmSequences hmmReadLengths(const char *function, const HmmOptions *options, int32_t T);

/* The model's prior and transition. Without lengths: prior of K values;
 * transition of K*K*(T-1) values, one slice per move, or, with more than one
 * move, exactly K*K, one matrix for every move. With lengths: prior of K
 * values or K*N, one column each (sequences->priorPerSequence says which);
 * transition of K*K or K*K*(T-N), each sequence's slices side by side.
 * *oneMatrix says whether the transition is the one matrix. */
typedef struct {
    const double *prior, *transition;
    int oneMatrix;
} HmmModel;

HmmModel hmmReadModel(const char *function, const mxArray *prior, const mxArray *transition, int32_t K, int32_t T,
                      HmmSequences *sequences);

/* emission: at least K*T values, the likelihood of step t's observation in state k at k + K*t. */
const double *hmmReadEmission(const char *function, const mxArray *emission, int32_t K, int32_t T);

#ifdef __cplusplus
}
#endif

#endif
