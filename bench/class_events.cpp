// Cost of the events of class metatables that call script code from C (the
// operators of handles, the call form of a class table) as the host gives
// them, each counted as a nested call, against the binding run time's own
// events, which count nothing.
//
// Two classes below CCNode, each with ".add", ".eq" and ".call" that return at
// once: the host's class has the host's events, the anchor class has the run
// time's own (read from a fresh interpreter). Each round times a Lua loop of
// n operations on each side (alternating which goes first) and an empty
// loop, taken off both; the medians of the rounds are printed in ns per
// operation, with the ratio host / anchor.
//
//   bench_class_events [rounds] [operations per round]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "BenchLua.h"
#include "BenchTiming.h"
#include "CCLuaEngine.h"
#include "CCNode.h"
#include "CCScriptSupport.h"
#include "tolua++.h"

using namespace engine2d;

namespace {

void run(lua_State* L, const std::string& code)
{
    if (luaL_dostring(L, code.c_str()) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
}

int compile(lua_State* L, const std::string& body)
{
    run(L, "return function(n) local r for i = 1, n do " + body + " end return r end");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

const char* const kEvents[] = {"__add", "__eq", "__call"};

// Gives the metatable of type the run time's own events, read from a fresh
// interpreter (the host replaces them in its own).
void giveRunTimeEvents(lua_State* L, const char* type)
{
    lua_State* fresh = luaL_newstate();
    tolua_open(fresh);
    luaL_getmetatable(fresh, "tolua_commonclass");
    luaL_getmetatable(L, type);
    for (const char* e : kEvents) {
        lua_getfield(fresh, -1, e);
        lua_CFunction f = lua_tocfunction(fresh, -1);
        lua_pop(fresh, 1);
        if (!f) {
            fprintf(stderr, "no tolua++ %s\n", e);
            exit(1);
        }
        lua_pushstring(L, e);
        lua_pushcfunction(L, f);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    lua_close(fresh);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    const int n = argc > 2 ? atoi(argv[2]) : 300000;

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    lua_State* L = engine->getLuaState();
    tolua_open(L);
    tolua_usertype(L, "HostNode");
    tolua_usertype(L, "AnchorNode");
    tolua_module(L, NULL, 0);
    tolua_beginmodule(L, NULL);
    tolua_cclass(L, "HostNode", "HostNode", "CCNode", NULL);
    tolua_cclass(L, "AnchorNode", "AnchorNode", "CCNode", NULL);
    tolua_endmodule(L);
    // The host gives both classes its events before the chunk runs; the
    // anchor's then go back to the run time's.
    engine->executeString("x = 1");
    giveRunTimeEvents(L, "AnchorNode");

    CCNode* nodes[4];
    const char* names[] = {"h1", "h2", "a1", "a2"};
    for (int i = 0; i < 4; ++i) {
        nodes[i] = new CCNode();
        tolua_pushusertype(L, nodes[i], i < 2 ? "HostNode" : "AnchorNode");
        lua_setglobal(L, names[i]);
    }
    for (const char* cls : {"HostNode", "AnchorNode"}) {
        run(L, std::string("rawset(") + cls + ", '.add', function(a, b) return b end) " +
               "rawset(" + cls + ", '.eq', function(a, b) return false end) " +
               "rawset(" + cls + ", '.call', function(c, v) return v end)");
    }

    struct Shape
    {
        const char* name;
        const char* host;
        const char* anchor;
    };
    const Shape shapes[] = {
        {"a + i (.add)", "r = h1 + i", "r = a1 + i"},
        {"a == b (.eq)", "r = h1 == h2", "r = a1 == a2"},
        {"Class(i) (.call)", "r = HostNode(i)", "r = AnchorNode(i)"},
    };
    const int empty = compile(L, "r = i");
    printf("%d rounds, interleaved; ns per operation without the loop; ratio = host / anchor\n", rounds);
    printf("%-20s %10s %10s %8s   %s\n", "operation", "host", "anchor", "ratio", "round ratios");
    for (const Shape& s : shapes) {
        const int host = compile(L, s.host);
        const int anchor = compile(L, s.anchor);
        std::vector<double> h, a, ratios;
        for (int r = 0; r < rounds; ++r) {
            const double e = bench::timeLuaCall(L, empty, n);
            double th, ta;
            if (r % 2) {
                th = bench::timeLuaCall(L, host, n);
                ta = bench::timeLuaCall(L, anchor, n);
            } else {
                ta = bench::timeLuaCall(L, anchor, n);
                th = bench::timeLuaCall(L, host, n);
            }
            h.push_back(std::max(0.0, th - e) / n);
            a.push_back(std::max(0.0, ta - e) / n);
            ratios.push_back(a.back() > 0 ? h.back() / a.back() : 0.0);
        }
        const double mh = bench::median(h), ma = bench::median(a);
        const bench::Spread sp = bench::spread(ratios);
        printf("%-20s %10.1f %10.1f %8.2f   %.2f..%.2f\n", s.name, mh, ma, ma > 0 ? mh / ma : 0.0, sp.low, sp.high);
    }
    for (CCNode* node : nodes) {
        node->release();
    }
    return 0;
}
