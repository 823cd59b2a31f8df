// Cost of a generated binding call against a careful hand-written binding of
// the same engine operation, in the same interpreter.
//
// The hand-written side ("anchor") is what an engineer would write without a
// generator: its own metatables; each class's methods (its bases' ones copied
// in) in a table used directly as __index; self checked by comparing the
// handle's metatable with the class's, subclasses through a precomputed set;
// the argument count and kinds checked; one handle per object through a
// weak cache keyed by address; points held inline in their userdata (with a
// finalizer running the point's destructor). It calls the very same engine
// functions as the generated binding.
//
// Every shape runs as a Lua loop of n calls; rounds interleave the two sides
// (alternating which goes first), an empty loop is timed in each round and
// taken off both, and the median of the rounds is printed per side with the
// ratio generated / hand-written and the spread of the per-round ratios.
// The last row is informative: its hand-written side finds methods through
// an __index function that looks at the handle's own table first, as any
// binding with per-handle tables (tolua++'s peers) must.
//
//   bench_bindings_call [rounds] [calls per round] [only shapes whose name contains this]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "BenchTiming.h"
#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCSprite.h"
#include "LuaEngine2d.h"
#include "WorldPacket.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace {

// ---------------------------------------------------------------- the anchor

// Metatables of the hand-written binding, as registry references.
int g_mtObject, g_mtNode, g_mtNodeFn, g_mtSprite, g_mtArray, g_mtPacket, g_mtPoint, g_mtDirector;
int g_cache;        // weak-valued address -> handle
int g_nodeSubs;     // metatables that pass a CCNode check (besides CCNode's)
int g_pointMethods, g_pointGetters;
int g_directorClass;

inline bool isClass(lua_State* L, int idx, int mtRef, int subsRef)
{
    if (!lua_getmetatable(L, idx)) {
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, mtRef);
    bool ok = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (!ok && mtRef == g_mtNode) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_mtNodeFn);
        ok = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
    }
    if (!ok && subsRef) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, subsRef);
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        ok = lua_toboolean(L, -1) != 0;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return ok;
}

// Self of class mtRef (or a subclass in subsRef); raises on anything else.
template <typename T>
inline T* checkSelf(lua_State* L, int mtRef, int subsRef, const char* fn)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || !isClass(L, 1, mtRef, subsRef)) {
        luaL_error(L, "bad self in '%s'", fn);
    }
    T* p = *static_cast<T**>(lua_touserdata(L, 1));
    if (!p) {
        luaL_error(L, "invalid self in '%s'", fn);
    }
    return p;
}

inline void checkCount(lua_State* L, int n, const char* fn)
{
    if (lua_gettop(L) != n) {
        luaL_error(L, "wrong number of arguments to '%s'", fn);
    }
}

inline double checkNumber(lua_State* L, int idx, const char* fn)
{
    if (!lua_isnumber(L, idx)) {
        luaL_error(L, "argument #%d of '%s' is no number", idx, fn);
    }
    return lua_tonumber(L, idx);
}

// One handle per object: the cache gives the existing box or makes one.
void pushObject(lua_State* L, void* p, int mtRef)
{
    if (!p) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_cache);
    lua_pushlightuserdata(L, p);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = p;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mtRef);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, p);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// A point inline: the box's pointer points into the box itself.
struct PointBox
{
    CCPoint* p;
    CCPoint value;
};

void pushPoint(lua_State* L, const CCPoint& v)
{
    PointBox* box = static_cast<PointBox*>(lua_newuserdata(L, sizeof(PointBox)));
    new (&box->value) CCPoint(v);
    box->p = &box->value;
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_mtPoint);
    lua_setmetatable(L, -2);
}

inline const CCPoint& checkPoint(lua_State* L, int idx, const char* fn)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || !isClass(L, idx, g_mtPoint, 0)) {
        luaL_error(L, "argument #%d of '%s' is no point", idx, fn);
    }
    return *static_cast<PointBox*>(lua_touserdata(L, idx))->p;
}

int a_pointGc(lua_State* L)
{
    static_cast<PointBox*>(lua_touserdata(L, 1))->value.~CCPoint();
    return 0;
}

// Fields through a getter table, methods first, as a careful __index does.
int a_pointIndex(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_pointMethods);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        return 1;
    }
    lua_pop(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_pointGetters);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    lua_CFunction get = lua_tocfunction(L, -1);
    if (!get) {
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 2);
    return get(L);
}

int a_pointX(lua_State* L)
{
    lua_pushnumber(L, static_cast<PointBox*>(lua_touserdata(L, 1))->p->x);
    return 1;
}

int a_setPosition(lua_State* L)
{
    checkCount(L, 3, "setPosition");
    CCNode* self = checkSelf<CCNode>(L, g_mtNode, g_nodeSubs, "setPosition");
    float x = (float)checkNumber(L, 2, "setPosition");
    float y = (float)checkNumber(L, 3, "setPosition");
    self->setPosition(x, y);
    return 0;
}

int a_getPositionX(lua_State* L)
{
    checkCount(L, 1, "getPositionX");
    CCNode* self = checkSelf<CCNode>(L, g_mtNode, g_nodeSubs, "getPositionX");
    lua_pushnumber(L, self->getPositionX());
    return 1;
}

int a_readInt(lua_State* L)
{
    checkCount(L, 1, "ReadInt");
    WorldPacket* self = checkSelf<WorldPacket>(L, g_mtPacket, 0, "ReadInt");
    lua_pushnumber(L, self->ReadInt());
    return 1;
}

int a_objectAtIndex(lua_State* L)
{
    checkCount(L, 2, "objectAtIndex");
    CCArray* self = checkSelf<CCArray>(L, g_mtArray, 0, "objectAtIndex");
    double d = checkNumber(L, 2, "objectAtIndex");
    if (!(d >= 0) || d >= self->count()) {
        luaL_error(L, "index out of range in objectAtIndex()");
    }
    pushObject(L, self->objectAtIndex((unsigned)d), g_mtObject);
    return 1;
}

int a_ccpAdd(lua_State* L)
{
    checkCount(L, 2, "ccpAdd");
    const CCPoint& a = checkPoint(L, 1, "ccpAdd");
    const CCPoint& b = checkPoint(L, 2, "ccpAdd");
    pushPoint(L, ccpAdd(a, b));
    return 1;
}

int a_sharedDirector(lua_State* L)
{
    checkCount(L, 1, "sharedDirector");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_directorClass);
    if (!lua_rawequal(L, 1, -1)) {
        luaL_error(L, "'sharedDirector' needs the class table");
    }
    lua_pop(L, 1);
    pushObject(L, CCDirector::sharedDirector(), g_mtDirector);
    return 1;
}

// An __index function for the informative row: what a lookup that honours
// per-handle tables (as tolua++'s peers) costs at least: the handle's
// environment, then the methods table (upvalue 1).
int a_indexFn(lua_State* L)
{
    lua_getfenv(L, 1);
    if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) {
            return 1;
        }
    }
    lua_settop(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int newMetatable(lua_State* L, const luaL_Reg* methods)
{
    lua_newtable(L);                 // mt
    lua_newtable(L);                 // mt methods
    for (; methods && methods->name; ++methods) {
        lua_pushcfunction(L, methods->func);
        lua_setfield(L, -2, methods->name);
    }
    lua_setfield(L, -2, "__index");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void openAnchor(lua_State* L)
{
    static const luaL_Reg nodeMethods[] = {
        {"setPosition", a_setPosition}, {"getPositionX", a_getPositionX}, {nullptr, nullptr}};
    static const luaL_Reg packetMethods[] = {{"ReadInt", a_readInt}, {nullptr, nullptr}};
    static const luaL_Reg arrayMethods[] = {{"objectAtIndex", a_objectAtIndex}, {nullptr, nullptr}};
    g_mtObject = newMetatable(L, nullptr);
    g_mtNode = newMetatable(L, nodeMethods);
    g_mtSprite = newMetatable(L, nodeMethods);   // CCNode's methods copied in
    g_mtNodeFn = newMetatable(L, nodeMethods);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_mtNodeFn);
    lua_getfield(L, -1, "__index");
    lua_pushcclosure(L, a_indexFn, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    g_mtArray = newMetatable(L, arrayMethods);
    g_mtPacket = newMetatable(L, packetMethods);
    g_mtDirector = newMetatable(L, nullptr);

    lua_newtable(L);                 // the subclasses of CCNode
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_mtSprite);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    g_nodeSubs = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    g_pointMethods = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushcfunction(L, a_pointX);
    lua_setfield(L, -2, "x");
    g_pointGetters = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushcfunction(L, a_pointIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, a_pointGc);
    lua_setfield(L, -2, "__gc");
    g_mtPoint = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);                 // weak-valued handle cache
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    g_cache = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);                 // the anchor's director class table
    lua_pushcfunction(L, a_sharedDirector);
    lua_setfield(L, -2, "sharedDirector");
    lua_pushvalue(L, -1);
    g_directorClass = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, "ACCDirector");
    lua_register(L, "accpAdd", a_ccpAdd);
}

void setGlobalAnchor(lua_State* L, const char* name, void* p, int mtRef)
{
    pushObject(L, p, mtRef);
    lua_setglobal(L, name);
}

void setGlobalBound(lua_State* L, const char* name, void* p, const char* type)
{
    lua_pushlightuserdata(L, p);
    lua_setglobal(L, "__raw");
    std::string code = std::string(name) + " = tolua.cast(__raw, '" + type + "') __raw = nil";
    luaL_dostring(L, code.c_str());
}

// ---------------------------------------------------------------- timing

struct Shape
{
    const char* name;
    const char* bound;   // loop body with the generated bindings
    const char* anchor;  // the same with the hand-written ones
    int weight;          // calls per round = n / weight (slow shapes run fewer)
};

double timeLoop(lua_State* L, int ref, int n)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, n);
    lua_gc(L, LUA_GCCOLLECT, 0);
    bench::Stopwatch watch;
    if (lua_pcall(L, 1, 0, 0)) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    watch.stop();
    return watch.wallNs() / n;
}

int compileLoop(lua_State* L, const char* body)
{
    std::string code = std::string("local n = ... for i = 1, n do ") + body + " end";
    if (luaL_loadstring(L, code.c_str())) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    const int n = argc > 2 ? atoi(argv[2]) : 400000;
    const char* only = argc > 3 ? argv[3] : nullptr;

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Engine2d_open(L);
    toluafix_open(L);
    openAnchor(L);

    CCNode* node = new CCNode();
    // A sprite without texture: only its node part is used.
    CCSprite* sprite = new CCSprite();
    CCArray* arr = CCArray::create();
    arr->retain();
    for (int i = 0; i < 16; ++i) {
        CCNode* item = new CCNode();
        arr->addObject(item);
        item->release();
    }
    WorldPacket* packet = new WorldPacket(1, 64);
    for (int i = 0; i < 16; ++i) {
        packet->WriteInt(i);
    }

    setGlobalBound(L, "node", node, "CCNode");
    setGlobalBound(L, "sprite", sprite, "CCSprite");
    setGlobalBound(L, "array", arr, "CCArray");
    setGlobalBound(L, "packet", packet, "WorldPacket");
    setGlobalAnchor(L, "anode", node, g_mtNode);
    setGlobalAnchor(L, "asprite", sprite, g_mtSprite);
    {   // the same node under the metatable with a lookup function
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = node;
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_mtNodeFn);
        lua_setmetatable(L, -2);
        lua_setglobal(L, "anodefn");
    }
    setGlobalAnchor(L, "aarray", arr, g_mtArray);
    setGlobalAnchor(L, "apacket", packet, g_mtPacket);
    pushPoint(L, CCPoint(1, 2));
    lua_setglobal(L, "apa");
    pushPoint(L, CCPoint(3, 4));
    lua_setglobal(L, "apb");
    luaL_dostring(L, "pa, pb = ccp(1, 2), ccp(3, 4)");

    // The loop bodies read globals into locals first, as game code does.
    const Shape shapes[] = {
        {"node:setPosition(x, y)", "local o = node o:setPosition(i, i)", "local o = anode o:setPosition(i, i)", 1},
        {"node:getPositionX()", "local o = node local x = o:getPositionX()", "local o = anode local x = o:getPositionX()", 1},
        {"packet:ReadInt()", "local o = packet local v = o:ReadInt()", "local o = apacket local v = o:ReadInt()", 1},
        {"array:objectAtIndex(i)", "local o = array local v = o:objectAtIndex(i % 16)",
         "local o = aarray local v = o:objectAtIndex(i % 16)", 1},
        {"ccpAdd(a, b) (new point)", "local a, b = pa, pb local c = ccpAdd(a, b)", "local a, b = apa, apb local c = accpAdd(a, b)", 4},
        {"point.x (field read)", "local p = pa local x = p.x", "local p = apa local x = p.x", 1},
        {"CCDirector:sharedDirector()", "local C = CCDirector local d = C:sharedDirector()",
         "local C = ACCDirector local d = C:sharedDirector()", 1},
        {"sprite:setPosition(x, y)", "local o = sprite o:setPosition(i, i)", "local o = asprite o:setPosition(i, i)", 1},
        // Informative: the hand-written side with an __index function that
        // looks at the handle's own table first (as peers need).
        {"node:getPositionX() [fn __index]", "local o = node local x = o:getPositionX()",
         "local o = anodefn local x = o:getPositionX()", 1},
    };
    const int nshapes = sizeof(shapes) / sizeof(shapes[0]);
    std::vector<int> boundRef(nshapes), anchorRef(nshapes);
    for (int s = 0; s < nshapes; ++s) {
        boundRef[s] = compileLoop(L, shapes[s].bound);
        anchorRef[s] = compileLoop(L, shapes[s].anchor);
    }
    // The loop and the global reads alone, per shape kind.
    const int emptyRef = compileLoop(L, "local o = node");

    std::vector<std::vector<double>> tb(nshapes), ta(nshapes), tr(nshapes);
    std::vector<bool> run(nshapes);
    for (int s = 0; s < nshapes; ++s) {
        run[s] = !only || strstr(shapes[s].name, only);
    }
    for (int s = 0; s < nshapes; ++s) {   // warm-up
        if (!run[s]) {
            continue;
        }
        timeLoop(L, boundRef[s], n / 20);
        timeLoop(L, anchorRef[s], n / 20);
    }
    for (int r = 0; r < rounds; ++r) {
        for (int s = 0; s < nshapes; ++s) {
            if (!run[s]) {
                continue;
            }
            const int calls = n / shapes[s].weight;
            double empty = timeLoop(L, emptyRef, calls);
            double b, a;
            if (r % 2 == 0) {
                b = timeLoop(L, boundRef[s], calls);
                a = timeLoop(L, anchorRef[s], calls);
            } else {
                a = timeLoop(L, anchorRef[s], calls);
                b = timeLoop(L, boundRef[s], calls);
            }
            b = std::max(b - empty, 0.1);
            a = std::max(a - empty, 0.1);
            tb[s].push_back(b);
            ta[s].push_back(a);
            tr[s].push_back(b / a);
        }
        CCPoolManager::sharedPoolManager()->pop();
    }

    printf("%d rounds, interleaved; ns per call without the loop; ratio = generated / hand-written\n", rounds);
    printf("%-30s %12s %14s %8s %16s\n", "call", "generated", "hand-written", "ratio", "round ratios");
    for (int s = 0; s < nshapes; ++s) {
        if (!run[s]) {
            continue;
        }
        const bench::Spread rs = bench::spread(tr[s]);
        const double mb = bench::median(tb[s]), ma = bench::median(ta[s]);
        printf("%-30s %12.1f %14.1f %8.2f %7.2f..%-7.2f\n", shapes[s].name, mb, ma, mb / ma, rs.low, rs.high);
    }

    lua_close(L);
    node->release();
    sprite->release();
    arr->release();
    delete packet;
    CCPoolManager::purgePoolManager();
    return 0;
}
