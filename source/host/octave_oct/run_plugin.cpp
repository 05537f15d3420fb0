// The entry that runs a plug-in in the native Octave host: the call is made,
// run and its results handed over, and a call that runs out of memory ends,
// after it has released what it made, in the error every host gives then.
//
// Errors are Octave's own exceptions, which unwind through the plug-in's
// frames (built with -fexceptions) to the call's destructor.
#include "run_plugin.h"

#include "call.h"
#include "results.h"

#include <cstdio>
#include <new>

namespace tilesweep {

octave_value_list callPlugin(MexEntry entry, const char *name, const octave_value_list &args, int nargout)
{
    try {
        native::Call call(name, args, nargout);
        call.run(entry);
        return native::handOverResults(call);
    } catch (const std::bad_alloc &) {
        // The call has released what it made; the error is raised outside it.
    }
    // Identified as every host identifies it, so that a caller's catch sees one error in every form.
    char identifier[128];
    std::snprintf(identifier, sizeof identifier, "%s:outOfMemory", name);
    error_with_id(identifier, "%s: out of memory or dimension too large for Octave's index type", name);
}

}  // namespace tilesweep
