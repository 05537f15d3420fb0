// Inside the standalone host's libmx: the record of an array, the host's
// state, and the helpers its operations (libmx.cpp), the running of a call
// (call.cpp) and its arrays and blocks (host_state.cpp) share. Nothing here is
// exported.
#ifndef TILESWEEP_HOST_STATE_H
#define TILESWEEP_HOST_STATE_H

#include "standalone.h"
// After mex.h (in standalone.h), whose numbering it checks.
#include "class_numbering.h"

#include <atomic>
#include <csetjmp>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The host's record of an array, on the core's table of the blocks it holds:
// columnStarts and rowIndices are 32-bit.
struct mxArray_tag : tilesweep::core::HeldBlocks {
    mxClassID classId;
    bool complex;
    bool sparse;
    bool isInput;  // an input of the running call: never to be changed
    std::vector<int32_t> dims;
    // Extents moved into a block of their own (standalonePinExtents), and where it came from.
    int32_t *pinnedDims;
    const tilesweep::core::BlockAllocator *pinnedDimsAllocator;
    int32_t nzmax;
};

namespace tilesweep {
namespace standalone {

// The host as one thread of the process sees it: each thread that calls is a
// host of its own, with its own arrays, ledger and running call (a thread
// that runs a call holds what the call made; it cannot run two at once).
struct Host {
    core::Ledger ledger;
    const core::BlockAllocator *callAllocator = nullptr;  // nullptr: the heap allocator

    std::jmp_buf *escape = nullptr;
    std::string functionName = "mexFunction";
    const mxArray **inputs = nullptr;
    int32_t inputCount = 0;
    int32_t releasedArrays = 0;
    int32_t releasedBlocks = 0;
    char error[1024] = "";
    char errorId[256] = "";

    // The interrupt test hook for this thread's next call: the poll from
    // which on an interrupt is pending (0: never).
    int64_t interruptAfterPolls = 0;

    // The entry whose call is running, which mexAtExit registers for.
    StandaloneEntry runningEntry = nullptr;
};

// What the whole process shares: who watches, the functions mexCallMATLAB
// finds, what each plug-in registered with mexAtExit, and the interrupt, which
// like a user's Ctrl-C is the process's and is polled from any thread.
struct Process {
    // Set before calls begin (the harness sets them once).
    StandaloneObserver observer{};
    StandaloneFunctionFinder finder = nullptr;
    void *finderContext = nullptr;

    // The interrupt test hook as the running call armed it, and the polls
    // that call made, from any thread. It serves one call at a time: a call
    // that begins beside another arms it anew and counts from 0 again.
    std::atomic<int64_t> armedInterruptAfterPolls{0};
    std::atomic<int64_t> interruptPolls{0};
    std::atomic<int32_t> callsRunning{0};

    // What each plug-in registered with mexAtExit, by the entry whose call
    // registered it: called when the harness closes the plug-in.
    std::mutex exitLock;
    std::vector<std::pair<StandaloneEntry, void (*)(void)>> exitFunctions;
};

// The calling thread's.
Host &host();
Process &process();
bool callRunning();
// Tells the observer of an operation of the running call.
void note(const char *operation, int64_t a = 0, int64_t b = 0, int64_t c = 0);
void misuse(const std::string &what);
// Ends the running call in the host's error, as the real host does.
[[noreturn]] void raiseWithId(const char *identifier, const char *message);
// An error of the host's own, identified as "<function called>:<reason>".
[[noreturn]] void raise(const char *reason, const char *message);

const core::BlockAllocator &heapAllocator();
// Where the blocks that calls make come from.
const core::BlockAllocator &callAllocator();
// A block from allocator; a call that finds no memory ends in the host's error.
void *newBlock(const core::BlockAllocator &allocator, size_t bytes, bool zero);
// What follows when there is no memory for bytes: the call's error, or outside a call the end.
[[noreturn]] void outOfMemory(size_t bytes);

mxArray *newArray(mxClassID classId, bool complex, bool sparse, std::vector<int32_t> dims);
void destroyArray(mxArray *array);
// Zeroed blocks for the array's data (nzmax values when sparse), attached to it.
void allocateData(mxArray *array, const core::BlockAllocator &allocator);
void unpinExtents(mxArray *array);
bool isKnownArray(const mxArray *array);
// Every operation on an array checks that it is one; a stray pointer is the plug-in's fault.
const mxArray *checked(const mxArray *array, const char *operation);
mxArray *checkedWritable(mxArray *array, const char *operation);
// A shape the 32-bit host can make.
void admitShape(uint64_t elements, size_t elementBytes);

}  // namespace standalone
}  // namespace tilesweep

#endif
