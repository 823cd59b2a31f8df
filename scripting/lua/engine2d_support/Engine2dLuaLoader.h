#ifndef ENGINE2D_LUA_LOADER_H
#define ENGINE2D_LUA_LOADER_H

// The module searcher that makes `require` read modules through the engine's
// file utilities, and so through the game's file-system hook and the scripts'
// path handler, before the interpreter's own path search. Installed by the
// host as package.loaders[2].
//
// Module "a.b" is the relative file "a.b.lua" (dots stay dots). Only
// "sdata/manager/FileSystem" is first made a full path, so that it loads from
// the resources before the scripts have installed their path handler.
// Returns the compiled chunk; raises "error loading module %s from file %s :
// \n\t%s" when it does not compile; when the file cannot be read, logs "can
// not get file data of <path>" and returns the module name, which `require`
// counts as a miss before trying the following searchers.

extern "C" {
#include "lua.h"
}

int loader_lua(lua_State* L);

#endif
