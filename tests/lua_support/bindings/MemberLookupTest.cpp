// The member lookup the class metatables get against the native lookup, while
// a script changes what it may change: peers through stores, tolua.setpeer
// and debug.setfenv, peers with metatables of their own (answering, raising),
// members and getters of the class tables. Both must give the same value or
// the same error for every key at every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "LuaBindingSupport.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

using namespace engine2d;

namespace {

// Addresses handed to tolua++ and never dereferenced.
std::vector<char> g_fake(1 << 16);

// The driver: SEED, STEPS; `traced` (the installed lookup), `native`,
// `nulls` (handles of every class at a null address: getters raise) are
// globals. Returns the number of lookups compared, or raises at the first
// difference.
const char* kDriver = R"(
local traced, native, seed, steps = traced, native, SEED, STEPS
local state = seed
local function rnd(n)
    state = (state * 1103515245 + 12345) % 2147483648
    return math.floor(state / 65536) % n + 1
end
local function pick(t) return t[rnd(#t)] end

local handles, retained = {}, {}
for i = 1, #nulls do handles[#handles + 1] = nulls[i] end
for _, make in ipairs({
    function() return CCNode:create() end,
    function() return CCSprite:create() end,
    function() return CCLayer:create() end,
    function() return CCLabelTTF:create("a", "Arial", 12) end,
    function() return CCPoint:new_local(1, 2) end,
    function() return CCSize:new_local(3, 4) end,
    function() return CCRect:new_local(1, 2, 3, 4) end,
    function() return ccColor3B:new_local() end,
}) do
    local ok, h = pcall(make)
    if ok and h then
        if h.retain then
            h:retain()
            retained[#retained + 1] = h
        end
        handles[#handles + 1] = h
    end
end

-- every member and getter name of the handles' classes, and keys that read
-- as numbers, names near "inf" and "nan", and names no class has
local keySet = {}
local keys = {"", "1", " 2", "0x10", "1e3", "-1", "inf", "Inf", "INF", "infinity", "nan", "NaN",
              "nAn", "iNf", "in", "na", "info", "init", "isVisible", "name", "new", "n", "i",
              "_", "x", "y", "zzz", "err1", "err2", "peerOnly", "__index", ".get", ".set",
              "tolua_ubox", "noSuchName", 5, 2.5, true}
local function addKeys(t)
    for k in pairs(t) do
        if type(k) == "string" and not keySet[k] then keySet[k] = true; keys[#keys + 1] = k end
    end
end
local classMts = {}
for _, h in ipairs(handles) do
    local mt = debug.getmetatable(h)
    while mt do
        if not classMts[mt] then
            classMts[mt] = true
            classMts[#classMts + 1] = mt
            addKeys(mt)
            if type(rawget(mt, ".get")) == "table" then addKeys(rawget(mt, ".get")) end
        end
        mt = debug.getmetatable(mt)
    end
end
table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)

local getterFns = {}
for _, mt in ipairs(classMts) do
    local g = rawget(mt, ".get")
    if type(g) == "table" then
        local names = {}
        for k in pairs(g) do if type(k) == "string" then names[#names + 1] = k end end
        table.sort(names)
        for _, k in ipairs(names) do getterFns[#getterFns + 1] = g[k] end
    end
end

local peerMeta = {__index = function(t, k)
    if k == "zzz" then return "from the peer's metatable" end
    if k == "err1" then error("raised in the peer's lookup") end
    if k == "err2" then error("raised for the caller", 2) end
end}
local values = {
    function() return "a string" end,
    function() return 42 end,
    function() return false end,
    function() return {} end,
    function() return function() return "a script function" end end,
    function() return print end,
    function() return pick(handles) end,
}
local function value() return pick(values)() end

local function same(a, b)
    if a ~= a and b ~= b then return true end
    return rawequal(a, b)
end

local compared = 0
local function compare(h, k, step)
    local okT, vT = pcall(function() return h[k] end)
    local okN, vN = pcall(native, h, k)
    local okD, vD = pcall(traced, h, k)
    if okT ~= okN or okD ~= okN or not same(vT, vN) or not same(vD, vN) then
        error(string.format("seed %d step %d: %s[%s]: indexed %s %s, called %s %s, native %s %s",
            seed, step, tostring(debug.getmetatable(h)), tostring(k),
            tostring(okT), tostring(vT), tostring(okD), tostring(vD), tostring(okN), tostring(vN)), 0)
    end
    compared = compared + 1
end

local registry = debug.getregistry()
for step = 1, steps do
    local h = pick(handles)
    local op = rnd(20)
    if op <= 10 then
        for _ = 1, 4 do compare(h, pick(keys), step) end
    elseif op == 11 then
        pcall(function() h[pick(keys)] = value() end)          -- a field store or a setter
    elseif op == 12 then
        pcall(tolua.setpeer, h, rnd(3) == 1 and nil or {peerOnly = value(), x = value()})
    elseif op == 13 then
        local t = rnd(3)
        pcall(debug.setfenv, h, t == 1 and registry or t == 2 and {setPosition = value(), y = value()}
                                or setmetatable({}, peerMeta))
    elseif op == 14 then
        local peer = tolua.getpeer(h)
        if peer then setmetatable(peer, rnd(2) == 1 and peerMeta or nil) end
    elseif op == 15 then
        local peer = tolua.getpeer(h)
        if peer then rawset(peer, pick(keys), rnd(2) == 1 and value() or nil) end
    elseif op == 16 then
        -- a member of a class table written raw (no hook sees it), or removed
        local mt = pick(classMts)
        local k = pick(keys)
        if type(k) == "string" and k ~= "__index" and k ~= "__newindex" and k ~= "__gc" and k ~= ".get"
           and k ~= ".set" and k ~= "tolua_ubox" and k:sub(1, 2) ~= "__" then
            rawset(mt, k, rnd(3) == 1 and nil or value())
        end
    elseif op == 17 then
        -- a getter entry written raw: a C getter, a script function, an array, a plain value, none
        local mt = pick(classMts)
        local get = rawget(mt, ".get")
        if type(get) == "table" then
            local choices = {pick(getterFns) or print, function() return "script getter" end, {}, 7, nil}
            rawset(get, pick(keys), choices[rnd(5)])
        end
    elseif op == 18 then
        local k = pick(keys)
        if type(k) == "string" then pcall(function() h[k] = nil end) end
    elseif op == 19 then
        collectgarbage()
    else
        for _, k in ipairs(keys) do compare(h, k, step) end
    end
end
for _, h in ipairs(retained) do h:release() end
return compared
)";

// Collects the names of the bound classes, then runs the Lua driver against handles of those
// classes. The stack is shared by the helpers and the tests, so each has to leave it balanced.
class MemberLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The interpreter belongs to host; L is a borrowed pointer that must not be closed here.
        L = host.state();
        // Class names in order, so that a seed replays the same steps.
        lua_pushnil(L);
        // tolua++ registers a class both ways, name to metatable and metatable to name. An entry
        // counts as a class when its key is a string, its value is a table and that table is
        // itself a key for a string.
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                lua_pushvalue(L, -1);
                // A raw read adds nothing to the registry, which must not gain keys while lua_next
                // is walking it.
                lua_rawget(L, LUA_REGISTRYINDEX);
                const bool named = lua_type(L, -1) == LUA_TSTRING;
                lua_pop(L, 1);
                // lua_tostring converts a number in place, which would confuse the next lua_next.
                // The key was checked to be a string above, so it stays as it is.
                std::string name = lua_tostring(L, -2);
                // The const variants are left out by comparing the first 6 characters with "const
                // ", so "const CCNode" is skipped and "CCNode" is kept.
                if (named && name.compare(0, 6, "const ") != 0) {
                    names.push_back(name);
                }
            }
            // Drops the value and keeps the key, which lua_next needs to go on.
            lua_pop(L, 1);
        }
        std::sort(names.begin(), names.end());
    }

    // Sets the driver's globals and runs it for one seed; the error text, or
    // empty with the number of lookups compared in *compared.
    std::string runSeed(int seed, int steps, long* compared)
    {
        // Builds the list `nulls`, one handle for each class name. The driver starts its handle
        // list with these and adds live objects after them.
        lua_newtable(L);
        // Each handle takes 16 bytes of g_fake, so the buffer of 65536 bytes has room for 4096
        // classes; the second condition stops the loop there.
        for (size_t i = 0; i < names.size() && i < g_fake.size() / 16; ++i) {
            // tolua++ pushes nil for a null pointer, so the handle is made with a real, distinct
            // address first and its self is nulled afterwards.
            tolua_pushusertype(L, &g_fake[16 * i], names[i].c_str());
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
            // Lua lists start at 1, hence i + 1; the driver walks this one with #nulls.
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setglobal(L, "nulls");
        // The driver's random choices come from its own generator started with SEED, not from
        // math.random, so they don't depend on the library's state.
        lua_pushinteger(L, seed);
        lua_setglobal(L, "SEED");
        lua_pushinteger(L, steps);
        lua_setglobal(L, "STEPS");
        // Loading and running both leave a single message on the stack when they fail, so one
        // branch serves syntax errors, raised errors and a reported difference. *compared is not
        // written in that case.
        if (luaL_loadstring(L, kDriver) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return e;
        }
        *compared = static_cast<long>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return "";
    }

    // Constructed anew for each test, so changes to class tables stay within one test. Within a
    // test they persist: the seeds of one run share this interpreter.
    BindingTestHost host;
    lua_State* L = nullptr;
    std::vector<std::string> names;
};

TEST_F(MemberLookupTest, InstalledLookupAgreesWithTheNativeOneWhileScriptsChangePeersAndClasses)
{
    // The installed lookup of a class (the same function for every class).
    ASSERT_EQ("", host.run("traced = debug.getmetatable(CCNode:create()).__index"));
    // The function stays on the stack for the checks below and is popped after them.
    lua_getglobal(L, "traced");
    ASSERT_TRUE(lua_isfunction(L, -1));
#ifdef LUAJIT_VERSION
    // Which form is installed depends on the interpreter: LuaJIT gets a Lua function, which its
    // compiler can trace, and other interpreters get the C function. The driver compares either
    // one with the native lookup.
    EXPECT_FALSE(lua_iscfunction(L, -1)) << "LuaJIT runs the Lua form";
    EXPECT_TRUE(bind::classIndexIsTraced(L));
#else
    EXPECT_TRUE(lua_iscfunction(L, -1)) << "the interpreter runs the native form";
#endif
    lua_pop(L, 1);
    bind::pushNativeClassIndex(L);
    lua_setglobal(L, "native");
    long total = 0;
    // One interpreter serves the 40 seeds, so raw edits to class tables made under one seed are
    // still there for the next. The error text names the seed and step of a difference.
    for (int seed = 1; seed <= 40; ++seed) {
        long compared = 0;
        ASSERT_EQ("", runSeed(seed, 400, &compared));
        total += compared;
    }
    // Guards against a driver that runs but compares little. 40 seeds of 400 steps make 16000
    // steps; about half do 4 lookups, some 32000, and about one in 20 goes through the whole key
    // list of at least 38 keys, adding some 30000.
    EXPECT_GT(total, 40000);
}

// debug.setfenv notes the handles it gives a peer, and otherwise behaves as
// the library's own: the same results and the same messages.
TEST_F(MemberLookupTest, DebugSetfenvGivesTheLibrarysResultsAndMessages)
{
    // Each try notes the success flag and then u itself, the message or the result's type. The
    // last two calls go through a Lua function instead of straight from pcall, because the library
    // then puts a source position and the function's name into the message.
    const char* script = R"(
        local out = {}
        local u = newproxy()   -- a userdata whose environment nothing reads
        local function try(...)
            local r = {pcall(debug.setfenv, ...)}
            out[#out + 1] = tostring(r[1]) .. " " .. tostring(r[2] == u and "u" or type(r[2]) == "string" and r[2] or type(r[2]))
        end
        local env = {}
        try(u, env)
        out[#out + 1] = tostring(debug.getfenv(u) == env)
        try(u, 5)
        try(u)
        try(5, {})
        try(nil, {})
        try()
        local ok, e = pcall(function() debug.setfenv(u, "x") end)
        out[#out + 1] = tostring(e)
        ok, e = pcall(function() debug.setfenv(7, {}) end)
        out[#out + 1] = tostring(e)
        return table.concat(out, "\n")
    )";
    auto runIn = [&](lua_State* S) {
        // The fixed chunk name makes positions in the messages read the same in both interpreters.
        if (luaL_loadbuffer(S, script, strlen(script), "=probe") != 0 || lua_pcall(S, 0, 1, 0) != 0) {
            return std::string("error: ") + lua_tostring(S, -1);
        }
        std::string r = lua_tostring(S, -1);
        lua_pop(S, 1);
        return r;
    };
    // An interpreter with just the standard libraries supplies the expected text, so the test
    // holds no copy of the library's messages.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    // The result is copied into a std::string, so it stays valid after the interpreter is closed.
    const std::string expected = runIn(plain);
    lua_close(plain);
    EXPECT_EQ(expected, runIn(L));
    // Two equal failures would pass the comparison above. This makes sure the script ran and that
    // the first call succeeded and returned the userdata.
    EXPECT_NE(std::string::npos, expected.find("true u")) << expected;

    // A peer given by debug.setfenv is found by the member lookup.
    EXPECT_EQ("", host.run(R"(
        local n = CCNode:create()
        debug.setfenv(n, {getPosition = "from the peer", onlyHere = 1})
        assert(n.getPosition == "from the peer" and n.onlyHere == 1, "the peer was missed")
        debug.setfenv(n, debug.getregistry())
        assert(type(n.getPosition) == "function" and n.onlyHere == nil, "the peer was not dropped")
    )"));
}

// Errors raised inside a lookup (a getter's, a peer metatable's at either
// level) give the same messages and tracebacks whichever lookup runs.
TEST_F(MemberLookupTest, ErrorsInsideALookupReadTheSameWithEitherLookup)
{
    // Just an address for tolua++ to make a handle for; the handle's self is nulled before a
    // script sees it, so no getter reads these bytes.
    static char where[16];
    tolua_pushusertype(L, where, "CCPoint");
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;   // its getters raise
    lua_setglobal(L, "deadPoint");
    bind::pushNativeClassIndex(L);
    lua_setglobal(L, "native");
    // The cases are a raising getter, a name that is simply nil, and a peer whose __index raises
    // at level 1 (its own line) and at level 2 (its caller). The last case repeats level 2 through
    // a method call. Each result carries a traceback, so the frames are compared as well as the
    // messages.
    const char* probe = R"(
        local out = {}
        local function try(f)
            local ok, tb = xpcall(f, debug.traceback)
            out[#out + 1] = tostring(ok) .. " " .. tostring(tb)
        end
        try(function() return deadPoint.x end)
        try(function() return deadPoint.noSuchName end)
        local strict = {__index = function(t, k)
            if k == "one" then error("missing " .. k) end
            error("missing " .. k, 2)
        end}
        tolua.setpeer(node, setmetatable({}, strict))
        try(function() return node.one end)
        try(function() return node.two end)
        try(function() return node:two() end)
        return table.concat(out, "\n")
    )";
    auto run = [&]() {
        // Both runs use the same text and chunk name, so a difference in the output can come from
        // the lookup alone.
        if (luaL_loadbuffer(L, probe, strlen(probe), "=probe") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            return std::string("error: ") + lua_tostring(L, -1);
        }
        std::string r = lua_tostring(L, -1);
        lua_pop(L, 1);
        return r;
    };
    // The retain keeps the node alive across both runs; the release in the cleanup below balances
    // it.
    ASSERT_EQ("", host.run("node = CCNode:create(); node:retain()"));
    // This run has to come before the swap below, while the class tables still hold the installed
    // lookup.
    const std::string installed = run();
    // Replaces the lookup in each registered table that holds the installed one, base classes
    // included. Changing the node's own class alone could leave the installed lookup in use
    // further up the chain.
    ASSERT_EQ("", host.run(R"(
        local installed = debug.getmetatable(node).__index
        for k, v in pairs(debug.getregistry()) do
            if type(k) == "string" and type(v) == "table" and rawget(v, "__index") == installed then
                rawset(v, "__index", native)
            end
        end
    )"));
    EXPECT_EQ(run(), installed);
    // The peer goes first, since its __index raises for names it lacks and would make the lookup
    // of release fail.
    ASSERT_EQ("", host.run("tolua.setpeer(node, nil); node:release()"));
    // Equal output would also come from two runs that failed alike, so the expected messages are
    // looked for as well.
    EXPECT_NE(std::string::npos, installed.find("invalid 'self' in accessing variable 'x'")) << installed;
    EXPECT_NE(std::string::npos, installed.find("missing two")) << installed;
}

// Reading an array field keeps the table that stands for the array in the
// handle's peer (made on the spot): the lookup then reads that peer.
TEST_F(MemberLookupTest, TheTableOfAnArrayFieldMakesAPeerTheLookupReads)
{
    tolua_pushusertype(L, &g_fake[8], "kmMat4");
    lua_setglobal(L, "m");
    // The order matters: the absence of a peer must be checked before m.mat is read, because that
    // read creates one. The peer is then changed raw and given a metatable, and the lookup has to
    // notice both although no store went through the handle.
    EXPECT_EQ("", host.run(R"(
        assert(tolua.getpeer(m) == nil, "a new handle has no peer")
        local array = m.mat
        assert(type(array) == "table" and m.mat == array, "the array's table is kept")
        local peer = assert(tolua.getpeer(m), "the array's table is kept in a peer")
        rawset(peer, "fromThePeer", 1)
        assert(m.fromThePeer == 1, "the peer made by the array field was missed")
        setmetatable(peer, {__index = function(t, k) return k == "viaMeta" and 2 or nil end})
        assert(m.viaMeta == 2, "the peer's metatable was missed")
    )"));
}

// A chain of classes deeper than the levels the Lua form writes out: the
// members of every level are found, and the missing one is nil.
TEST_F(MemberLookupTest, ADeepChainOfClassesIsWalkedToItsEnd)
{
    // The handle is needed for its metatable alone, which is replaced below; no method is called
    // on it.
    tolua_pushusertype(L, &g_fake[24], "CCNode");
    lua_setglobal(L, "h");
    bind::pushNativeClassIndex(L);
    lua_setglobal(L, "native");
    // Scripts may not retype a handle; the test does, from C.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        // Trims the stack to the handle and the table, so that lua_setmetatable takes the table
        // from the top and applies it to index 1.
        lua_settop(S, 2);
        lua_setmetatable(S, 1);
        return 0;
    });
    lua_setglobal(L, "uncheckedSetmetatable");
    // Each level's metatable is the level before it, and the handle gets level 40. So member40 is
    // found at once, member1 takes 39 steps up the chain, and memberNone passes through all 40
    // levels before it ends as nil.
    EXPECT_EQ("", host.run(R"(
        local lookup = debug.getmetatable(h).__index
        local levels = {}
        for i = 1, 40 do
            levels[i] = setmetatable({__index = lookup, ["member" .. i] = i}, levels[i - 1])
        end
        uncheckedSetmetatable(h, levels[40])
        for i = 1, 40 do
            assert(h["member" .. i] == i, "member " .. i .. " of the chain was missed")
            assert(native(h, "member" .. i) == i)
        end
        assert(h.memberNone == nil and native(h, "memberNone") == nil)
    )"));
}

} // namespace
