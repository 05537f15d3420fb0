#include "forward_backward.h"

double vectorSum(const double *values, int32_t n)
{
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k)
        sum += values[k];
    return sum;
}

double *divideBySum(double *values, int32_t n)
{
    double sum = vectorSum(values, n);
    for (int32_t k = 0; k < n; ++k)
        values[k] = values[k] / sum;
    return values;
}
