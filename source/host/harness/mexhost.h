/* The test harness over the standalone host: what tests, benchmarks and
 * fuzzers use to make arrays, drive a plug-in's mexFunction and ask what the
 * call did. Only they link it; plug-ins cannot include this header, which is
 * on no plug-in's include path.
 *
 * Several threads may call at once, each a host of its own: the arrays a
 * thread makes are its own (another thread's call refuses them), and "the
 * last call" below is the calling thread's. The registered host functions,
 * the plug-ins and what they registered with mexAtExit are the process's;
 * so is the interrupt test hook, for one call at a time. */
#ifndef TILESWEEP_MEXHOST_H
#define TILESWEEP_MEXHOST_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MexEntry)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* A host function reachable through mexCallMATLAB; context is what was registered with it. */
typedef void (*MexhostFunction)(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], void *context);

/* Arrays owned by the caller of the host. Their blocks lie on pages of their
 * own that end where the data ends, so a read past the data faults, and that
 * are read-only while a call runs, so a write to an input faults. real and
 * imag may be NULL, which leaves zeros. */
mxArray *mxhostCreateArray(mxClassID classId, int32_t ndims, const int32_t *dims, mxComplexity complexity,
                           const void *real, const void *imag);
/* Sparse double m x n with column starts jc (n + 1 entries), row indices ir and
 * values pr (and pi when not NULL), jc[n] entries each. */
mxArray *mxhostCreateSparse(int32_t m, int32_t n, const int32_t *jc, const int32_t *ir, const double *pr,
                            const double *pi);
/* Arrays that answer true to mxIsCell and mxIsStruct; their contents are opaque here. */
mxArray *mxhostCreateCell(int32_t ndims, const int32_t *dims);
mxArray *mxhostCreateStruct(int32_t ndims, const int32_t *dims);
/* Frees a caller-owned array: one made above or one a call handed back. */
void mxhostDestroyArray(mxArray *array);
/* Row indices of a sparse array. */
int32_t *mxhostGetIr(const mxArray *array);
/* Byte size of a live host block, or -1 when the host never gave it out. */
int64_t mxhostBlockBytes(const void *block);
/* Caller-owned arrays alive now. */
int32_t mxhostLiveArrays(void);
/* Host blocks alive now: those of caller-owned arrays, and any that a call
 * failed to release. */
int32_t mxhostLiveBlocks(void);

/* Registers (or replaces, or with fn NULL removes) a host function by name. */
void mxhostRegisterFunction(const char *name, MexhostFunction fn, void *context);

typedef struct {
    /* 1-based index of the host allocation that fails (as running out of
     * memory does: the call ends in the host's error); 0 fails none. Every
     * block counts: each part of a new array, each mxMalloc, mxCalloc and
     * mxRealloc, each block of a duplicate. */
    int32_t failAllocation;
    /* Blocks beyond this many bytes fail as running out of memory does; 0 sets no limit. */
    int64_t maxBlockBytes;
    /* The name the plug-in was called by. The errors the host raises itself
     * carry identifiers "<functionName>:<reason>": outOfMemory for a failed
     * allocation, range for a shape beyond the 32-bit limits, and
     * negativeExtent, notNumeric, invalidArray, inputChanged, invalidBlock,
     * undefinedFunction for misuse. NULL stands for "mexFunction". */
    const char *functionName;
    /* A block that would take the call's blocks alive at once beyond this
     * many bytes fails as running out of memory does; 0 sets no limit. */
    int64_t maxTotalBytes;
    /* The interrupt test hook: the host's mexInterruptPending says that an
     * interrupt is pending from its n-th poll of the call on (polled from any
     * thread of the call); 0 never does. */
    int64_t interruptAfterPolls;
} MexhostCallOptions;

enum { MEXHOST_RETURNED = 0, MEXHOST_ERROR = 1, MEXHOST_INTERRUPTED = 2 };

/* Calls entry as the host does: an output slot array of exactly
 * max(nlhs, 1) entries with a guard page behind it, inputs read-only. When
 * the call ends, the arrays left in the slots are handed to outputs (which
 * has room for max(nlhs, 1) entries; NULL where a slot stayed empty) and
 * become caller-owned; every other array and block the call made is
 * released. Returns MEXHOST_RETURNED, MEXHOST_ERROR when the call ended
 * in the host's error (mexErrMsgTxt, mexErrMsgIdAndTxt, a failed allocation,
 * misuse), or MEXHOST_INTERRUPTED when it ended through mexEndInterrupted
 * (every output NULL then, as after an error). options may be NULL. */
int mxhostCall(MexEntry entry, int nlhs, mxArray **outputs, int nrhs, const mxArray **inputs,
               const MexhostCallOptions *options);

/* What the last call did: the message and identifier of the error that
 * ended it ("" when it returned, or when the error carried no identifier). */
const char *mxhostLastError(void);
const char *mxhostLastErrorId(void);
int32_t mxhostLogLength(void);
const char *mxhostLogOperation(int32_t index);
/* Up to three arguments of a logged operation (sizes, counts, class IDs), 0 where unused. */
int64_t mxhostLogArgument(int32_t index, int32_t which);
/* Misuse the host saw: double frees, frees of blocks it never gave out,
 * writes past a block, results smaller than their extents claim... */
int32_t mxhostFaultCount(void);
const char *mxhostFault(int32_t index);
int32_t mxhostAllocationCount(void);
/* The most bytes the last call's blocks held at once: its results and
 * everything it made along the way. */
int64_t mxhostPeakBytes(void);
int32_t mxhostReleasedArrays(void);
/* How many times the last call polled mexInterruptPending. */
int64_t mxhostInterruptPolls(void);
int32_t mxhostReleasedBlocks(void);

/* Opening plug-ins (the loader). */
typedef struct MexPlugin MexPlugin;
MexPlugin *mexhostOpen(const char *path);
const char *mexhostOpenError(void);
MexEntry mexhostEntry(const MexPlugin *plugin);
/* Calls what the plug-in registered with mexAtExit, as a host does before
 * it unloads a plug-in, then unloads it. */
void mexhostClose(MexPlugin *plugin);
/* Calls and forgets what the plug-in of entry registered with mexAtExit. */
void mxhostUnloading(MexEntry entry);

#ifdef __cplusplus
}
#endif

#endif
