#ifndef ENGINE2D_LUA_ENGINE2D_H
#define ENGINE2D_LUA_ENGINE2D_H

// Registration of the whole script interface (types, classes with their bases,
// functions, fields and constants). Called once by the Lua host's start, after
// the standard libraries and the 64-bit integer support and before the
// reference tables and the module loader; its result is not examined.

#include "tolua++.h"

int tolua_Engine2d_open(lua_State* tolua_S);

#endif
