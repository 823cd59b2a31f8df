#include "MapBindings.h"

#include "CMapManager.h"
#include "LuaBindingSupport.h"
#include "tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

int mapSaveDynBlock(lua_State* L)
{
    tolua_Error err;
    if (!isUserType(L, 1, "CMapManager", 0, &err) || !tolua_isstring(L, 2, 0, &err) ||
        !tolua_isnoobj(L, 4, &err)) {
        tolua_error(L, "#ferror in function 'saveDynBlock'.", &err);
        return 0;
    }
    CMapManager* self = (CMapManager*)toUserType(L, 1, 0);
    if (!self) {
        tolua_error(L, "invalid 'self' in function 'saveDynBlock'", NULL);
        return 0;
    }
    // The name is copied only after every check, and a refused table is
    // raised as an error once the blocks read are gone: no Lua error may be
    // raised while a C++ object with a destructor is alive.
    const char* name = tolua_tostring(L, 2, 0);
    char why[256];
    bool ok;
    bool saved = false;
    {
        TDynBlocks blocks;
        ok = CMapManager::readScriptDynBlocks(L, 3, blocks, why, sizeof why);
        if (ok) {
            saved = self->saveDynBlock(std::string(name), blocks);
        }
    }
    if (!ok) {
        return luaL_error(L, "saveDynBlock: %s; nothing saved", why);
    }
    if (!saved) {
        // The save itself logged why (a name leading out of the map folder,
        // a folder or a file that cannot be made or written).
        return luaL_error(L, "saveDynBlock: the blocks of map '%s' could not be written; nothing saved", name);
    }
    return 0;
}

} // namespace bind
} // namespace engine2d
