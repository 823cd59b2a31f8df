// The push of an engine object result by a function that keeps its result
// type's box table as an upvalue (bind::registerKeepingBoxes) against the
// push every other result takes (bind::pushObject): the same scripts give
// the same transcript (which handles are the same, their types, whether
// they are live, what the reference tables hold) with either, whatever the
// box table holds for the address, in the host and in two interpreters
// alive at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lualib.h>
}

#include "BindingTestHost.h"
#include "CCArray.h"
#include "CCNode.h"
#include "LuaBindingSupport.h"
#include "LuaEngine2d.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace kept_boxes {

const bind::TypeName tnObject("CCObject");
const bind::TypeName tnConstObject("const CCObject");

// Nodes made in C++, held by the array alone (no autorelease pool), and never
// handed to a script until a push below.
CCArray* g_items = nullptr;

CCNode* newNode()
{
    CCNode* n = new CCNode();
    n->init();
    return n;
}

void makeItems()
{
    g_items = new CCArray();
    g_items->init();
    for (int i = 0; i < 8; ++i) {
        CCNode* n = newNode();
        g_items->addObject(n);
        n->release();
    }
}

void dropItems()
{
    g_items->release();
    g_items = nullptr;
}

CCObject* item(lua_State* L)
{
    const int i = static_cast<int>(luaL_checkinteger(L, 1));
    luaL_argcheck(L, i >= 0 && i < static_cast<int>(g_items->count()), 1, "no such item");
    return g_items->objectAtIndex(i);
}

// at(i): item i as a CCObject, by the push under test.
int atKept(lua_State* L)
{
    bind::pushObjectKept(L, item(L), tnObject);
    return 1;
}

int atFull(lua_State* L)
{
    bind::pushObject(L, item(L), tnObject);
    return 1;
}

// asConst(i): item i as a const CCObject (tracked).
int asConst(lua_State* L)
{
    bind::pushObject(L, static_cast<const CCObject*>(item(L)), tnConstObject);
    return 1;
}

// plain(i): item i as tolua++ pushes it, untracked, typed CCNode.
int plain(lua_State* L)
{
    tolua_pushusertype(L, item(L), "CCNode");
    return 1;
}

// junk(i, kind): the box table's entry for item i's address replaced by a
// value that is no box.
int junk(lua_State* L)
{
    CCObject* o = item(L);
    const std::string kind = luaL_checkstring(L, 2);
    luaL_getmetatable(L, "CCObject");
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    luaL_checktype(L, -1, LUA_TTABLE);
    lua_pushlightuserdata(L, o);
    if (kind == "light") {
        lua_pushlightuserdata(L, o);
    } else if (kind == "string") {
        lua_pushstring(L, "a string longer than any box");
    } else if (kind == "table") {
        lua_createtable(L, 20, 0);
        for (int k = 1; k <= 20; ++k) {
            lua_pushinteger(L, k);
            lua_rawseti(L, -2, k);
        }
    } else {
        *static_cast<char*>(lua_newuserdata(L, 1)) = 0;
    }
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return 0;
}

// kill(h): the handle's self nulled, as when its object went.
int kill(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
    return 0;
}

// renew(i): item i replaced by a new node (the old one freed; the new one
// may well take its address).
int renew(lua_State* L)
{
    const int i = static_cast<int>(luaL_checkinteger(L, 1));
    item(L);
    CCNode* n = newNode();
    g_items->replaceObjectAtIndex(i, n);
    n->release();
    return 0;
}

void openPushes(lua_State* L, bool kept)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (kept) {
        bind::registerKeepingBoxes(L, "at", atKept);
    } else {
        lua_pushcfunction(L, atFull);
        lua_setfield(L, -2, "at");
    }
    lua_pop(L, 1);
    lua_register(L, "asConst", asConst);
    lua_register(L, "plain", plain);
    lua_register(L, "junk", junk);
    lua_register(L, "kill", kill);
    lua_register(L, "renew", renew);
}

// The transcript helpers: note(label, h, ...) notes the handle's type,
// whether it is live, and which of the handles given after it it is.
const char kNote[] = R"(
    out = {}
    function note(label, h, ...)
        local s = label .. ": " .. tostring(tolua.type(h))
        if h ~= nil then
            local ok, e = pcall(h.retainCount, h)
            s = s .. (ok and " live" or (" " .. tostring(e)))
        end
        local others = {...}
        for k = 1, select("#", ...) do
            s = s .. (rawequal(h, others[k]) and " =" or " /") .. k
        end
        out[#out + 1] = s
    end
)";

// In the host (its reference tables, objects dropped as they die).
const char kInHost[] = R"(
    local a = at(0)
    note("first", a)
    note("again", at(0), a)
    note("recorded", a, at(0))
    out[#out + 1] = "records " .. bindtest.count("toluafix_refid_ptr_mapping") .. " " .. bindtest.count("toluafix_object_addresses")
    local n = tolua.cast(a, "CCNode")
    note("cast", n, a)
    note("after the cast", at(0), a)
    local c = asConst(1)
    note("const", c)
    note("over const", at(1), c)
    note("over const again", at(1), c)
    local p = plain(2)
    note("plain", p)
    note("over plain", at(2), p)
    note("over plain again", at(2), p)
    out[#out + 1] = "records " .. bindtest.count("toluafix_refid_ptr_mapping") .. " " .. bindtest.count("toluafix_object_addresses")
    for i, kind in ipairs({"light", "string", "table", "small"}) do
        local before = at(2 + i)
        junk(2 + i, kind)
        local h = at(2 + i)
        note("over " .. kind, h, before)
        note("over " .. kind .. " again", at(2 + i), h)
    end
    local d = at(7)
    kill(d)
    note("killed", d)
    local fresh = at(7)
    note("over killed", fresh, d)
    note("over killed again", at(7), fresh)
    local gone = at(6)
    renew(6)
    note("freed", gone)
    note("in its place", at(6), gone)
    collectgarbage()
    collectgarbage()
    note("after collections", at(0), a)
    out[#out + 1] = "records " .. bindtest.count("toluafix_refid_ptr_mapping") .. " " .. bindtest.count("toluafix_object_addresses")
    return table.concat(out, "\n")
)";

std::string inHost(bool kept)
{
    makeItems();
    std::string t;
    {
        BindingTestHost host;
        lua_State* L = host.state();
        openPushes(L, kept);
        runForText(L, kNote);
        t = runForText(L, kInHost);
    }
    dropItems();
    return t;
}

// An interpreter with the bindings, as an embedding program opens one.
lua_State* openBound(bool kept)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Engine2d_open(L);
    toluafix_open(L);
    openPushes(L, kept);
    runForText(L, kNote);
    return L;
}

// Two interpreters alive at once push the same objects in turn; a cast in
// one leaves the other's handles as they were.
std::string twoAtOnce(bool kept)
{
    makeItems();
    lua_State* A = openBound(kept);
    lua_State* B = openBound(kept);
    std::string t;
    for (int round = 0; round < 3; ++round) {
        for (lua_State* S : {A, B}) {
            t += runForText(S, R"(
                out = {}
                first = first or {at(0), at(1)}
                note("0", at(0), first[1], first[2])
                note("1", at(1), first[1], first[2])
                return table.concat(out, "\n") .. "\n")");
        }
        t += runForText(A, "tolua.cast(at(1), 'CCNode') return 'cast in A\\n'");
    }
    lua_close(A);
    lua_close(B);
    dropItems();
    return t;
}

TEST(KeptBoxes, PushesAgreeWithTheOtherResultsPushes)
{
    struct Case
    {
        const char* name;
        std::string (*scenario)(bool kept);
        std::vector<const char*> lines;   // lines the transcript must hold
    } cases[] = {
        {"in the host", inHost,
         {"first: CCObject live", "again: CCObject live =1", "records 1 1", "records 3 3", "records 8 8", "cast: CCNode live =1",
          "after the cast: CCNode live =1", "const: const CCObject live", "over const: CCObject live =1",
          "over plain: CCNode live =1", "over light: CCObject live /1", "over small again: CCObject live =1",
          "over killed: CCObject live /1", "over killed again: CCObject live =1",
          "freed: CCObject invalid 'self' in function 'retainCount'", "in its place: CCObject live /1",
          "after collections: CCNode live =1"}},
        {"two interpreters at once", twoAtOnce,
         {"0: CCObject live =1 /2", "1: CCObject live /1 =2", "1: CCNode live /1 =2"}},
    };
    for (const Case& c : cases) {
        const std::string full = c.scenario(false);
        const std::string kept = c.scenario(true);
        EXPECT_EQ(full, kept) << c.name;
        for (const char* line : c.lines) {
            EXPECT_NE(std::string::npos, (kept + "\n").find(std::string(line) + "\n")) << c.name << ": " << line << "\n" << kept;
        }
        EXPECT_EQ(std::string::npos, kept.find("failed")) << c.name << "\n" << kept;
    }
}

} // namespace kept_boxes
