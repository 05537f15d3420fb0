// The optional interrupt operations of mex.h on Octave's own interrupt state,
// for both Octave forms: the native host and the bridge. Sees no mex.h, so
// that the bridge, which includes Octave's, can use it.
#ifndef TILESWEEP_OCTAVE_COMMON_INTERRUPT_H
#define TILESWEEP_OCTAVE_COMMON_INTERRUPT_H

namespace tilesweep {

// Whether Octave has seen an interrupt (SIGINT, Ctrl-C) that it has not yet
// answered: the state its signal handler raises. A read of one word, safe
// from any thread.
int octaveInterruptPending();

// Ends the call as Octave ends its own operations when it finds an
// interrupt pending: the pending signals answered and Octave's interrupt
// exception thrown, so that the call's frames release what the call made on
// the way out, no result is assigned and the prompt comes back.
[[noreturn]] void octaveEndInterrupted();

}  // namespace tilesweep

#endif
