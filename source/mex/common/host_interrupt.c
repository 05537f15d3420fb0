/* The lookup of the optional interrupt operations: in the plug-in's own file
 * and the libraries it was loaded with (an Octave form holds its host; the
 * standalone one takes it from libmex), or in libmex.dll on Windows. */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* dladdr, RTLD_DEFAULT */
#endif

#include "host_interrupt.h"
#include "refuse.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* A function's address from the object pointer the loader gives: copied, as
 * C does not convert between the two. */
typedef void (*AnyFunction)(void);

#ifdef _WIN32

static AnyFunction lookUp(const char *name)
{
    HMODULE host = GetModuleHandleA("libmex.dll");
    if (host == NULL)
        return NULL;
    FARPROC found = GetProcAddress(host, name);
    AnyFunction function;
    memcpy(&function, &found, sizeof function);
    return found != NULL ? function : NULL;
}

#else

/* dlsym on the plug-in's own handle searches it and then what it was loaded
 * with; a plug-in linked into a program (the tests' own entries) has no
 * handle of its own, and the program's global scope is searched. */
static AnyFunction lookUp(const char *name)
{
    Dl_info where;
    void *own = NULL;
    if (dladdr((void *)(AnyFunction)hostInterruptFind, &where) != 0 && where.dli_fname != NULL)
        own = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void *found = dlsym(own != NULL ? own : RTLD_DEFAULT, name);
    if (own != NULL)
        dlclose(own); /* the reference NOLOAD took: the file stays loaded */
    AnyFunction function;
    memcpy(&function, &found, sizeof function);
    return found != NULL ? function : NULL;
}

#endif

HostInterrupt hostInterruptFind(void)
{
    HostInterrupt interrupt = {NULL, NULL};
    AnyFunction pending = lookUp(MEX_OPTIONAL_INTERRUPT_PENDING), end = lookUp(MEX_OPTIONAL_END_INTERRUPTED);
    if (pending != NULL && end != NULL) {
        interrupt.pending = (MexInterruptPendingOperation)pending;
        interrupt.end = (MexEndInterruptedOperation)end;
    }
    return interrupt;
}

int hostInterruptPending(void *context)
{
    const HostInterrupt *interrupt = (const HostInterrupt *)context;
    return interrupt->pending != NULL && interrupt->pending() != 0;
}

void hostEndIfInterrupted(const HostInterrupt *interrupt, const char *function)
{
    if (hostInterruptPending((void *)interrupt))
        hostEndInterrupted(interrupt, function);
}

void hostEndInterrupted(const HostInterrupt *interrupt, const char *function)
{
    interrupt->end();
    /* A host's end does not return; should one, the call still ends, in an error. */
    char identifier[64];
    snprintf(identifier, sizeof identifier, "%s:interrupted", function);
    refuse(identifier, "interrupted");
}
