/* Page-granular blocks for the standalone host, from the operating system:
 * each ends at a guard page and can be made read-only while a call runs. */
#include "pages.h"

#include <stdint.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

/* Maps whole data pages plus one inaccessible page and sets the block against that last page, so
   that running past its end faults. pagesMap fills the record that pagesProtect and pagesUnmap
   work from; its mappingBytes leaves out the guard page, so protection changes never open that
   page, and munmap has to add it back. */
static size_t pageBytes(void)
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return (size_t)sysconf(_SC_PAGESIZE);
#endif
}

int pagesMap(size_t bytes, size_t alignment, PagedBlock *block)
{
    size_t page = pageBytes();
    size_t dataPages = (bytes + page - 1) / page;
    /* A block of zero bytes still gets a data page, and its data then points at the guard page
       itself, so touching even its first byte faults. */
    if (dataPages == 0)
        dataPages = 1;
    size_t mappingBytes = dataPages * page;
#if defined(_WIN32)
    char *mapping = (char *)VirtualAlloc(NULL, mappingBytes + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == NULL)
        return 0;
    DWORD previous;
    VirtualProtect(mapping + mappingBytes, page, PAGE_NOACCESS, &previous);
#else
    char *mapping = (char *)mmap(NULL, mappingBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return 0;
    mprotect(mapping + mappingBytes, page, PROT_NONE);
#endif
    /* Rounding the size up keeps data aligned, since the pages end on a multiple of the alignment:
       with 4096-byte pages, 20 bytes at alignment 16 take 32, so data starts at offset 4064 and 12
       spare bytes precede the guard page. */
    size_t alignedBytes = (bytes + alignment - 1) & ~(alignment - 1);
    block->mapping = mapping;
    block->mappingBytes = mappingBytes;
    block->data = mapping + mappingBytes - alignedBytes;
    return 1;
}

void pagesUnmap(PagedBlock *block)
{
    if (block->mapping == NULL)
        return;
#if defined(_WIN32)
    VirtualFree(block->mapping, 0, MEM_RELEASE);
#else
    munmap(block->mapping, block->mappingBytes + pageBytes());
#endif
    /* Cleared so that unmapping the same record again does nothing. */
    block->mapping = NULL;
    block->data = NULL;
}

void pagesProtect(PagedBlock *block, int readOnly)
{
#if defined(_WIN32)
    DWORD previous;
    VirtualProtect(block->mapping, block->mappingBytes, readOnly ? PAGE_READONLY : PAGE_READWRITE, &previous);
#else
    mprotect(block->mapping, block->mappingBytes, readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
#endif
}
