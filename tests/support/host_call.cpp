// The tests' side of the standalone host: arrays the tests own, calls that
// report what the host saw, and bit-exact comparisons.
#include "host_call.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tilesweep {

// Wraps the host's C interface in C++ types that own what they hold. The builders return an Array
// whose deleter gives it back to the host, Plugin keeps a plug-in open for its own lifetime, and
// callPlugin runs an entry point and gathers the host's record of that call into a CallResult. The
// readers copy dimensions and elements into vectors, which bitsEqual can then compare by bit
// pattern.
Array numericArray(mxClassID classId, const std::vector<int32_t> &dims, const void *real, const void *imag)
{
    // The imaginary pointer alone selects the complexity: doubleArray leaves it null and gets a
    // real array.
    return Array(mxhostCreateArray(classId, (int32_t)dims.size(), dims.data(), imag ? mxCOMPLEX : mxREAL, real, imag));
}

Array doubleArray(const std::vector<int32_t> &dims, const std::vector<double> &values)
{
    return numericArray(mxDOUBLE_CLASS, dims, values.data());
}

Array complexArray(const std::vector<int32_t> &dims, const std::vector<double> &real, const std::vector<double> &imag)
{
    return numericArray(mxDOUBLE_CLASS, dims, real.data(), imag.data());
}

Array scalar(double value)
{
    return doubleArray({1, 1}, {value});
}

Array row(const std::vector<double> &values)
{
    return doubleArray({1, (int32_t)values.size()}, values);
}

Array text(const std::u16string &characters)
{
    return numericArray(mxCHAR_CLASS, {1, (int32_t)characters.size()}, characters.data());
}

Array sparse(int32_t m, int32_t n, const std::vector<int32_t> &jc, const std::vector<int32_t> &ir,
             const std::vector<double> &pr, const std::vector<double> &pi)
{
    // An empty pi, the default, makes the array real.
    return Array(mxhostCreateSparse(m, n, jc.data(), ir.data(), pr.data(), pi.empty() ? nullptr : pi.data()));
}

const char *pluginDirectory()
{
    const char *directory = std::getenv("TILESWEEP_PLUGIN_DIR");
    // A variable that is set but empty counts as not set.
    return directory != nullptr && *directory != '\0' ? directory : nullptr;
}

std::string pluginPath(const std::string &name)
{
#if defined(_WIN32)
    const char *separator = "\\";
#else
    const char *separator = "/";
#endif
    const char *directory = pluginDirectory();
    return std::string(directory ? directory : ".") + separator + name + TILESWEEP_PLUGIN_SUFFIX;
}

Plugin::Plugin(const std::string &name) : name_(name)
{
    std::string path = pluginPath(name);
    plugin_ = mexhostOpen(path.c_str());
    if (plugin_ == nullptr) {
        // Aborts instead of failing one test, so a constructed Plugin always has an open plug-in
        // behind it.
        std::fprintf(stderr, "cannot open plug-in %s: %s\n", path.c_str(), mexhostOpenError());
        std::abort();
    }
    entry_ = mexhostEntry(plugin_);
}

Plugin::~Plugin()
{
    // An entry point copied out of this object must not be called after this.
    mexhostClose(plugin_);
}

int CallResult::count(const std::string &operation) const
{
    int n = 0;
    for (const std::string &entry : log)
        n += entry == operation;
    return n;
}

CallResult callPlugin(MexEntry entry, int nlhs, const std::vector<const mxArray *> &inputs, MexhostCallOptions options)
{
    // There is one slot even for nlhs 0, since a MEX function may still set its first result then.
    size_t slots = nlhs > 1 ? (size_t)nlhs : 1;
    std::vector<mxArray *> outputs(slots, nullptr);
    CallResult result;
    // The cast only fits the C signature, which takes a plain array of pointers; options is this
    // function's own copy.
    result.status = mxhostCall(entry, nlhs, outputs.data(), (int)inputs.size(),
                               const_cast<const mxArray **>(inputs.data()), &options);
    // Everything the host reports is copied before returning, so the result can be read without
    // asking the host again.
    result.error = mxhostLastError();
    result.errorId = mxhostLastErrorId();
    // Ownership passes to the result here. A slot the call left unset becomes a null Array, for
    // which no deleter runs.
    for (mxArray *output : outputs)
        result.outputs.emplace_back(output);
    for (int32_t i = 0; i < mxhostLogLength(); ++i)
        result.log.emplace_back(mxhostLogOperation(i));
    for (int32_t i = 0; i < mxhostFaultCount(); ++i)
        result.faults.emplace_back(mxhostFault(i));
    result.allocations = mxhostAllocationCount();
    result.peakBytes = mxhostPeakBytes();
    result.releasedArrays = mxhostReleasedArrays();
    result.releasedBlocks = mxhostReleasedBlocks();
    result.interruptPolls = mxhostInterruptPolls();
    return result;
}

CallResult callPlugin(const Plugin &plugin, int nlhs, const std::vector<const mxArray *> &inputs,
                      MexhostCallOptions options)
{
    // Changes only the local copy of options. The name's characters belong to plugin, which
    // outlives the call.
    if (options.functionName == nullptr)
        options.functionName = plugin.name().c_str();
    return callPlugin(plugin.entry(), nlhs, inputs, options);
}

std::vector<int32_t> dimsOf(const mxArray *array)
{
    const int32_t *dims = mxGetDimensions_700(array);
    return std::vector<int32_t>(dims, dims + mxGetNumberOfDimensions_700(array));
}

static size_t storedValues(const mxArray *array)
{
    // A sparse array stores fewer values than rows times columns; the last column start is their
    // number. Starts 0, 2, 2, 3 for three columns mean 3 values.
    if (mxIsSparse(array))
        return (size_t)mxGetJc_700(array)[mxGetN(array)];
    return mxGetNumberOfElements(array);
}

std::vector<double> realValues(const mxArray *array)
{
    // Reads the data as doubles, so the array must be of class double.
    const double *values = static_cast<const double *>(mxGetData(array));
    return std::vector<double>(values, values + storedValues(array));
}

std::vector<double> imagValues(const mxArray *array)
{
    const double *values = mxGetPi(array);
    // A real array has no imaginary block and gives an empty vector.
    if (values == nullptr)
        return {};
    return std::vector<double>(values, values + storedValues(array));
}

static uint64_t bitsOf(double value)
{
    uint64_t bits;
    // Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN, neither of which
    // == does.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

::testing::AssertionResult bitsEqual(const double *actual, const double *expected, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            char text[200];
            // 17 significant digits identify a double uniquely; the hex also shows differences
            // that print alike, as between two NaNs.
            std::snprintf(text, sizeof text, "first difference at index %zu: %.17g (0x%016" PRIx64 ") != %.17g (0x%016" PRIx64 ")",
                          i, actual[i], bitsOf(actual[i]), expected[i], bitsOf(expected[i]));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult bitsEqual(const std::vector<double> &actual, const std::vector<double> &expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " != " << expected.size();
    // The sizes were compared first because this overload reads count values from both sides.
    return bitsEqual(actual.data(), expected.data(), actual.size());
}

}  // namespace tilesweep
