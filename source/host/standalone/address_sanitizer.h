// Whether the standalone host is built under AddressSanitizer, which changes
// how it guards its blocks (the sanitizer's redzones instead of canaries), and
// the poisoning of bytes that no one may touch.
#ifndef TILESWEEP_ADDRESS_SANITIZER_H
#define TILESWEEP_ADDRESS_SANITIZER_H

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TILESWEEP_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define TILESWEEP_ASAN 1
#endif

#if defined(TILESWEEP_ASAN)
#  include <sanitizer/asan_interface.h>
#  define POISON(start, bytes) ASAN_POISON_MEMORY_REGION(start, bytes)
#  define UNPOISON(start, bytes) ASAN_UNPOISON_MEMORY_REGION(start, bytes)
#else
#  define POISON(start, bytes) ((void)(start), (void)(bytes))
#  define UNPOISON(start, bytes) ((void)(start), (void)(bytes))
#endif

#endif
