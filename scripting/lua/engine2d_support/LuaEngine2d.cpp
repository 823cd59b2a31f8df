#include "LuaEngine2d.h"

// Opens the tolua++ module (which installs the script module `tolua`) with an
// empty global module; the generated bindings replace this file.
int tolua_Engine2d_open(lua_State* tolua_S)
{
    tolua_open(tolua_S);
    tolua_module(tolua_S, NULL, 0);
    tolua_beginmodule(tolua_S, NULL);
    tolua_endmodule(tolua_S);
    return 1;
}
