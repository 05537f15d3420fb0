/* Reading short text inputs element by element, in one or two bytes each as
 * the host stores char. */
#include "text_input.h"

enum { SHOWN_CHARACTERS = 32 };

/* Element k of a char array whose elements take unitBytes each. */
static uint32_t unitAt(const void *data, size_t unitBytes, size_t k)
{
    return unitBytes == 1 ? ((const uint8_t *)data)[k] : ((const uint16_t *)data)[k];
}

bool isText(const mxArray *input)
{
    if (mxGetClassID(input) != mxCHAR_CLASS)
        return false;
    size_t unitBytes = mxGetElementSize(input);
    return unitBytes == 1 || unitBytes == 2;
}

/* Whether the host's class of input may be one of its own object classes,
 * such as MATLAB's string: none of the classes the interface numbers. */
static bool mayBeObject(mxClassID classId)
{
    return classId == mxUNKNOWN_CLASS || classId == mxVOID_CLASS || classId > mxFUNCTION_CLASS;
}

const mxArray *textOf(const mxArray *input)
{
    if (isText(input))
        return input;
    if (!mayBeObject(mxGetClassID(input)))
        return NULL;
    mxArray *argument = (mxArray *)input, *className = NULL, *characters = NULL;
    mexCallMATLAB(1, &className, 1, &argument, "class");
    if (className == NULL || !isText(className) || !textIs(className, "string"))
        return NULL;
    mexCallMATLAB(1, &characters, 1, &argument, "char");
    return characters != NULL && isText(characters) ? characters : NULL;
}

bool textIs(const mxArray *input, const char *word)
{
    size_t length = mxGetNumberOfElements(input), unitBytes = mxGetElementSize(input);
    const void *data = mxGetData(input);
    size_t k = 0;
    for (; k < length && word[k] != '\0'; ++k) {
        uint32_t unit = unitAt(data, unitBytes, k);
        if (unit >= 'A' && unit <= 'Z')
            unit += 'a' - 'A';
        if (unit != (unsigned char)word[k])
            return false;
    }
    return k == length && word[k] == '\0';
}

const char *quotedText(const mxArray *input, char quoted[QUOTED_TEXT_BYTES])
{
    size_t length = mxGetNumberOfElements(input), unitBytes = mxGetElementSize(input);
    const void *data = mxGetData(input);
    size_t shown = length < SHOWN_CHARACTERS ? length : SHOWN_CHARACTERS, at = 0;
    quoted[at++] = '"';
    for (size_t k = 0; k < shown; ++k) {
        uint32_t unit = unitAt(data, unitBytes, k);
        quoted[at++] = unit >= 0x20 && unit < 0x7f ? (char)unit : '?';
    }
    if (length > shown)
        for (int dot = 0; dot < 3; ++dot)
            quoted[at++] = '.';
    quoted[at++] = '"';
    quoted[at] = '\0';
    return quoted;
}
