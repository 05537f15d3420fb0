/* The two passes of unitsum: the sum, one strict chain on the calling thread,
 * and the division, which may be shared out among threads. */
#include "unit_sum_passes.h"

#include "ordered_sum.h"
#include "parallel.h"

#include <string.h>

/* 2 MiB of values, about a fifth of a millisecond of divisions: 10^6 values
 * go to three threads, and the sum with the division took 1.83-1.91 ms
 * against 2.12-2.29 ms on one (15 cores, busy); shares four times smaller,
 * 15 threads for 10^6, were slower than one thread, each start costing more
 * than its share saved. */
enum { minValuesPerPart = 1 << 18 };

double sumValues(const double *values, int32_t count)
{
    return sumInOrder(values, count);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(_M_X64))
#define UNIT_SUM_WIDE_DIVISION 1

/* The same quotients four at a time where the core has 256-bit vectors: each
 * is still one true division, correctly rounded, and the divider takes four
 * in about the time it takes two. */
__attribute__((target("avx"))) static void divideValuesWide(double *quotients, const double *values, int32_t count,
                                                            double divisor)
{
    typedef double Four __attribute__((vector_size(32)));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Four four;
        memcpy(&four, values + i, sizeof four);
        four = four / divisor;
        memcpy(quotients + i, &four, sizeof four);
    }
    for (; i < count; ++i)
        quotients[i] = values[i] / divisor;
}
#endif

void divideValues(double *quotients, const double *values, int32_t count, double divisor)
{
#ifdef UNIT_SUM_WIDE_DIVISION
    if (count >= 64 && __builtin_cpu_supports("avx")) {
        divideValuesWide(quotients, values, count, divisor);
        return;
    }
#endif
    for (int32_t i = 0; i < count; ++i)
        quotients[i] = values[i] / divisor;
}

typedef struct {
    double *quotients;
    const double *values;
    int32_t count;
    double divisor;
} Division;

static void divideOnePart(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    (void)team;
    const Division *division = context;
    int32_t begin = parallelPartStart(division->count, part, parts);
    int32_t end = parallelPartStart(division->count, part + 1, parts);
    divideValues(division->quotients + begin, division->values + begin, end - begin, division->divisor);
}

void divideValuesInParts(double *quotients, const double *values, int32_t count, double divisor, int32_t threads)
{
    Division division = {quotients, values, count, divisor};
    parallelRun(divideOnePart, &division, parallelPartsFor(threads, count, minValuesPerPart));
}
