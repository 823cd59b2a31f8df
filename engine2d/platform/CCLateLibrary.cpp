/*
 * Opens a shared library at run time and fills the caller's table with the addresses of its
 * functions.
 */
#include "CCLateLibrary.h"

#include <dlfcn.h>

#include "CCCommon.h"

NS_CC_BEGIN

bool ccLoadLateLibrary(const char* soname, const char* what, const char* const* names, void** entries,
                       size_t count)
{
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        CCLog("%s: %s could not be loaded (%s)", what, soname, dlerror());
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        entries[i] = dlsym(lib, names[i]);
        if (!entries[i]) {
            CCLog("%s: %s has no %s", what, soname, names[i]);
            // Entries found so far now point into a closed library: after false the table must not
            // be used.
            dlclose(lib);
            return false;
        }
    }
    // The library stays open, since the entries point into it.
    return true;
}

NS_CC_END
