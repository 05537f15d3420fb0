#include "unit_sum.h"

double sumValues(const double *values, int32_t count)
{
    /* +0.0, so that a run of negative zeros sums to +0.0. */
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

void divideValues(double *values, int32_t count, double divisor)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = values[i] / divisor;
}
