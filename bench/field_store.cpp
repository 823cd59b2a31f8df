// Cost of storing a Lua field on a handle that is not tracked (a packet the
// script made, as a session or a cast push would be) while many engine
// objects live and are known to the interpreter: 1,000, 5,000 and 20,000
// nodes.
//
// The anchor is tolua++'s own store, the library's behaviour a user would
// otherwise get: the same kind of handle (an untracked box with a peer) of a
// class whose __newindex is tolua++'s class event, which looks for a field
// setter along the class chain and then stores into the peer. The project's
// store does the same and then decides whether the handle is kept for its
// peer (which for an untracked handle must not depend on how many objects
// live).
//
// Each round times a Lua loop of n stores on each side (alternating which
// goes first) and an empty loop, taken off both; the medians of the rounds
// are printed per side in ns per store, with the ratio project / anchor.
//
//   bench_field_store [rounds] [stores per round]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "BenchLua.h"
#include "CCLuaEngine.h"
#include "CCNode.h"
#include "CCScriptSupport.h"
#include "WorldPacket.h"
#include "tolua++.h"

using namespace engine2d;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void run(lua_State* L, const char* code)
{
    if (luaL_dostring(L, code) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
}

int compile(lua_State* L, const char* body)
{
    std::string code = std::string("return function(n) for i = 1, n do ") + body + " end end";
    if (luaL_dostring(L, code.c_str()) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// tolua++'s own class __newindex, read from a fresh interpreter (the host
// replaces it in its own).
lua_CFunction toluaNewIndex()
{
    lua_State* fresh = luaL_newstate();
    tolua_open(fresh);
    tolua_usertype(fresh, "Probe");
    luaL_getmetatable(fresh, "Probe");
    lua_getfield(fresh, -1, "__newindex");
    lua_CFunction f = lua_tocfunction(fresh, -1);
    lua_close(fresh);
    return f;
}

// The anchor class: the packet's class chain, but tolua++'s own __newindex.
void registerAnchor(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "AnchorPacket");
    tolua_module(L, NULL, 0);
    tolua_beginmodule(L, NULL);
    tolua_cclass(L, "AnchorPacket", "AnchorPacket", "WorldPacket", NULL);
    tolua_endmodule(L);
    lua_CFunction store = toluaNewIndex();
    if (!store) {
        fprintf(stderr, "no tolua++ __newindex\n");
        exit(1);
    }
    luaL_getmetatable(L, "AnchorPacket");
    lua_pushstring(L, "__newindex");
    lua_pushcfunction(L, store);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 11;
    const int n = argc > 2 ? atoi(argv[2]) : 200000;

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    lua_State* L = engine->getLuaState();
    registerAnchor(L);

    WorldPacket packet(1, 16);
    WorldPacket anchorPacket(1, 16);
    tolua_pushusertype(L, &packet, "WorldPacket");
    lua_setglobal(L, "packet");
    tolua_pushusertype(L, &anchorPacket, "AnchorPacket");
    lua_setglobal(L, "anchor");
    run(L, "packet.seed = 0 anchor.seed = 0");
    // The live nodes: children of one retained root, each pushed once so
    // that the interpreter records it.
    run(L, "root = CCNode:create() root:retain() live = 0");

    const int project = compile(L, "local o = packet o.hp = i");
    const int anchor = compile(L, "local o = anchor o.hp = i");
    const int empty = compile(L, "local o = packet");

    printf("%-8s %14s %14s %8s\n", "nodes", "project ns", "tolua++ ns", "ratio");
    const int sizes[] = {1000, 5000, 20000};
    for (int size : sizes) {
        char grow[160];
        snprintf(grow, sizeof grow,
                 "for i = live + 1, %d do root:addChild(CCNode:create()) end live = %d "
                 "collectgarbage('collect')", size, size);
        run(L, grow);
        std::vector<double> a, b;
        for (int r = 0; r < rounds; ++r) {
            const double e = bench::timeLuaCall(L, empty, n);
            double tp, ta;
            if (r % 2) {
                tp = bench::timeLuaCall(L, project, n);
                ta = bench::timeLuaCall(L, anchor, n);
            } else {
                ta = bench::timeLuaCall(L, anchor, n);
                tp = bench::timeLuaCall(L, project, n);
            }
            a.push_back(std::max(0.0, tp - e) / n);
            b.push_back(std::max(0.0, ta - e) / n);
        }
        const double mp = median(a), ma = median(b);
        printf("%-8d %14.1f %14.1f %8.2f\n", size, mp, ma, ma > 0 ? mp / ma : 0.0);
    }
    run(L, "root:removeAllChildrenWithCleanup(true) root:release()");
    return 0;
}
