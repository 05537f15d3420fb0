/* How many output slots a host hands a call: one for each result asked for,
 * and one even when none is (nlhs 0), whose result becomes ans. A rule of
 * the host interface, which the plug-ins read through mex.h and every host
 * keeps, Octave's bridge included: so it includes nothing and calls nothing. */
#ifndef TILESWEEP_OUTPUT_SLOTS_H
#define TILESWEEP_OUTPUT_SLOTS_H

static inline int outputSlots(int nlhs)
{
    return nlhs > 1 ? nlhs : 1;
}

#endif
