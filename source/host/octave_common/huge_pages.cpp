// Transparent huge pages, where the system has them (madvise).
#include "huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tilesweep {

void adviseHugePages(void *block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The kernel takes the advice for whole huge pages only.
    constexpr uintptr_t hugePageBytes = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + hugePageBytes - 1) & ~(hugePageBytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(hugePageBytes - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace tilesweep
