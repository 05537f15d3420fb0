/* What every pass of a copy of the loops reads and writes by: a slice of
 * the transitions, vectors as wide as the copy's instruction set, hints to
 * the cache and stores around it. Included through
 * forward_backward_passes-inl.h into each copy; everything here is static. */
#ifndef TILESWEEP_FORWARD_BACKWARD_VECTORS_INL_H
#define TILESWEEP_FORWARD_BACKWARD_VECTORS_INL_H

#include "forward_backward_passes_headers.h"

/* Slice s of the transitions: sliceStride is K * K for one slice per move,
 * 0 for one matrix that serves every move. Offsets are formed in 64 bits:
 * K * K * (T - 1) may pass 2^31 on a 64-bit build. */
static const double *transitionSlice(const double *transition, int64_t sliceStride, int32_t s)
{
    return transition + sliceStride * s;
}

/* Inlined into each copy of the loops that is made for a fixed K. */
#if defined(__GNUC__)
#define inlinedIntoEachCopy inline __attribute__((always_inline))
#else
#define inlinedIntoEachCopy inline
#endif

/* A hint that the line at address will be read soon; it changes no result.
 * The second form leaves the first-level cache alone, for lines fetched
 * well before they are read. */
#if defined(__GNUC__)
#define prefetchForRead(address) __builtin_prefetch(address)
#define prefetchIntoSecondCache(address) __builtin_prefetch(address, 0, 2)
#else
#define prefetchForRead(address) ((void)(address))
#define prefetchIntoSecondCache(address) ((void)(address))
#endif

enum { COLUMN_GROUP = 8, LINE_ROWS = 8 };

/* Up to this many states, a few slices fit the first-level cache. */
enum { SLICES_IN_FIRST_CACHE = 64 };

/* A vector of doubles as wide as this copy's instruction set handles well;
 * its arithmetic is that of each lane alone, and a scalar beside a vector
 * stands for that scalar in every lane. */
#if defined(__AVX__)
typedef double Lanes __attribute__((vector_size(32)));
#else
typedef double Lanes __attribute__((vector_size(16)));
#endif
enum { LANES = sizeof(Lanes) / sizeof(double) };

static inlinedIntoEachCopy Lanes loadLanes(const double *from)
{
    Lanes lanes;
    memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

static inlinedIntoEachCopy void storeLanes(double *to, Lanes lanes)
{
    memcpy(to, &lanes, sizeof lanes);
}

/* A result stored around the cache: xi is written once and not read again
 * by the passes, so a large one need not first be read in for ownership. */
static inlinedIntoEachCopy void storeStreaming(double *to, double value)
{
#if defined(__x86_64__) || defined(_M_X64)
    long long bits;
    memcpy(&bits, &value, sizeof bits);
    _mm_stream_si64((long long *)to, bits);
#else
    *to = value;
#endif
}

static void finishStreaming(void)
{
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_sfence();
#endif
}

/* to[0 .. count-1] = from[0 .. count-1], stored around the cache two at a
 * time once to reaches a 16-byte boundary. */
static inlinedIntoEachCopy void streamValues(double *to, const double *from, int32_t count)
{
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    int32_t k = 0;
    if (((uintptr_t)to & 15) != 0 && count > 0) {
        to[0] = from[0];
        k = 1;
    }
    for (; k + 2 <= count; k += 2)
        _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
    for (; k < count; ++k)
        to[k] = from[k];
#else
    memcpy(to, from, (size_t)count * sizeof(double));
#endif
}

#endif
