// What every fuzz target shares: fuzz bytes turned into host arrays of every
// kind, and a call through the standalone host that checks what must hold
// after any call whatever the plug-in: no host fault, inputs untouched, an end
// in results or in the host's error, and nothing left behind.
#pragma once

#include "mexhost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tilesweep {
namespace fuzz {

// Prints the breach and aborts, which libFuzzer reports as a crash.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A double drawn mostly from the edges of the rules (0, -0, NaN, +-Inf,
// fractions, negative, the 32-bit limits, huge), sometimes from raw bytes.
double fuzzedDouble(FuzzedDataProvider &bytes);
// A small non-negative extent, now and then a larger one.
int32_t fuzzedExtent(FuzzedDataProvider &bytes);

// Caller-owned input arrays, destroyed with the set.
class Inputs {
public:
    Inputs() = default;
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;
    ~Inputs();
    mxArray *add(mxArray *array);
    const std::vector<mxArray *> &arrays() const { return arrays_; }
    int count() const { return (int)arrays_.size(); }
    const mxArray *operator[](int k) const { return arrays_.at(k); }

private:
    std::vector<mxArray *> arrays_;
};

// Any array: every numeric class, logical and char, real or complex, sparse,
// cell, struct or function handle, up to five dimensions, zero extents among them.
mxArray *fuzzedArray(FuzzedDataProvider &bytes);
// Up to seven of them as a call's inputs: a call of any arguments at all.
void addFuzzedArrays(FuzzedDataProvider &bytes, Inputs &inputs);
// A full array of the given class and complexity, of any shape up to five dimensions.
mxArray *fuzzedNumericArray(FuzzedDataProvider &bytes, mxClassID classId, bool complex);
// A sparse double array up to 6 x 6, real or complex.
mxArray *fuzzedSparse(FuzzedDataProvider &bytes);
// A full real double array of the given shape holding fuzzed doubles, or
// positive weights when weights is set.
mxArray *fuzzedDoubleArray(FuzzedDataProvider &bytes, const std::vector<int32_t> &dims, bool weights);
mxArray *scalarArray(double value);

// True one time in oneIn, and never once the bytes have run out, so that a
// short input falls back on the well-formed choice.
bool rarely(FuzzedDataProvider &bytes, int oneIn);

// Mostly 0; now and then the index of the host allocation that is to fail.
int32_t fuzzedFailure(FuzzedDataProvider &bytes);

// One call's end. Owns the results; destroying it checks that the host holds
// no more arrays and blocks than before the call.
class Outcome {
public:
    Outcome(int status, std::string error, std::string errorId, bool allocationFailed, std::vector<mxArray *> outputs,
            int32_t liveArrays, int32_t liveBlocks);
    Outcome(const Outcome &) = delete;
    Outcome &operator=(const Outcome &) = delete;
    ~Outcome();
    bool returned() const { return status_ == MEXHOST_RETURNED; }
    // The call ended because the allocation it was told to fail failed.
    bool allocationFailed() const { return allocationFailed_; }
    const std::string &error() const { return error_; }
    const std::string &errorId() const { return errorId_; }
    int slots() const { return (int)outputs_.size(); }
    const mxArray *output(int k) const { return outputs_.at(k); }

private:
    int status_;
    std::string error_, errorId_;
    bool allocationFailed_;
    std::vector<mxArray *> outputs_;
    int32_t liveArrays_, liveBlocks_;
};

// Calls entry through the host, by functionName, with blocks limited to a few
// MiB, failing the given allocation (0 fails none), and checks the oracles
// every call must meet.
Outcome callChecked(MexEntry entry, const char *functionName, int nlhs, const Inputs &inputs, int32_t failAllocation);

// The message of a host error that any call may meet: the call asked for more
// memory than the host gives.
bool isHostMemoryError(const std::string &error);

// Checks that a call against the rules ended in the plug-in's refusal (a
// message that starts with refusalPrefix), and one within them in results or,
// when mayRunOutOfMemory, in the host's out-of-memory error. True when the
// call handed back results to check further.
bool endsAsTheRulesSay(const Outcome &outcome, bool withinRules, const char *refusalPrefix, bool mayRunOutOfMemory);

// True when nlhs asks for more than the results function gives, having
// checked that the call was refused for it, with <function>:outputCount.
bool refusedForOutputCount(const Outcome &outcome, const char *function, int nlhs, int gives);

// What the hidden Markov plug-ins' readers accept, as the fuzz targets
// restate it: a count input is a non-empty full number (numeric or logical)
// whose truncation fits in 32 bits, held in *count; an option word is text
// that reads as word, whatever the case of its ASCII letters.
bool acceptedCount(const mxArray *input, int64_t *count);
bool isWord(const mxArray *input, const char *word);

// Dimensions as the host keeps them: at least two, trailing ones dropped.
std::vector<int32_t> hostDims(std::vector<int32_t> dims);
std::vector<int32_t> dimsOf(const mxArray *array);
// Whether every element of array is a real double equal bit for bit to
// expected, a NaN matching any NaN.
bool doubleBitsEqual(const mxArray *array, const std::vector<double> &expected, size_t *firstDifference);

}  // namespace fuzz
}  // namespace tilesweep
