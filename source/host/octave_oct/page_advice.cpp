// Blocks from operator new, with transparent huge pages for large ones: a
// first touch of a 4 KiB page costs about as much as writing it, so a large
// result otherwise pays for its pages twice over. A large block to be zeroed
// has its whole pages dropped instead of written: the kernel gives private
// anonymous memory back as zero pages on the next touch, as it gives fresh
// pages, so the zeros cost no pass of their own. Pages whose contents are
// spent are dropped the same way.

#include "page_advice.h"

#include "huge_pages.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace tilesweep {

namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t(2) << 20;

// Drops the whole pages of [first, last): the kernel gives private anonymous
// memory (as operator new's is) back as zero pages on the next touch. Sets
// the dropped range, empty when nothing was dropped.
bool dropWholePages(uintptr_t first, uintptr_t last, uintptr_t *start, uintptr_t *end)
{
    uintptr_t pageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    *start = (first + pageBytes - 1) & ~(pageBytes - 1);
    *end = last & ~(pageBytes - 1);
    if (*end <= *start || madvise(reinterpret_cast<void *>(*start), *end - *start, MADV_DONTNEED) != 0) {
        *start = *end = first;
        return false;
    }
    return true;
}

// Zeroes a large block: its whole pages by dropping them, the partial pages
// at either end by writing.
void zeroLarge(void *block, size_t bytes)
{
    uintptr_t first = reinterpret_cast<uintptr_t>(block);
    uintptr_t last = first + bytes;
    uintptr_t start, end;
    if (!dropWholePages(first, last, &start, &end)) {
        std::memset(block, 0, bytes);
        return;
    }
    std::memset(block, 0, start - first);
    std::memset(reinterpret_cast<void *>(end), 0, last - end);
}

}  // namespace

void *newBlock(size_t bytes, bool zero)
{
    void *block = ::operator new(bytes);
    if (bytes < kHugeBlockBytes) {
        if (zero)
            std::memset(block, 0, bytes);
        return block;
    }
    adviseHugePages(block, bytes);
    if (zero)
        zeroLarge(block, bytes);
    return block;
}

void deleteBlock(void *block, size_t bytes)
{
    ::operator delete(block, bytes);
}

void givePagesBack(void *start, size_t bytes)
{
    if (bytes < kHugePageBytes)
        return;
    uintptr_t first = reinterpret_cast<uintptr_t>(start), dropStart, dropEnd;
    dropWholePages(first, first + bytes, &dropStart, &dropEnd);
}

}  // namespace tilesweep
