/* Everything the passes include, for the per-variant files to include before
 * they open their target region (vector_target.h): the headers' inline
 * functions are then the baseline's, and no system header is compiled for a
 * wider target than the build's. */
#ifndef TILESWEEP_FORWARD_BACKWARD_PASSES_HEADERS_H
#define TILESWEEP_FORWARD_BACKWARD_PASSES_HEADERS_H

#include "forward_backward_kernels.h"
#include "ordered_sum.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#endif

#endif
