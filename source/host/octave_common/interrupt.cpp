// Octave's interrupt state and exception (quit.h), as Octave's own
// OCTAVE_QUIT reads and throws them.
#include "interrupt.h"

#include <octave/oct.h>
#include <octave/quit.h>

#include <csignal>

namespace tilesweep {

int octaveInterruptPending()
{
    // Volatile: written by Octave's signal handler, read by every thread of the call.
    return *static_cast<volatile std::sig_atomic_t *>(&octave_interrupt_state) > 0;
}

void octaveEndInterrupted()
{
    // What OCTAVE_QUIT does: answer the signals caught, which throws the
    // interrupt exception while an interrupt is pending...
    octave_quit();
    // ...and, should the signal have been answered already, what it then does.
    if (octave_interrupt_state > 0)
        octave_interrupt_state = -1;
    throw octave::interrupt_exception();
}

}  // namespace tilesweep
