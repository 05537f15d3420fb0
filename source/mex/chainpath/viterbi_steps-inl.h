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
/* VITERBI_LANE_BYTES wide, as the includer's instruction set holds them:
 * on x86 its own instructions, where a lane's larger product is the
 * instruction's maximum (the first operand when larger, else the second,
 * which is the rule: a NaN product or an equal one keeps the best) and its
 * from-state a blend; elsewhere the compiler's vectors. */
enum { VITERBI_LANES = VITERBI_LANE_BYTES / 8 };
#if (defined(__x86_64__) || defined(__i386__)) && VITERBI_LANE_BYTES == 64
#include <immintrin.h>
typedef __m512d ViterbiLanes;
#define LANES_LOAD(address) _mm512_load_pd(address)
#define LANES_STORE(address, lanes) _mm512_store_pd(address, lanes)
#define LANES_SPREAD(value) _mm512_set1_pd(value)
#define LANES_PRODUCT(a, b) _mm512_mul_pd(a, b)
#define LANES_SUM(a, b) _mm512_add_pd(a, b)
#define LANES_LARGER(product, top) _mm512_max_pd(product, top)
#define LANES_FROM(at, product, top, index) _mm512_mask_mov_pd(at, _mm512_cmp_pd_mask(product, top, _CMP_GT_OQ), index)
#elif (defined(__x86_64__) || defined(__i386__)) && VITERBI_LANE_BYTES == 32
#include <immintrin.h>
typedef __m256d ViterbiLanes;
#define LANES_LOAD(address) _mm256_load_pd(address)
#define LANES_STORE(address, lanes) _mm256_store_pd(address, lanes)
#define LANES_SPREAD(value) _mm256_set1_pd(value)
#define LANES_PRODUCT(a, b) _mm256_mul_pd(a, b)
#define LANES_SUM(a, b) _mm256_add_pd(a, b)
#define LANES_LARGER(product, top) _mm256_max_pd(product, top)
#define LANES_FROM(at, product, top, index) _mm256_blendv_pd(at, index, _mm256_cmp_pd(product, top, _CMP_GT_OQ))
#elif (defined(__x86_64__) || defined(__i386__)) && VITERBI_LANE_BYTES == 16
#include <emmintrin.h>
typedef __m128d ViterbiLanes;
#define LANES_LOAD(address) _mm_load_pd(address)
#define LANES_STORE(address, lanes) _mm_store_pd(address, lanes)
#define LANES_SPREAD(value) _mm_set1_pd(value)
#define LANES_PRODUCT(a, b) _mm_mul_pd(a, b)
#define LANES_SUM(a, b) _mm_add_pd(a, b)
#define LANES_LARGER(product, top) _mm_max_pd(product, top)
static inline __m128d viterbiFromSse2(__m128d at, __m128d product, __m128d top, __m128d index)
{
    __m128d larger = _mm_cmpgt_pd(product, top);
    return _mm_or_pd(_mm_and_pd(larger, index), _mm_andnot_pd(larger, at));
}
#define LANES_FROM(at, product, top, index) viterbiFromSse2(at, product, top, index)
#else
typedef double ViterbiLanes __attribute__((vector_size(VITERBI_LANE_BYTES)));
typedef int64_t ViterbiLaneMask __attribute__((vector_size(VITERBI_LANE_BYTES)));
#define LANES_LOAD(address) (*(const ViterbiLanes *)(address))
#define LANES_STORE(address, lanes) (*(ViterbiLanes *)(address) = (lanes))
#define LANES_SPREAD(value) ((value) - (ViterbiLanes){0})
#define LANES_PRODUCT(a, b) ((a) * (b))
#define LANES_SUM(a, b) ((a) + (b))
static inline ViterbiLanes viterbiLanesSelect(ViterbiLaneMask take, ViterbiLanes a, ViterbiLanes b)
{
    return (ViterbiLanes)(((ViterbiLaneMask)a & take) | ((ViterbiLaneMask)b & ~take));
}
#define LANES_LARGER(product, top) viterbiLanesSelect((product) > (top), product, top)
#define LANES_FROM(at, product, top, index) viterbiLanesSelect((product) > (top), index, at)
#endif

/* vectors * VITERBI_LANES to-states from j0 side by side: each lane keeps
 * its best product and that product's from-state (as a double). */
static inline __attribute__((always_inline)) void bestOfLanes(int32_t K, int64_t paddedK, const double *delta,
                                                              const double *rows, int32_t j0, int vectors,
                                                              double *best, int32_t *from)
{
    const double *column = rows + j0;
    ViterbiLanes top[4], at[4];
    ViterbiLanes index = LANES_SPREAD(0.0), one = LANES_SPREAD(1.0);
    ViterbiLanes d = LANES_SPREAD(delta[0]);
    for (int v = 0; v < vectors; ++v) {
        top[v] = LANES_PRODUCT(d, LANES_LOAD(column + v * VITERBI_LANES));
        at[v] = index;
    }
    for (int32_t i = 1; i < K; ++i) {
        index = LANES_SUM(index, one);
        const double *row = column + paddedK * i;
        d = LANES_SPREAD(delta[i]);
        for (int v = 0; v < vectors; ++v) {
            ViterbiLanes product = LANES_PRODUCT(d, LANES_LOAD(row + v * VITERBI_LANES));
            at[v] = LANES_FROM(at[v], product, top[v], index);
            top[v] = LANES_LARGER(product, top[v]);
        }
    }
    double states[4 * VITERBI_LANES] __attribute__((aligned(64)));
    for (int v = 0; v < vectors; ++v) {
        LANES_STORE(best + j0 + v * VITERBI_LANES, top[v]);
        LANES_STORE(states + v * VITERBI_LANES, at[v]);
    }
    for (int l = 0; l < vectors * VITERBI_LANES; ++l)
        from[l] = (int32_t)states[l];
}
#endif

/* For the to-states j = first .. end-1 (whole lanes of 8): best[j], the
 * largest product delta(i) * rows[j + paddedK*i], and from[j - first], its
 * lowest i. rows and best are 64-byte aligned. */
static void bestPredecessors(int32_t K, int32_t paddedK, const double *delta, const double *rows, int32_t first,
                             int32_t end, double *best, int32_t *from)
{
#if defined(__GNUC__)
    int32_t j0 = first;
    for (; j0 + 4 * VITERBI_LANES <= end; j0 += 4 * VITERBI_LANES)
        bestOfLanes(K, paddedK, delta, rows, j0, 4, best, from + (j0 - first));
    /* The rest, all at once: interleaved, the lanes' maxima wait less on each other. */
    switch ((end - j0) / VITERBI_LANES) {
    case 3: bestOfLanes(K, paddedK, delta, rows, j0, 3, best, from + (j0 - first)); break;
    case 2: bestOfLanes(K, paddedK, delta, rows, j0, 2, best, from + (j0 - first)); break;
    case 1: bestOfLanes(K, paddedK, delta, rows, j0, 1, best, from + (j0 - first)); break;
    default: break;
    }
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

/* Columns j0 .. j1-1 of a slice (entry (i, j) at i + K*j) by rows, entry
 * (i, j) at j + paddedK*i, read in storage order; whether their values are
 * all weights. */
static int sliceByRows(int32_t K, int32_t paddedK, const double *slice, double *rows, int32_t j0, int32_t j1)
{
    int weights = 1;
    for (int64_t k = (int64_t)K * j0; k < (int64_t)K * j1; ++k)
        weights &= (slice[k] >= 0.0) & (slice[k] <= 1.7976931348623157e308);
    for (int32_t j = j0; j < j1; ++j) {
        const double *column = slice + (int64_t)K * j;
        for (int32_t i = 0; i < K; ++i)
            rows[j + (int64_t)paddedK * i] = column[i];
    }
    return weights;
}

/* One share of step t's to-states, first .. end-1 (whole lanes of 8, first
 * below K), from s->delta: u[j] for them (the best product times the
 * emission), their backpointers, and *scale and *top, the share's largest
 * u[j] and its lowest j. With slices, the share's columns of the move's
 * slice are first laid by rows into s->sliceRows. Returns whether every
 * value it read is a weight. */
static int stepShare(const ViterbiSequence *s, int32_t t, int32_t first, int32_t end, double *u, double *scale,
                     int32_t *top)
{
    int32_t K = s->K, paddedK = s->paddedK;
    int32_t last = end < K ? end : K;
    int32_t from[VITERBI_FROM_ROOM];
    int weights = 1;
    const double *rows = s->rows;
    if (rows == NULL) {
        weights = sliceByRows(K, paddedK, s->transition + (int64_t)K * K * (t - 1), s->sliceRows, first, last);
        rows = s->sliceRows;
    }
    const double *e = s->emission + (int64_t)K * t;
    /* The to-states in runs of VITERBI_FROM_ROOM, their backpointers stored as they come. */
    for (int32_t run = first; run < end; run += VITERBI_FROM_ROOM) {
        int32_t stop = end - run < VITERBI_FROM_ROOM ? end : run + VITERBI_FROM_ROOM;
        bestPredecessors(K, paddedK, s->delta, rows, run, stop, u, from);
        int32_t stored = (last < stop ? last : stop) - run;
        if (s->pointerBytes == 1) {
            uint8_t *pointers = (uint8_t *)s->pointers + (int64_t)K * t + run;
            for (int32_t j = 0; j < stored; ++j)
                pointers[j] = (uint8_t)from[j];
        } else {
            uint16_t *pointers = (uint16_t *)s->pointers + (int64_t)K * t + run;
            for (int32_t j = 0; j < stored; ++j)
                pointers[j] = (uint16_t)from[j];
        }
    }
    for (int32_t j = first; j < last; ++j) {
        weights &= (e[j] >= 0.0) & (e[j] <= 1.7976931348623157e308);
        u[j] = u[j] * e[j];
    }
    double largest = u[first];
    int32_t at = first;
    for (int32_t j = first + 1; j < last; ++j) {
        int larger = u[j] > largest;
        largest = larger ? u[j] : largest;
        at = larger ? j : at;
    }
    *scale = largest;
    *top = at;
    return weights;
}

void VITERBI_STEPS(ViterbiSequence *s, int32_t end)
{
    int32_t K = s->K;
    for (; s->t < end; ++s->t) {
        int32_t t = s->t;
        double *u = s->next, scale;
        s->invalid |= !stepShare(s, t, 0, s->paddedK, u, &scale, &s->top);
        if (!(scale > 0.0) || !(scale <= 1.7976931348623157e308)) {
            s->ended = scale > 0.0 ? VITERBI_OVERFLOW : VITERBI_NO_PATH;
            ++s->t;
            return;
        }
        for (int32_t j = 0; j < K; ++j)
            u[j] = u[j] / scale;
        s->scales[t] = scale;
        s->next = s->delta;
        s->delta = u;
    }
}
