/* replicateInPlace: a block of bytes extended in place to several copies of
 * itself by repeated doubling. */
#include "block_replication.h"

#include <string.h>

/* Each pass starts with the bytes up to start + length filled and remaining
 * blocks of length bytes still to lay end to end from start, the first of them
 * in place. Every copy goes to the range directly behind its source, so no
 * copy overlaps itself and every byte is written once. */
void replicateInPlace(unsigned char *block, int32_t blockBytes, int32_t count)
{
    unsigned char *start = block;
    int32_t length = blockBytes;
    int32_t remaining = count;
    while (remaining != 1) {
        memcpy(start + length, start, (size_t)length);
        if (remaining & 1) {
            start += length;
            memcpy(start + length, start, (size_t)length);
        }
        /* The next pass's block is the last 2 * length bytes filled; it never
         * reaches past the finished result, so the doubling cannot overflow. */
        length = 2 * length;
        remaining >>= 1;
    }
}
