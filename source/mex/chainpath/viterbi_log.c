/* The natural log written out in double arithmetic, each operation rounded
 * in a fixed order, so that a log-probability has the same bits on every
 * host. x = 2^k * m with m in [sqrt(1/2), sqrt(2)); with f = m - 1 (exact)
 * and s = f / (2 + f), log(m) = 2 atanh(s) = 2s + s R(s^2), where
 * R(z) = 2z/3 + 2z^2/5 + ... and 2s = f - s f; |s| < 0.172, so the series
 * to z^11 leaves less than 2^-60 of log(m). ln 2 is split in two, its high
 * part with 34 significant bits, so that k times it is exact. */
#include "viterbi.h"

#include <stdint.h>
#include <string.h>

static const double LN2_HIGH = 0x1.62e42fefa0000p-1;
static const double LN2_LOW = 0x1.cf79abc9e3b3ap-40;
static const double SQRT2 = 0x1.6a09e667f3bcdp+0;

double viterbiLog(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    int k = 0;
    if (bits < UINT64_C(0x0010000000000000)) { /* subnormal: scaled into the normal range, exactly */
        x *= 0x1p54;
        memcpy(&bits, &x, sizeof bits);
        k = -54;
    }
    k += (int)(bits >> 52) - 1023;
    bits = (bits & UINT64_C(0x000fffffffffffff)) | UINT64_C(0x3ff0000000000000);
    double m;
    memcpy(&m, &bits, sizeof m);
    if (m > SQRT2) {
        m *= 0.5;
        ++k;
    }
    double f = m - 1.0;
    double s = f / (2.0 + f);
    double z = s * s;
    double r = z * (2.0 / 3 + z * (2.0 / 5 + z * (2.0 / 7 + z * (2.0 / 9 + z * (2.0 / 11 + z * (2.0 / 13 +
               z * (2.0 / 15 + z * (2.0 / 17 + z * (2.0 / 19 + z * (2.0 / 21 + z * (2.0 / 23)))))))))));
    double halfSquare = 0.5 * f * f;
    double dk = (double)k;
    return dk * LN2_HIGH - ((halfSquare - (s * (halfSquare + r) + dk * LN2_LOW)) - f);
}
