// Test-side helpers for driving plug-ins through the standalone host: owned
// arrays, calls that report what the host saw, and bit-exact comparisons.
#pragma once

#include "mexhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tilesweep {

struct ArrayDeleter {
    void operator()(mxArray *array) const { mxhostDestroyArray(array); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

Array doubleArray(const std::vector<int32_t> &dims, const std::vector<double> &values);
Array complexArray(const std::vector<int32_t> &dims, const std::vector<double> &real, const std::vector<double> &imag);
Array scalar(double value);
Array row(const std::vector<double> &values);
Array numericArray(mxClassID classId, const std::vector<int32_t> &dims, const void *real, const void *imag = nullptr);
// A char row as the standalone host stores text: one 2-byte unit per character.
Array text(const std::u16string &characters);
Array sparse(int32_t m, int32_t n, const std::vector<int32_t> &jc, const std::vector<int32_t> &ir,
             const std::vector<double> &pr, const std::vector<double> &pi = {});

// Where plug-ins are opened from: the directory that TILESWEEP_PLUGIN_DIR
// names (an unpacked archive, say), or else null for the test binaries' own.
const char *pluginDirectory();
// The file of the plug-in NAME there, with the platform's plug-in suffix.
std::string pluginPath(const std::string &name);

// A plug-in opened from pluginDirectory() by its name.
class Plugin {
public:
    explicit Plugin(const std::string &name);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;
    MexEntry entry() const { return entry_; }
    const std::string &name() const { return name_; }

private:
    std::string name_;
    MexPlugin *plugin_;
    MexEntry entry_;
};

// What one call through the host did. Owns the results it handed back.
struct CallResult {
    int status = MEXHOST_ERROR;
    std::string error;
    std::string errorId;
    std::vector<Array> outputs;
    std::vector<std::string> log;
    std::vector<std::string> faults;
    int32_t allocations = 0;
    int64_t peakBytes = 0;  // the most bytes the call's blocks held at once
    int32_t releasedArrays = 0;
    int32_t releasedBlocks = 0;
    int64_t interruptPolls = 0;  // how often the call asked whether an interrupt is pending

    bool returned() const { return status == MEXHOST_RETURNED; }
    bool interrupted() const { return status == MEXHOST_INTERRUPTED; }
    const mxArray *output(size_t k) const { return outputs.at(k).get(); }
    // How many times the log names operation.
    int count(const std::string &operation) const;
};

CallResult callPlugin(MexEntry entry, int nlhs, const std::vector<const mxArray *> &inputs,
                      MexhostCallOptions options = MexhostCallOptions{});
// Called by the plug-in's name unless options name it otherwise.
CallResult callPlugin(const Plugin &plugin, int nlhs, const std::vector<const mxArray *> &inputs,
                      MexhostCallOptions options = MexhostCallOptions{});

std::vector<int32_t> dimsOf(const mxArray *array);
std::vector<double> realValues(const mxArray *array);
std::vector<double> imagValues(const mxArray *array);

// Bit-for-bit equality of doubles; a failure names the first differing index
// and shows both values in hex.
::testing::AssertionResult bitsEqual(const std::vector<double> &actual, const std::vector<double> &expected);
::testing::AssertionResult bitsEqual(const double *actual, const double *expected, size_t count);

}  // namespace tilesweep
