/* The steps of the Viterbi recursion, written once and compiled per
 * instruction set: for each to-state j, the best over from-states i of
 * delta(i) * A(i, j), i increasing, a later i taken only when its product
 * is larger (a NaN never is); then times the emission, divided by the
 * step's largest value. Eight to-states are taken side by side, each lane
 * the same comparisons in the same order as one to-state alone, so every
 * width gives the same bits. Includer: defines VITERBI_STEPS, the name of
 * the function to define, and VITERBI_LANE_BYTES, the bytes of its vectors. */
#include "viterbi_sequence.h"
#include "viterbi.h"

/* The to-states whose backpointers are held at once before they are stored. */
#define VITERBI_FROM_ROOM 256

#if defined(__GNUC__)
/* VITERBI_LANE_BYTES wide, as the includer's instruction set holds them. */
typedef double ViterbiLanes __attribute__((vector_size(VITERBI_LANE_BYTES)));
typedef int64_t ViterbiLaneMask __attribute__((vector_size(VITERBI_LANE_BYTES)));
enum { VITERBI_LANES = VITERBI_LANE_BYTES / 8 };

/* vectors * VITERBI_LANES to-states from j0 side by side: each lane keeps
 * its best product and that product's from-state. */
static inline __attribute__((always_inline)) void bestOfLanes(int32_t K, int64_t lanesApart, const double *delta,
                                                              const double *rows, int32_t j0, int vectors,
                                                              double *best, int32_t *from)
{
    const ViterbiLanes *column = (const ViterbiLanes *)(rows + j0);
    ViterbiLanes top[4];
    ViterbiLaneMask at[4], index = {0};
    for (int v = 0; v < vectors; ++v) {
        top[v] = delta[0] * column[v];
        at[v] = index;
    }
    for (int32_t i = 1; i < K; ++i) {
        index = index + 1;
        const ViterbiLanes *row = column + lanesApart * i;
        double d = delta[i];
        for (int v = 0; v < vectors; ++v) {
            ViterbiLanes product = d * row[v];
            ViterbiLaneMask larger = product > top[v];
            top[v] = (ViterbiLanes)(((ViterbiLaneMask)product & larger) | ((ViterbiLaneMask)top[v] & ~larger));
            at[v] = (index & larger) | (at[v] & ~larger);
        }
    }
    for (int v = 0; v < vectors; ++v) {
        *(ViterbiLanes *)(best + j0 + v * VITERBI_LANES) = top[v];
        for (int l = 0; l < VITERBI_LANES; ++l)
            from[v * VITERBI_LANES + l] = (int32_t)at[v][l];
    }
}
#endif

/* For the to-states j = first .. end-1 (whole lanes of 8): best[j], the
 * largest product delta(i) * rows[j + paddedK*i], and from[j - first], its
 * lowest i. rows and best are 64-byte aligned. */
static void bestPredecessors(int32_t K, int32_t paddedK, const double *delta, const double *rows, int32_t first,
                             int32_t end, double *best, int32_t *from)
{
#if defined(__GNUC__)
    int64_t lanesApart = paddedK / VITERBI_LANES;
    int32_t j0 = first;
    for (; j0 + 4 * VITERBI_LANES <= end; j0 += 4 * VITERBI_LANES)
        bestOfLanes(K, lanesApart, delta, rows, j0, 4, best, from + (j0 - first));
    for (; j0 < end; j0 += VITERBI_LANES)
        bestOfLanes(K, lanesApart, delta, rows, j0, 1, best, from + (j0 - first));
#else
    for (int32_t j = first; j < end; ++j) {
        double top = delta[0] * rows[j];
        int32_t at = 0;
        for (int32_t i = 1; i < K; ++i) {
            double product = delta[i] * rows[j + (int64_t)paddedK * i];
            if (product > top) {
                top = product;
                at = i;
            }
        }
        best[j] = top;
        from[j - first] = at;
    }
#endif
}

/* A slice (entry (i, j) at i + K*j) by rows, entry (i, j) at j + paddedK*i;
 * whether its values are all weights. */
static int sliceByRows(int32_t K, int32_t paddedK, const double *slice, double *rows)
{
    int weights = 1;
    for (int32_t i = 0; i < K; ++i) {
        double *row = rows + (int64_t)paddedK * i;
        for (int32_t j = 0; j < K; ++j) {
            double value = slice[i + (int64_t)K * j];
            weights &= (value >= 0.0) & (value <= 1.7976931348623157e308);
            row[j] = value;
        }
    }
    return weights;
}

void VITERBI_STEPS(ViterbiSequence *s, int32_t end)
{
    int32_t K = s->K, paddedK = s->paddedK;
    int32_t from[VITERBI_FROM_ROOM];
    for (; s->t < end; ++s->t) {
        int32_t t = s->t;
        const double *rows = s->rows;
        if (rows == NULL) {
            s->invalid |= !sliceByRows(K, paddedK, s->transition + (int64_t)K * K * (t - 1), s->sliceRows);
            rows = s->sliceRows;
        }
        double *u = s->next;
        const double *e = s->emission + (int64_t)K * t;
        /* The to-states in runs of VITERBI_FROM_ROOM, their backpointers stored as they come. */
        for (int32_t first = 0; first < paddedK; first += VITERBI_FROM_ROOM) {
            int32_t stop = paddedK - first < VITERBI_FROM_ROOM ? paddedK : first + VITERBI_FROM_ROOM;
            bestPredecessors(K, paddedK, s->delta, rows, first, stop, u, from);
            int32_t stored = (K < stop ? K : stop) - first;
            if (s->pointerBytes == 1) {
                uint8_t *pointers = (uint8_t *)s->pointers + (int64_t)K * t + first;
                for (int32_t j = 0; j < stored; ++j)
                    pointers[j] = (uint8_t)from[j];
            } else {
                uint16_t *pointers = (uint16_t *)s->pointers + (int64_t)K * t + first;
                for (int32_t j = 0; j < stored; ++j)
                    pointers[j] = (uint16_t)from[j];
            }
        }
        int weights = 1;
        for (int32_t j = 0; j < K; ++j) {
            weights &= (e[j] >= 0.0) & (e[j] <= 1.7976931348623157e308);
            u[j] = u[j] * e[j];
        }
        s->invalid |= !weights;
        double scale = u[0];
        int32_t top = 0;
        for (int32_t j = 1; j < K; ++j)
            if (u[j] > scale) {
                scale = u[j];
                top = j;
            }
        s->top = top;
        if (!(scale > 0.0) || !(scale <= 1.7976931348623157e308)) {
            s->ended = scale > 0.0 ? VITERBI_OVERFLOW : VITERBI_NO_PATH;
            ++s->t;
            return;
        }
        for (int32_t j = 0; j < K; ++j)
            u[j] = u[j] / scale;
        s->logProbability = s->logProbability + viterbiLog(scale);
        s->next = s->delta;
        s->delta = u;
    }
}
