// The map manager's script entry points: they build the script tables of the
// map records on the Lua host's state.

#include "CMapManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCCommon.h"
#include "CCLabelTTF.h"
#include "CCLuaEngine.h"
#include "CCPointExtension.h"
#include "CRichDisplayer.h"
#include "LuaBindingSupport.h"
#include "tolua++.h"

#include <cstring>

namespace {

const char* kNoClass = "no class at first argument. (forgot ':' expression ?)";

// Raises the script error for a wrong argument of a call: the call with its
// arguments, which one is wrong and how, what it should be, and (hint) what
// that argument is for.
int argumentError(lua_State* L, const char* call, int index, const char* name, const char* wanted,
                  const char* hint)
{
    const char* given = lua_gettop(L) < index ? "missing"
                        : lua_isnil(L, index)  ? "nil"
                                               : lua_pushfstring(L, "a %s", luaL_typename(L, index));
    return luaL_error(L, "CMapManager:%s: %s is %s, %s is wanted (%s)", call, name, given, wanted, hint);
}

// Checks the common shape of the name-taking entry points: self must be a
// userdata (the manager; the singleton is used whatever it is), and the map
// name (or path) a string or a number, taken as its text.
void enter(lua_State* L, const char* call, const char* name, const char* hint)
{
    if (!lua_isuserdata(L, 1)) {
        luaL_error(L, "%s", kNoClass);
    }
    if (!lua_isstring(L, 2)) {
        argumentError(L, call, 2, name, "a string", hint);
    }
}

const char* const kMapNameHint = "the name of a map folder below data/map/, as given to loadMap";

void setIntField(lua_State* L, const char* key, lua_Number v)
{
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

void pushArea(lua_State* L, const int area[4])
{
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, area[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "area");
}

int toInt(lua_State* L, int index)
{
    lua_Number n = lua_tonumber(L, index);
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0) return 2147483647;
    if (n <= -2147483648.0) return (-2147483647 - 1);
    return (int)n;
}

} // namespace

int CMapManager::getBackgroundInfo_tolua(lua_State* L)
{
    enter(L, "getBackgroundInfo(mapName)", "the map name", kMapNameHint);
    const TBackground* bg = getInstance()->background(lua_tostring(L, 2));
    lua_newtable(L);
    if (bg) {
        const lua_Number head[4] = {(lua_Number)bg->value1, (lua_Number)bg->value2,
                                    (lua_Number)bg->columns, (lua_Number)bg->rows};
        for (int i = 0; i < 4; ++i) {
            lua_pushnumber(L, head[i]);
            lua_rawseti(L, -2, i + 1);
        }
        for (size_t i = 0; i < bg->names.size(); ++i) {
            lua_pushlstring(L, bg->names[i].data(), bg->names[i].size());
            lua_rawseti(L, -2, (int)(i + 5));
        }
    }
    return 1;
}

int CMapManager::getMaskInfo_tolua(lua_State* L)
{
    enter(L, "getMaskInfo(mapName)", "the map name", kMapNameHint);
    const TMask* mask = getInstance()->mask(lua_tostring(L, 2));
    lua_newtable(L);
    if (mask) {
        int i = 1;
        for (const TMaskCell& c : mask->cells) {
            lua_newtable(L);
            pushArea(L, c.area);
            setIntField(L, "lineK", c.lineK);
            setIntField(L, "lineH", c.lineH);
            lua_pushstring(L, c.imageName.c_str());
            lua_setfield(L, -2, "imageName");
            lua_rawseti(L, -2, i++);
        }
    }
    return 1;
}

int CMapManager::getAnimationInfo_tolua(lua_State* L)
{
    enter(L, "getAnimationInfo(mapName)", "the map name", kMapNameHint);
    const TAnimation* anim = getInstance()->animation(lua_tostring(L, 2));
    lua_newtable(L);
    if (anim) {
        int i = 1;
        for (const TAnimCell& c : anim->cells) {
            lua_newtable(L);
            pushArea(L, c.area);
            setIntField(L, "lineH", c.lineH);
            setIntField(L, "drawType", c.drawType);
            setIntField(L, "order", c.order);
            lua_pushstring(L, c.animName.c_str());
            lua_setfield(L, -2, "animName");
            lua_rawseti(L, -2, i++);
        }
    }
    return 1;
}

int CMapManager::getDynBlockInfo_tolua(lua_State* L)
{
    enter(L, "getDynBlockInfo(mapName)", "the map name", kMapNameHint);
    const TDynBlocks* blocks = getInstance()->dynBlocks(lua_tostring(L, 2));
    lua_newtable(L);
    if (blocks) {
        for (const auto& blk : *blocks) {
            lua_createtable(L, (int)blk.second.size() * 3, 0);
            int i = 1;
            for (const TDynBlockElem& e : blk.second) {
                lua_pushnumber(L, e.x);
                lua_rawseti(L, -2, i++);
                lua_pushnumber(L, e.y);
                lua_rawseti(L, -2, i++);
                lua_pushnumber(L, (unsigned char)e.value);
                lua_rawseti(L, -2, i++);
            }
            lua_rawseti(L, -2, blk.first);
        }
    }
    return 1;
}

int CMapManager::loadAnimTemp_tolua(lua_State* L)
{
    enter(L, "loadAnimTemp(path)", "the path", "the whole path of an animation template file");
    TAnimationTemp t;
    if (!getInstance()->loadAnimTemp(lua_tostring(L, 2), t)) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    lua_createtable(L, (int)t.frames.size(), 0);
    int i = 1;
    for (const TAnimationTemp::Frame& f : t.frames) {
        lua_createtable(L, 2, 0);
        lua_pushnumber(L, f.time);
        lua_rawseti(L, -2, 1);
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, -2, "infoList");
    setIntField(L, "allTime", t.allTime);
    setIntField(L, "num", (lua_Number)t.frames.size());
    lua_pushboolean(L, t.pingpong);
    lua_setfield(L, -2, "pingpong");
    lua_pushboolean(L, t.loop);
    lua_setfield(L, -2, "loop");
    return 1;
}

int CMapManager::findPath_tolua(lua_State* L)
{
    static const char* const kCall = "findPath(x1, y1, x2, y2, direct)";
    static const char* const kHint =
        "the start cell x1, y1 and the goal cell x2, y2, then true to go straight or false to search "
        "around blocked cells";
    static const char* const kNames[] = {"x1", "y1", "x2", "y2"};
    if (!lua_isuserdata(L, 1)) {
        luaL_error(L, "%s", kNoClass);
    }
    for (int i = 2; i <= 5; ++i) {
        if (!lua_isnumber(L, i)) {
            argumentError(L, kCall, i, kNames[i - 2], "a number", kHint);
        }
    }
    if (!lua_isboolean(L, 6) && lua_type(L, 6) != LUA_TNUMBER) {
        argumentError(L, kCall, 6, "direct", "a boolean", kHint);
    }
    const int x1 = toInt(L, 2), y1 = toInt(L, 3), x2 = toInt(L, 4), y2 = toInt(L, 5);
    // A number as the flag counts as true when it is not zero.
    const bool direct = lua_isboolean(L, 6) ? lua_toboolean(L, 6) != 0 : lua_tonumber(L, 6) != 0;
    std::vector<int> route;
    if (!getInstance()->findPath(x1, y1, x2, y2, direct, route)) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, (int)route.size(), 0);
    for (size_t i = 0; i < route.size(); ++i) {
        lua_pushnumber(L, route[i]);
        lua_rawseti(L, -2, (int)(i + 1));
    }
    return 1;
}

namespace {

// One number of a block table as the file stores it: the script's number cut
// toward zero, which must lie in 0..max. A missing element counts as 0; any
// other kind of value, and a number outside the range, is refused with the
// reason in why.
bool dynBlockNumber(lua_State* L, int index, double max, const char* what, int id, size_t cell,
                    unsigned int* out, char* why, size_t whySize)
{
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) {
        *out = 0;
        return true;
    }
    if (type != LUA_TNUMBER && !(type == LUA_TSTRING && lua_isnumber(L, index))) {
        snprintf(why, whySize, "block %d, cell %zu: the %s is a %s, not a number", id, cell, what,
                 lua_typename(L, type));
        return false;
    }
    const double given = (double)lua_tonumber(L, index);
    const double n = std::trunc(given);
    if (!(n >= 0 && n <= max)) {
        // (Not-a-number printed without the sign the C library may give it.)
        snprintf(why, whySize, "block %d, cell %zu: the %s %.17g is outside 0..%.0f", id, cell, what,
                 std::isnan(given) ? NAN : given, max);
        return false;
    }
    *out = (unsigned int)n;
    return true;
}

// Names a key of a blocks table for a refusal: a string quoted (its first
// 40 bytes), a number or a boolean as such, anything else by its type.
void describeKey(lua_State* L, int index, char* out, size_t outSize)
{
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        snprintf(out, outSize, "\"%.*s\"", (int)(len > 40 ? 40 : len), text);
    } else if (type == LUA_TNUMBER) {
        snprintf(out, outSize, "%.17g", (double)lua_tonumber(L, index));
    } else if (type == LUA_TBOOLEAN) {
        snprintf(out, outSize, "%s", lua_toboolean(L, index) ? "true" : "false");
    } else {
        snprintf(out, outSize, "a %s", lua_typename(L, type));
    }
}

// The number of cells a block's table gives: its elements are x, y, value,
// x, y, value, ... at the positions 1, 2, 3, ..., so the highest position
// decides (a missing element of a cell counts as 0, whatever length the table
// reports around a hole; the caller refuses a cell missing whole). Any key
// that is no such position is refused: what the file cannot hold is never
// dropped. The block's table is at the top.
bool dynBlockCellCount(lua_State* L, int id, size_t* count, char* why, size_t whySize)
{
    const double kMaxPosition = 3.0 * 0xffff;
    double highest = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const double key = lua_type(L, -2) == LUA_TNUMBER ? (double)lua_tonumber(L, -2) : -1;
        if (!(key >= 1) || key != std::floor(key)) {
            char name[64];
            describeKey(L, -2, name, sizeof name);
            snprintf(why, whySize, "block %d has the key %s, not the position 1, 2, 3, ... of a cell's x, y or value",
                     id, name);
            lua_pop(L, 2);
            return false;
        }
        highest = std::max(highest, key);
        lua_pop(L, 1);
    }
    if (highest > kMaxPosition) {
        snprintf(why, whySize, "block %d has %.17g cells, more than the 65535 a block holds", id,
                 std::ceil(highest / 3));
        return false;
    }
    *count = (size_t)std::ceil(highest / 3);
    return true;
}

} // namespace

bool CMapManager::readScriptDynBlocks(lua_State* L, int index, TDynBlocks& out, char* why, size_t whySize)
{
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    if (!lua_istable(L, index)) {
        snprintf(why, whySize, "the blocks are a %s, not a table", luaL_typename(L, index));
        return false;
    }
    out.clear();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // key at -2, value at -1. Every entry must be a block: a key that is
        // no block id, or a value that is no table of cells, refuses the
        // whole table (the file could not hold it).
        if (lua_type(L, -2) != LUA_TNUMBER) {
            char name[64];
            describeKey(L, -2, name, sizeof name);
            snprintf(why, whySize, "the key %s is not a block id (a number in 0..65535)", name);
            lua_pop(L, 2);
            return false;
        }
        const double key = std::trunc((double)lua_tonumber(L, -2));
        if (!(key >= 0 && key <= 65535)) {
            snprintf(why, whySize, "the block id %.17g is outside 0..65535", (double)lua_tonumber(L, -2));
            lua_pop(L, 2);
            return false;
        }
        const int id = (int)key;
        if (!lua_istable(L, -1)) {
            snprintf(why, whySize, "block %d is a %s, not a table of cells", id, luaL_typename(L, -1));
            lua_pop(L, 2);
            return false;
        }
        if (out.count((unsigned short)id)) {
            // Two keys that cut to the same id (1 and 1.5): one would be lost.
            snprintf(why, whySize, "the block id %d is given twice", id);
            lua_pop(L, 2);
            return false;
        }
        size_t n = 0;
        if (!dynBlockCellCount(L, id, &n, why, whySize)) {
            lua_pop(L, 2);
            return false;
        }
        std::vector<TDynBlockElem>& cells = out[(unsigned short)id];
        cells.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            unsigned int x, y, value;
            lua_rawgeti(L, -1, (int)(3 * i + 1));
            lua_rawgeti(L, -2, (int)(3 * i + 2));
            lua_rawgeti(L, -3, (int)(3 * i + 3));
            if (lua_isnil(L, -3) && lua_isnil(L, -2) && lua_isnil(L, -1)) {
                // A cell the script left out whole: saved as 0, 0, 0 it would
                // clear the grid's corner when added, and a few high
                // positions would make millions of such cells.
                snprintf(why, whySize, "block %d, cell %zu: none of its x, y and value is given (positions %zu to %zu)",
                         id, i + 1, 3 * i + 1, 3 * i + 3);
                lua_pop(L, 5);
                return false;
            }
            const bool ok = dynBlockNumber(L, -3, 65535, "x", id, i + 1, &x, why, whySize) &&
                            dynBlockNumber(L, -2, 65535, "y", id, i + 1, &y, why, whySize) &&
                            dynBlockNumber(L, -1, 255, "value", id, i + 1, &value, why, whySize);
            lua_pop(L, 3);
            if (!ok) {
                lua_pop(L, 2);
                return false;
            }
            TDynBlockElem e;
            e.x = (unsigned short)x;
            e.y = (unsigned short)y;
            e.value = (signed char)(unsigned char)value;
            cells.push_back(e);
        }
        lua_pop(L, 1);
    }
    return true;
}

void CMapManager::saveDynBlock(std::string name, int index)
{
    lua_State* L = engine2d::CCLuaEngine::defaultEngine()->getLuaState();
    if (!L) return;
    TDynBlocks blocks;
    char why[256];
    if (!readScriptDynBlocks(L, index, blocks, why, sizeof why)) {
        printf("CMapManager::saveDynBlock: %s; nothing saved\n", why);
        return;
    }
    saveDynBlock(name, blocks);
}

void CMapManager::test()
{
    USING_NS_CC;
    // A diagnostic: a sample label and a sample rich text added to the node
    // that the script global "g_scene" holds (nothing without one).
    CCLuaEngine* engine = dynamic_cast<CCLuaEngine*>(CCScriptEngineManager::sharedManager()->getScriptEngine());
    if (engine == NULL) {
        CCLog("CMapManager::test: no Lua host");
        return;
    }
    lua_State* L = engine->getLuaState();
    const int top = lua_gettop(L);
    lua_pushstring(L, "g_scene");
    lua_rawget(L, LUA_GLOBALSINDEX);
    tolua_Error err;
    CCNode* scene = NULL;
    if (engine2d::bind::isUserType(L, top + 1, "CCNode", 0, &err)) {
        scene = static_cast<CCNode*>(engine2d::bind::toUserType(L, top + 1, 0));
    }
    lua_settop(L, top);
    if (scene == NULL) {
        CCLog("CMapManager::test: g_scene holds no node");
        return;
    }
    const char* sample = "The quick brown fox jumps over the lazy dog";
    CCLabelTTF* label = CCLabelTTF::create(sample, "Helvetica", 20);
    if (label != NULL) {
        CCLog("string len %i label len %f", (int)strlen(sample), label->getContentSize().width);
        label->setPosition(ccp(400, 400));
        scene->addChild(label);
    }
    CRichDisplayer* rich = CRichDisplayer::create(CCSizeMake(300, 200));
    if (rich != NULL) {
        rich->addXMLString("<text font='Helvetica' size='18' color='255,255,0'>Rich text: </text>"
                           "<text font='Helvetica' size='18' color='0,255,0' link='sample'>a link</text>"
                           "<br/><space width='10' height='8'/>"
                           "<text font='Helvetica' size='16' color='255,255,255'>"
                           "a longer line that wraps at the edge of the view</text>");
        rich->setPosition(ccp(50, 50));
        scene->addChild(rich);
    }
}
