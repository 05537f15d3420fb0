/* Reading one stored value of a full, real numeric or logical array as a
 * double, whatever its class: the counts and lengths the entry points take
 * come in any of them. */
#ifndef TILESWEEP_STORED_NUMBER_H
#define TILESWEEP_STORED_NUMBER_H

#include "mex.h"

#include <stdint.h>

/* Element k of data, whose class is classId: the value converted to double
 * (64-bit integers to the nearest double); a logical is 0 or 1. Any other
 * class is read as a logical, one byte per element. */
double storedNumber(const void *data, mxClassID classId, int64_t k);

#endif
