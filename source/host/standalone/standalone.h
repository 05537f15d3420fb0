// The standalone host's inner side: what its libmex and the test harness ask
// of its libmx beyond the operations the plug-ins call. Neither this header
// nor its directory is on a plug-in's include path.
//
// libmx keeps the state of the host: its arrays, the ledger of blocks, the
// running call. The harness drives calls and watches them through what is
// declared here; libmx knows nothing of the harness.
//
// Threads: each thread of the process that makes arrays and calls is a host
// of its own, as a host's pool of threads each calling a plug-in would be:
// its arrays, their ledger, its running call with its error, and its allocator
// are its own, so threads may call at once. An array is known only to the
// thread that made it (another thread's call refuses it as no host array),
// and a thread runs one call at a time; a thread's host is kept until the
// process ends (per_thread.h). What the process shares, each set
// before calls begin: the observer and the function finder. mexAtExit's
// records are the process's too, as the plug-ins are, and so is the interrupt
// test hook, polled from any thread: like a user's Ctrl-C it serves one call
// at a time (a call that begins arms it anew).
#ifndef TILESWEEP_STANDALONE_H
#define TILESWEEP_STANDALONE_H

#include "host_core.h"
#include "mex.h"

extern "C" {

// Told of every operation a call makes (its name and up to three arguments:
// sizes, counts, class IDs) and of every misuse the host sees (double frees,
// blocks it never gave out, writes past a block...), on the thread of the call
// that made it. Either may be NULL.
struct StandaloneObserver {
    void (*operation)(const char *name, int64_t a, int64_t b, int64_t c, void *context);
    void (*misuse)(const char *what, void *context);
    void *context;
};
MX_API void standaloneObserve(const StandaloneObserver *observer);

// The host's own allocator, from the C heap: a canary behind each block (or
// AddressSanitizer's redzone) tells of writes past it.
MX_API const tilesweep::core::BlockAllocator *standaloneHeapAllocator(void);
// Where the blocks that the calling thread's calls make come from: NULL for
// the heap allocator. A fault layer goes in front of it here; the allocator
// must outlive its blocks.
MX_API void standaloneUseAllocator(const tilesweep::core::BlockAllocator *allocator);

// Finds the host function name for mexCallMATLAB and calls it, returning 1;
// 0 when there is none.
typedef int (*StandaloneFunctionFinder)(const char *name, int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                                        void *context);
MX_API void standaloneFindFunctionsWith(StandaloneFunctionFinder finder, void *context);

// Runs entry as the host does, called by functionName (the start of the
// identifiers of the host's own errors). When it ends, the arrays left in the
// slots (slotCount of them) are handed back: each outlives the call, owned by
// the caller, and a slot that holds no result of this call is emptied (and
// reported as misuse when it holds something). Every other array and block the
// call made is released. Returns 0 when the entry returned, 1 when the call
// ended in the host's error, 2 when it ended as interrupted; slots are all
// emptied in both.
typedef void (*StandaloneEntry)(int, mxArray **, int, const mxArray **);
MX_API int standaloneCall(const char *functionName, StandaloneEntry entry, int nlhs, mxArray **slots,
                          int32_t slotCount, int nrhs, const mxArray **inputs);
struct StandaloneCallEnd {
    const char *error;    // "" when the call returned
    const char *errorId;  // "" when it returned or the error had none
    int32_t releasedArrays;
    int32_t releasedBlocks;
};
MX_API StandaloneCallEnd standaloneLastCall(void);

// Arrays made outside calls, owned by the caller: zeroed data blocks from
// allocator (none for cells and structs; nzmax values for sparse ones).
MX_API mxArray *standaloneNewArray(mxClassID classId, bool complex, bool sparse, int32_t ndims, const int32_t *dims,
                                   int32_t nzmax, const tilesweep::core::BlockAllocator *allocator);
MX_API bool standaloneIsArray(const mxArray *array);
MX_API void standaloneDestroyArray(mxArray *array);
// The blocks the array holds, in this order: real, imag, column starts, row
// indices, pinned extents (NULL where none).
MX_API void standaloneArrayBlocks(const mxArray *array, void *blocks[5]);
// Moves the array's extents into a block of allocator's, which the array
// keeps until it is destroyed or its extents change; returns it.
MX_API const int32_t *standalonePinExtents(mxArray *array, const tilesweep::core::BlockAllocator *allocator);
// Byte size of a live host block, or -1 when the host never gave it out.
MX_API int64_t standaloneBlockBytes(const void *block);
MX_API int32_t standaloneLiveBlocks(void);
MX_API int32_t standaloneCallerArrays(void);

// The optional interrupt operations' test hook: in the next call, the n-th
// poll of standalonePollInterrupt (mexInterruptPending) and every later one
// say that an interrupt is pending; 0 never does. Polls are counted from any
// thread; standaloneInterruptPolls gives those of the last call to begin.
// standaloneEndInterrupted (mexEndInterrupted) ends the running call as
// interrupted.
MX_API void standaloneInterruptAfterPolls(int64_t n);
MX_API int standalonePollInterrupt(void);
MX_API int64_t standaloneInterruptPolls(void);
MX_API MX_NORETURN void standaloneEndInterrupted(void);

// mexAtExit: the running call's plug-in (known by its entry) registers
// exitFunction, replacing what it registered before; returns 0 (1, and a
// misuse, outside a call). standaloneUnloading calls and forgets what the
// plug-in of entry registered, as the plug-in is about to be unloaded.
MX_API int standaloneAtExit(void (*exitFunction)(void));
MX_API void standaloneUnloading(StandaloneEntry entry);

// The work of libmex: mexErrMsgTxt and mexErrMsgIdAndTxt (operation, logged)
// end the running call; identifier may be NULL. mexCallMATLAB.
MX_API MX_NORETURN void standaloneRaise(const char *operation, const char *identifier, const char *message);
MX_API int standaloneInvoke(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name);

}  // extern "C"

#endif
