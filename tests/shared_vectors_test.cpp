// The shared vectors through the standalone host: every call in
// tests/vectors/shared_vectors.txt, each result compared bit for bit with what
// an independent reference gave (tools/support/make-vectors). The same file is checked
// in Octave and in the Windows builds, and against the plug-ins of the MATLAB
// archive (TILESWEEP_PLUGIN_DIR). A plug-in not built is skipped.
#include "host_call.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace tilesweep;

namespace {

// Parses a text file of recorded plug-in calls and replays them, one parameterized test per
// plug-in. readVectors turns the lines into VectorCall entries, hostArray builds an mxArray from
// each parsed input, and matches compares a result with its parsed counterpart. Elements stay raw
// bytes from the file to the comparison, so a signed zero or a different NaN payload counts as a
// difference. A line the parser rejects aborts the whole process, while a differing result only
// fails its test.
struct VectorArray {
    bool sparse = false;
    bool complex = false;
    mxClassID classId = mxDOUBLE_CLASS;
    std::vector<int32_t> dims;
    std::vector<unsigned char> real, imag;  // the elements' bytes, as the host stores them
    // Filled for sparse arrays only: n + 1 column starts, and one row index per stored element.
    std::vector<int32_t> jc, ir;
};

// The order of inputs and outputs is the order of their lines in the file, which makes it the
// order of arguments and results.
struct VectorCall {
    std::string plugin, label;
    int nlhs = 0;
    std::vector<VectorArray> inputs, outputs;
};

struct ClassName {
    const char *name;
    mxClassID classId;
    size_t bytes;
};

// The parser finds a class here by name, the comparison by id, so a class needs a row before the
// file can use it.
const ClassName classNames[] = {
    {"double", mxDOUBLE_CLASS, 8}, {"single", mxSINGLE_CLASS, 4}, {"int8", mxINT8_CLASS, 1},
    {"uint8", mxUINT8_CLASS, 1},   {"int16", mxINT16_CLASS, 2},   {"uint16", mxUINT16_CLASS, 2},
    {"int32", mxINT32_CLASS, 4},   {"uint32", mxUINT32_CLASS, 4}, {"int64", mxINT64_CLASS, 8},
    {"uint64", mxUINT64_CLASS, 8}, {"logical", mxLOGICAL_CLASS, 1}, {"char", mxCHAR_CLASS, 2},
};

size_t elementBytes(mxClassID classId)
{
    for (const ClassName &entry : classNames)
        if (entry.classId == classId)
            return entry.bytes;
    // Not reached for a parsed array: its class comes from the table or stays at the double
    // default.
    return 0;
}

const char *classNameOf(mxClassID classId)
{
    for (const ClassName &entry : classNames)
        if (entry.classId == classId)
            return entry.name;
    return "unknown";
}

[[noreturn]] void badFile(const std::string &why)
{
    std::fprintf(stderr, "shared_vectors.txt: %s\n", why.c_str());
    std::abort();
}

int32_t readCount(std::istringstream &line)
{
    // Wider than the result, so that 2147483648 can be read and then refused by the range check.
    long long value;
    if (!(line >> value) || value < 0 || value > INT32_MAX)
        badFile("expected a count in: " + line.str().substr(0, 80));
    return (int32_t)value;
}

// count elements of elementSize bytes, each written as its bit pattern in hex.
std::vector<unsigned char> readValues(std::istringstream &line, size_t count, size_t elementSize)
{
    std::vector<unsigned char> bytes(count * elementSize);
    for (size_t i = 0; i < count; ++i) {
        std::string hex;
        // Exactly two digits per byte, so leading zeros must be written out. A single 1.0 is
        // 3f800000 and is stored as the bytes 00 00 80 3f.
        if (!(line >> hex) || hex.size() != 2 * elementSize)
            badFile("expected " + std::to_string(2 * elementSize) + " hex digits in: " + line.str().substr(0, 80));
        uint64_t bits = std::strtoull(hex.c_str(), nullptr, 16);
        std::memcpy(&bytes[i * elementSize], &bits, elementSize);  // little-endian: the low bytes first
    }
    return bytes;
}

VectorArray readArray(std::istringstream &line)
{
    VectorArray array;
    std::string storage, complexity;
    line >> storage;
    if (storage == "full") {
        std::string name;
        line >> name;
        bool known = false;
        for (const ClassName &entry : classNames)
            if (name == entry.name) {
                array.classId = entry.classId;
                known = true;
            }
        if (!known)
            badFile("unknown class " + name);
    } else if (storage != "sparse") {
        badFile("expected full or sparse, not " + storage);
    }
    // A sparse line names no class, so classId keeps its double default and each value takes 8
    // bytes below.
    array.sparse = storage == "sparse";
    line >> complexity;
    array.complex = complexity == "complex";
    size_t count;
    if (array.sparse) {
        // The declarators are evaluated from left to right, so the line must give rows, columns
        // and stored count in this order.
        int32_t m = readCount(line), n = readCount(line), stored = readCount(line);
        array.dims = {m, n};
        // One start more than there are columns: 3 columns take 4 counts.
        for (int32_t i = 0; i <= n; ++i)
            array.jc.push_back(readCount(line));
        for (int32_t i = 0; i < stored; ++i)
            array.ir.push_back(readCount(line));
        count = (size_t)stored;
    } else {
        int32_t ndims = readCount(line);
        // The product of the extents: 2, 3 and 4 give 24 values, and a zero extent gives none.
        count = 1;
        for (int32_t i = 0; i < ndims; ++i) {
            array.dims.push_back(readCount(line));
            count *= (size_t)array.dims.back();
        }
    }
    size_t bytes = elementBytes(array.classId);
    array.real = readValues(line, count, bytes);
    if (array.complex)
        array.imag = readValues(line, count, bytes);
    std::string rest;
    // Anything left over means that the extents and the values disagree, so it is refused rather
    // than ignored.
    if (line >> rest)
        badFile("more values than the shape holds in: " + line.str().substr(0, 80));
    return array;
}

std::vector<VectorCall> readVectors()
{
    const std::string path = std::string(TILESWEEP_TESTS_DIR) + "/vectors/shared_vectors.txt";
    std::ifstream file(path);
    if (!file)
        badFile("cannot open " + path);
    std::vector<VectorCall> calls;
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string keyword;
        // A blank line yields no keyword and is skipped; the test order keeps keyword[0] from
        // being read in that case.
        if (!(line >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "call") {
            // Later in and out lines attach to this newest entry until another call line opens the
            // next.
            calls.emplace_back();
            line >> calls.back().plugin >> calls.back().nlhs >> calls.back().label;
        } else if (calls.empty()) {
            badFile(keyword + " before the first call");
        } else if (keyword == "in") {
            calls.back().inputs.push_back(readArray(line));
        } else if (keyword == "out") {
            calls.back().outputs.push_back(readArray(line));
        } else if (keyword != "end") {
            // The word end is accepted without effect, because the next call line is what closes
            // an entry.
            badFile("unknown line " + text.substr(0, 80));
        }
    }
    return calls;
}

const std::vector<VectorCall> &vectors()
{
    // Read on first use and kept for the whole process, so the tests share one parse and may hold
    // pointers into it.
    static const std::vector<VectorCall> calls = readVectors();
    return calls;
}

Array hostArray(const VectorArray &array)
{
    static const double noImag = 0.0;  // a complex array without elements still needs its flag
    if (array.sparse) {
        // Null here means a real array, and data() of an empty vector may be null, hence the
        // address of noImag.
        const double *imag = array.complex ? (array.imag.empty() ? &noImag : (const double *)array.imag.data()) : nullptr;
        return Array(mxhostCreateSparse(array.dims[0], array.dims[1], array.jc.data(), array.ir.data(),
                                        (const double *)array.real.data(), imag));
    }
    // The full form takes the complexity as an argument of its own, so the imaginary pointer need
    // not carry it.
    return Array(mxhostCreateArray(array.classId, (int32_t)array.dims.size(), array.dims.data(),
                                   array.complex ? mxCOMPLEX : mxREAL, array.real.data(), array.imag.data()));
}

std::string hexOf(const unsigned char *element, size_t bytes)
{
    // Cleared first, because a narrower element fills only the low bytes.
    uint64_t bits = 0;
    std::memcpy(&bits, element, bytes);
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, (int)(2 * bytes), bits);
    return text;
}

::testing::AssertionResult sameElements(const char *part, const void *actual, const std::vector<unsigned char> &expected,
                                        size_t elementSize)
{
    // Without elements there is nothing to compare, and the data pointer may then be null.
    if (expected.empty())
        return ::testing::AssertionSuccess();
    if (actual == nullptr)
        return ::testing::AssertionFailure() << part << ": no data block";
    const unsigned char *bytes = static_cast<const unsigned char *>(actual);
    // Steps by whole elements so that the message can name one: byte offset 24 of 8-byte elements
    // is element 3.
    for (size_t i = 0; i < expected.size(); i += elementSize) {
        if (std::memcmp(bytes + i, &expected[i], elementSize) != 0)
            return ::testing::AssertionFailure() << part << ": first difference at element " << i / elementSize << ": "
                                                 << hexOf(bytes + i, elementSize)
                                                 << " != " << hexOf(&expected[i], elementSize);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches(const mxArray *actual, const VectorArray &expected)
{
    if (actual == nullptr)
        return ::testing::AssertionFailure() << "no result";
    // Class and flags come first because they decide the element size and which parts the later
    // steps read.
    if (mxGetClassID(actual) != expected.classId || mxIsComplex(actual) != expected.complex ||
        mxIsSparse(actual) != expected.sparse)
        return ::testing::AssertionFailure()
               << "got " << (mxIsSparse(actual) ? "sparse " : "") << (mxIsComplex(actual) ? "complex " : "")
               << classNameOf(mxGetClassID(actual)) << ", expected " << (expected.sparse ? "sparse " : "")
               << (expected.complex ? "complex " : "") << classNameOf(expected.classId);
    // Equal extents also ensure that a full result has as many elements as the loops below will
    // read.
    if (dimsOf(actual) != expected.dims)
        return ::testing::AssertionFailure() << "extents differ";
    if (expected.sparse) {
        int32_t columns = expected.dims[1];
        // Must precede the row indices: the last column start says how many of them, and of the
        // values, there are to read.
        if (std::vector<int32_t>(mxGetJc_700(actual), mxGetJc_700(actual) + columns + 1) != expected.jc)
            return ::testing::AssertionFailure() << "column starts differ";
        int32_t stored = expected.jc[columns];
        if (stored > 0 && std::vector<int32_t>(mxhostGetIr(actual), mxhostGetIr(actual) + stored) != expected.ir)
            return ::testing::AssertionFailure() << "row indices differ";
    }
    size_t elementSize = elementBytes(expected.classId);
    ::testing::AssertionResult real = sameElements("real part", mxGetData(actual), expected.real, elementSize);
    // The imaginary part is looked at only for a complex array whose real part agreed.
    if (!real || !expected.complex)
        return real;
    return sameElements("imaginary part", mxGetPi(actual), expected.imag, elementSize);
}

class SharedVectors : public ::testing::TestWithParam<const char *> {};

TEST_P(SharedVectors, ResultsMatchTheReferenceBitForBit)
{
    const std::string plugin = GetParam();
    std::vector<const VectorCall *> calls;
    for (const VectorCall &call : vectors())
        if (call.plugin == plugin)
            calls.push_back(&call);
    // Keeps a plug-in without recorded calls from passing with nothing checked.
    ASSERT_FALSE(calls.empty()) << "the file holds no call of " << plugin;
    // In the build tree a plug-in not built is skipped; from a named directory it must be there.
    if (pluginDirectory() == nullptr && !std::ifstream(pluginPath(plugin)).good())
        GTEST_SKIP() << plugin << " is not built";

    // Opened only after the skip above, since the constructor aborts when the plug-in cannot be
    // opened.
    Plugin entry(plugin);
    for (const VectorCall *call : calls) {
        // Owns the arrays until the call has been checked. Growth of the vector moves the owners
        // but not the arrays, so the pointers in handles stay valid.
        std::vector<Array> inputs;
        std::vector<const mxArray *> handles;
        for (const VectorArray &input : call->inputs) {
            inputs.push_back(hostArray(input));
            handles.push_back(inputs.back().get());
        }
        CallResult result = callPlugin(entry, call->nlhs, handles);
        // Without a normal return there are no results to compare, so this ends the test for the
        // plug-in.
        ASSERT_TRUE(result.returned()) << call->label << ": " << result.error;
        // The message is evaluated only on failure, so front() is never called on an empty list.
        EXPECT_TRUE(result.faults.empty()) << call->label << ": " << result.faults.front();
        // The file decides how many results are checked; output(k) throws if it lists more than
        // the call had slots for.
        for (size_t k = 0; k < call->outputs.size(); ++k)
            EXPECT_TRUE(matches(result.output(k), call->outputs[k])) << call->label << ", result " << k + 1;
    }
}

// Every plug-in but tilesweep_facts, whose results are the facts of the
// machine and the build, not arithmetic.
std::vector<const char *> pluginsWithVectors()
{
    std::vector<const char *> names;
    for (const char *name : {TILESWEEP_PLUGIN_NAMES})
        if (std::string(name) != "tilesweep_facts")
            names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, SharedVectors, ::testing::ValuesIn(pluginsWithVectors()),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
