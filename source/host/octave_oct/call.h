// One call of a plug-in in the native Octave host: its inputs, its output
// slots, and the ledger (the host core's) of what it made, which the call
// releases when it ends, however it ends. Every helper that needs the call is
// handed it; only the operations, which a plug-in calls without naming one,
// ask for the call that runs now.
#ifndef TILESWEEP_OCTAVE_NATIVE_CALL_H
#define TILESWEEP_OCTAVE_NATIVE_CALL_H

#include "array.h"
#include "native.h"

#include <cstddef>
#include <cstdint>

namespace tilesweep {
namespace native {

struct CallStorage;

class Call {
public:
    // The call of the plug-in the user called as name, with Octave's
    // arguments and nargout: max(nargout, 1) output slots.
    Call(const char *name, const octave_value_list &args, int nargout);
    // Releases every array the call made and every block it did not hand over.
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    void run(MexEntry entry);

    const char *name() const { return name_; }
    int32_t slotCount() const;
    mxArray_tag *slot(int32_t index) const;

    core::Ledger &ledger();
    // Where the call's blocks come from.
    const core::BlockAllocator *allocator() const;
    // A block of the ledger's, made by the call; std::bad_alloc when there is no memory.
    void *allocate(size_t bytes, bool zero);
    // mxRealloc of a block of the call (core::reallocateBlock); std::bad_alloc when there is no memory.
    void *reallocate(void *block, size_t bytes);
    // The bytes of a block of the call, or -1 when the call never gave it out.
    int64_t blockBytes(const void *block) const;
    // A new array of the call, released when the call ends unless it is handed over.
    mxArray_tag *newArray();
    // An array of this call, or an input: anything else would reach into
    // memory that is not the host's. what names the array in the error.
    mxArray_tag *checked(const mxArray_tag *array, const char *what);

    // The call that runs now, for the operations of the plug-ins.
    static Call &running();

private:
    void release() noexcept;
    static void destroyArray(core::HeldBlocks *array, void *context);

    const char *name_;
    Call *outer_;
    CallStorage *storage_;
    int32_t inputCount_ = 0;
    int nlhs_ = 0;
};

// Ends the call with Octave's error, identified as "<function>:<reason>",
// the message prefixed with the function's name.
[[noreturn]] void fail(const Call &call, const char *reason, const char *format, ...);

}  // namespace native
}  // namespace tilesweep

#endif
