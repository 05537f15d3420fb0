/* Short text inputs, such as option names and values, read the same in every
 * host: a MATLAB host keeps a char element in two bytes, Octave in one, and
 * mxGetElementSize tells them apart. */
#ifndef TILESWEEP_TEXT_INPUT_H
#define TILESWEEP_TEXT_INPUT_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for quotedText: the quotes, up to 32 characters, "..." and the end. */
enum { QUOTED_TEXT_BYTES = 40 };

/* Whether the input is a char array whose elements this host stores in one
 * or two bytes. */
bool isText(const mxArray *input);

/* The input as text: a char array as it is, or a MATLAB string object (what
 * MATLAB makes of "xi" in double quotes) as the host's char turns it into a
 * char array, through mexCallMATLAB; NULL for anything else. Only an input
 * of no class a number, a char, a cell, a struct or a function handle has
 * takes the host's class, so that the inputs a call refuses cost no call
 * back. */
const mxArray *textOf(const mxArray *input);

/* Whether the text input, read in storage order, is word, whatever the case
 * of its ASCII letters. word is lower-case ASCII. */
bool textIs(const mxArray *input, const char *word);

/* The text input in double quotes for a message: its first 32 characters,
 * each outside printable ASCII shown as '?', and "..." when there are more.
 * Returns quoted. */
const char *quotedText(const mxArray *input, char quoted[QUOTED_TEXT_BYTES]);

#ifdef __cplusplus
}
#endif

#endif
