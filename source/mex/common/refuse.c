/* refuse and the class test the plug-ins' checks share. */
#include "refuse.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void refuse(const char *identifier, const char *format, ...)
{
    char message[512];
    const char *colon = strchr(identifier, ':');
    int functionLength = colon != NULL ? (int)(colon - identifier) : (int)strlen(identifier);
    int prefixLength = snprintf(message, sizeof message, "%.*s: ", functionLength, identifier);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message + prefixLength, sizeof message - (size_t)prefixLength, format, arguments);
    va_end(arguments);
    mexErrMsgIdAndTxt(identifier, "%s", message);
}

bool isNumericOrLogical(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}
