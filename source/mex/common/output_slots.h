/* How many output slots a host hands a call: one for each result asked for,
 * and one even when none is (nlhs 0), whose result becomes ans. Written for
 * the plug-ins and the hosts alike, so it includes nothing and calls nothing. */
#ifndef TILESWEEP_OUTPUT_SLOTS_H
#define TILESWEEP_OUTPUT_SLOTS_H

static inline int outputSlots(int nlhs)
{
    return nlhs > 1 ? nlhs : 1;
}

#endif
