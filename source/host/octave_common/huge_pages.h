// Transparent huge pages for the large blocks of either Octave form: a first
// touch of a 4 KiB page costs about as much as writing it, and giving back
// a large block's touched pages (when a call ends, interrupted or not) costs
// as much again, so a large block offered 2 MiB pages pays for few.
#ifndef TILESWEEP_OCTAVE_COMMON_HUGE_PAGES_H
#define TILESWEEP_OCTAVE_COMMON_HUGE_PAGES_H

#include <cstddef>

namespace tilesweep {

// Only blocks that hold at least two whole huge pages are worth the advice.
constexpr size_t kHugeBlockBytes = size_t(4) << 20;

// Offers the 2 MiB-aligned interior of the block huge pages, before any of
// its pages is touched; nothing changes where the system offers none.
void adviseHugePages(void *block, size_t bytes);

}  // namespace tilesweep

#endif
