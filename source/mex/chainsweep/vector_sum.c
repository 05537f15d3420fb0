/* vectorSum and divideBySum: the recursion's two vector routines. */
#include "forward_backward.h"

#include "ordered_sum.h"

double vectorSum(const double *values, int32_t n)
{
    return sumInOrder(values, n);
}

double *divideBySum(double *values, int32_t n)
{
    double sum = vectorSum(values, n);
    for (int32_t k = 0; k < n; ++k)
        values[k] = values[k] / sum;
    return values;
}
