/* refuse and the checks the plug-ins share: the output count and the class test. */
#include "refuse.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void refuse(const char *identifier, const char *format, ...)
{
    char message[512];
    const char *colon = strchr(identifier, ':');
    /* Without a colon the whole identifier serves as the function name; "tilearray:outputCount"
       gives the 11-character prefix "tilearray: ". */
    int functionLength = colon != NULL ? (int)(colon - identifier) : (int)strlen(identifier);
    int prefixLength = snprintf(message, sizeof message, "%.*s: ", functionLength, identifier);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message + prefixLength, sizeof message - (size_t)prefixLength, format, arguments);
    va_end(arguments);
    /* Passed through "%s" because the formatted text may itself hold percent signs, which must not
       be read as conversions again. */
    mexErrMsgIdAndTxt(identifier, "%s", message);
}

void checkOutputCount(const char *function, int nlhs, int outputs)
{
    if (nlhs <= outputs)
        return;
    char identifier[64];
    snprintf(identifier, sizeof identifier, "%s:outputCount", function);
    refuse(identifier, "asked for %d results, but it gives %d", nlhs, outputs);
}

bool isNumericOrLogical(mxClassID classId)
{
    /* The range test relies on the numeric classes being numbered consecutively from double to
       uint64; logical lies outside that run. */
    return classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}
