/* Compiling part of a file for a wider instruction set than the build's own,
 * from inside the file: every way of building (CMake, mkoctfile for the
 * Octave package, a host's mex command) compiles every file alike, and each
 * per-instruction-set file still comes out with its own loops. GCC, MinGW and
 * clang take the pragmas; another compiler (MSVC) builds the baseline alone.
 *
 * Include every header first, then open the region, include the loops and
 * close it: the headers' inline functions stay the baseline's, and inline
 * into the wider loops all the same. Contraction stays off (the build's
 * -ffp-contract=off), so a target that has FMA still forms none. */
#ifndef TILESWEEP_VECTOR_TARGET_H
#define TILESWEEP_VECTOR_TARGET_H

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VECTOR_TARGETS_BUILT 1
#define VECTOR_TARGET_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VECTOR_TARGET_BEGIN(features) \
    VECTOR_TARGET_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define VECTOR_TARGET_END VECTOR_TARGET_PRAGMA(clang attribute pop)
#else
#define VECTOR_TARGET_BEGIN(features) VECTOR_TARGET_PRAGMA(GCC push_options) VECTOR_TARGET_PRAGMA(GCC target(features))
#define VECTOR_TARGET_END VECTOR_TARGET_PRAGMA(GCC pop_options)
#endif
#else
#define VECTOR_TARGETS_BUILT 0
#endif

#endif
