// Data blocks of the native Octave host. Every block comes from the global
// operator new with exactly the bytes asked for, so that an Octave array can
// take it over as its own storage: Octave's arrays give their storage back
// with operator delete, sized by their element count.
#ifndef TILESWEEP_OCTAVE_OCT_PAGE_ADVICE_H
#define TILESWEEP_OCTAVE_OCT_PAGE_ADVICE_H

#include <cstddef>

namespace tilesweep {

// A block of bytes; throws std::bad_alloc when there is no memory. Large
// blocks are offered transparent huge pages before any of their pages is
// touched. zero fills the block with zero bytes.
void *newBlock(size_t bytes, bool zero);
void deleteBlock(void *block, size_t bytes);
// The whole pages of bytes from start, which nothing will read again, go
// back to the system now rather than when their block is deleted; they read
// as zeros if touched. Ranges too short to be worth it are left alone.
void givePagesBack(void *start, size_t bytes);

}  // namespace tilesweep

#endif
