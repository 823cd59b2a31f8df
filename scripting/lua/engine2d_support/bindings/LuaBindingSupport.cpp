#include "LuaBindingSupport.h"

namespace engine2d {
namespace bind {

int raise(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return lua_error(L);
}

} // namespace bind
} // namespace engine2d
