// The first value of an Octave value, read in place (first_value.h).
#include "first_value.h"

namespace tilesweep {

// Tries the storage forms in turn, settling empty and non-numeric values first so that the later
// branches have an element to read. Only the last branch can return false, and *first is then
// still 0.
bool firstValueOf(const octave_value &value, double *first)
{
    bool text = value.is_string() || value.is_char_matrix();
    *first = 0.0;
    if (!(value.isnumeric() || value.islogical() || text) || value.numel() == 0)
        return true;
    if (value.issparse()) {
        if (value.nnz() == 0)
            return true;
        // Entry 0 is the first stored in column order: a sparse [0 5; 3 0] gives 3, though its
        // first element is 0.
        if (value.islogical())
            *first = value.sparse_bool_matrix_value().data(0);
        else if (value.iscomplex())
            *first = value.sparse_complex_matrix_value().data(0).real();
        else
            *first = value.sparse_matrix_value().data(0);
        return true;
    }
    if (value.is_real_scalar()) {
        *first = value.double_value(true);
        return true;
    }
    // Octave keeps a char in one byte.
    if (text) {
        *first = static_cast<unsigned char>(value.char_array_value().data()[0]);
        return true;
    }
    // Takes out one element without building the full matrix; an undefined result means that this
    // storage offers no such access.
    octave_value element = value.fast_elem_extract(0);
    if (!element.is_defined())
        return false;
    *first = element.iscomplex() ? element.complex_value().real() : element.double_value(true);
    return true;
}

}  // namespace tilesweep
