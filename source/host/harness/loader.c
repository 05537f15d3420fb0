/* Opens a plug-in as the host does and finds its mexFunction. */
#include "mexhost.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

/* Loads a plug-in library and keeps its handle beside the address of its mexFunction, so that one
   pointer serves both the calls and the close. A failed open returns NULL and leaves its reason in
   a static buffer that all opens share: the next failure overwrites it, and a success does not
   clear it. An entry may be called only until its plug-in is closed. */
struct MexPlugin {
    void *library;
    MexEntry entry;
};

static char openError[512];

MexPlugin *mexhostOpen(const char *path)
{
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        snprintf(openError, sizeof openError, "cannot load %s (error %lu)", path, (unsigned long)GetLastError());
        return NULL;
    }
    MexEntry entry = (MexEntry)(void (*)(void))GetProcAddress(library, "mexFunction");
#else
    /* RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call;
       RTLD_LOCAL keeps this plug-in's symbols from resolving those of libraries loaded later. */
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        snprintf(openError, sizeof openError, "%s", dlerror());
        return NULL;
    }
    MexEntry entry;
    *(void **)&entry = dlsym(library, "mexFunction");
#endif
    if (entry == NULL) {
        snprintf(openError, sizeof openError, "%s exports no mexFunction", path);
        return NULL;
    }
    MexPlugin *plugin = (MexPlugin *)malloc(sizeof *plugin);
    plugin->library = (void *)library;
    plugin->entry = entry;
    return plugin;
}

const char *mexhostOpenError(void)
{
    return openError;
}

MexEntry mexhostEntry(const MexPlugin *plugin)
{
    return plugin->entry;
}

void mexhostClose(MexPlugin *plugin)
{
    if (plugin == NULL)
        return;
    mxhostUnloading(plugin->entry);
#if defined(_WIN32)
    FreeLibrary((HMODULE)plugin->library);
#else
    dlclose(plugin->library);
#endif
    free(plugin);
}
