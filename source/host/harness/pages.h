/* Page-granular memory for the standalone host: blocks that end at a guard
 * page, and that can be made read-only while a call runs. */
#ifndef TILESWEEP_PAGES_H
#define TILESWEEP_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void *mapping;       /* start of the pages */
    size_t mappingBytes; /* the data pages, the guard page excluded */
    void *data;          /* the block: it ends at the guard page, up to alignment - 1 bytes before it */
} PagedBlock;

/* Maps room for bytes bytes followed by an inaccessible page, the block
 * aligned to alignment (a power of two); returns 0 on failure. */
int pagesMap(size_t bytes, size_t alignment, PagedBlock *block);
void pagesUnmap(PagedBlock *block);
void pagesProtect(PagedBlock *block, int readOnly);

#ifdef __cplusplus
}
#endif

#endif
