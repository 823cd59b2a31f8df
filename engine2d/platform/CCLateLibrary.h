#ifndef ENGINE2D_PLATFORM_LATE_LIBRARY_H
#define ENGINE2D_PLATFORM_LATE_LIBRARY_H

// A shared library the client loads when it is first needed rather than at
// start (libcurl, libtiff): the client is not linked with it and defines the
// functions it calls itself, forwarding to the library's. A game that never
// needs the library does not map it, nor what it brings in.

#include <cstddef>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Loads the library and finds count functions by name into entries (in
// order); the caller calls it once (say, under std::call_once).
// False, with a log line naming what (the feature that then fails) and why,
// when the library or a function cannot be found.
CC_DLL bool ccLoadLateLibrary(const char* soname, const char* what, const char* const* names, void** entries,
                              size_t count);

NS_CC_END

#endif
