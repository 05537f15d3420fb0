// Where the Octave bridge works on Octave's values themselves, which its
// mex.h cannot reach (it makes mxArray a C type); Octave's mxarray.h, which
// declares the arrays and their values, is what this file sees.
//
// The .mex form's results are made Octave values before the call returns,
// as Octave itself would make them after it (with one copy of each): so that
// memory that runs out then ends the call in the identified error, and so
// that each result's own blocks go as soon as its value exists, rather than
// when every result has been copied. And a scalar is read from an input's
// value where it lies, as the native host reads it (first_value.h), where
// Octave's own reading would build a lazy index whole.
#include <octave/oct.h>
#include <octave/mxarray.h>

#include "../octave_common/first_value.h"
#include "../octave_common/interrupt.h"

#include <algorithm>
#include <new>

extern "C" {
mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray *cell, mwIndex index, mxArray *value);
void mxDestroyArray(mxArray *array);
}

namespace {

// Extents whose product passes Octave's index type: Octave refuses such a
// result itself, as it refuses it from any MEX file.
bool fitsIndexType(const mxArray *array)
{
    const mwSize *extents = array->get_dimensions();
    dim_vector dv;
    dv.resize(static_cast<int>(array->get_number_of_dimensions()));
    for (int i = 0; i < dv.ndims(); ++i)
        dv(i) = static_cast<octave_idx_type>(extents[i]);
    try {
        dv.safe_numel();
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// A real double result, of more than a few megabytes, made a value a few
// megabytes at a time with the interrupt polled between: the copy of
// hundreds of megabytes takes a tenth of a second and more, and Ctrl-C then
// ends the call as it does while the plug-in runs.
const octave_idx_type copyRunDoubles = octave_idx_type(1) << 19;

bool copiedInRuns(const mxArray *array)
{
    return array->is_double() && !array->is_complex() && !array->is_sparse() &&
           array->get_number_of_elements() > static_cast<mwSize>(copyRunDoubles);
}

octave_value copiedDoubles(const mxArray *array)
{
    const mwSize *extents = array->get_dimensions();
    dim_vector dv;
    dv.resize(static_cast<int>(array->get_number_of_dimensions()));
    for (int i = 0; i < dv.ndims(); ++i)
        dv(i) = static_cast<octave_idx_type>(extents[i]);
    NDArray values(dv);
    const double *from = static_cast<const double *>(array->get_data());
    double *to = values.fortran_vec();
    octave_idx_type count = values.numel();
    for (octave_idx_type first = 0; first < count; first += copyRunDoubles) {
        if (tilesweep::octaveInterruptPending())
            tilesweep::octaveEndInterrupted();
        std::copy(from + first, from + std::min(count, first + copyRunDoubles), to + first);
    }
    return octave_value(values);
}

// An array whose data is value, which Octave hands back as it is. Octave
// releases only arrays its creation functions made, so the array goes into a
// one-element cell made by one of them: the cell, and the array with it, go
// when the call ends.
mxArray *valueBacked(const octave_value &value)
{
    mxArray *holder = mxCreateCellMatrix(1, 1);
    mxArray *array = new mxArray(false, value);
    mxSetCell(holder, 0, array);
    return array;
}

}  // namespace

extern "C" bool tilesweepResultsToValues(int slotCount, mxArray *plhs[])
{
    for (int i = 0; i < slotCount; ++i) {
        mxArray *result = plhs[i];
        if (result == nullptr || result->is_octave_value() || !fitsIndexType(result))
            continue;
        mxArray *value = nullptr;
        try {
            value = valueBacked(copiedInRuns(result) ? copiedDoubles(result) : result->as_octave_value());
        } catch (const std::bad_alloc &) {
            return false;
        }
        // An array in two slots gives the same value twice.
        for (int j = i; j < slotCount; ++j)
            if (plhs[j] == result)
                plhs[j] = value;
        mxDestroyArray(result);
    }
    return true;
}

extern "C" bool tilesweepFirstValue(const mxArray *array, double *first)
{
    return array->is_octave_value() && tilesweep::firstValueOf(array->as_octave_value(), first);
}
