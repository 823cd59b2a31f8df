// The bindings' own type checks, pushes and member lookup against tolua++'s,
// over the whole registered interface: every pair of type names, every member
// name of every class, on the same interpreter. They must agree exactly,
// results and error records alike.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "LuaBindingSupport.h"

using namespace engine2d;

namespace {

// Addresses handed to tolua++ and never dereferenced.
std::vector<char> g_fake(1 << 21);

// Slots lie 16 bytes apart: fake(3) is offset 48. The modulus is 2097136, so after 131071 distinct
// slots the addresses start over, and fake(131071) is fake(0) again. A test that needs fresh
// addresses has to stay below that count or let the old boxes go first.
void* fake(size_t i)
{
    return &g_fake[(i * 16) % (g_fake.size() - 16)];
}

// Each test gets its own host, and with it a new interpreter. SetUp reads the type names out of
// that interpreter's registry, so the tests follow whatever is registered without a list to
// maintain.
class BindingFastPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = host.state();
        // Every registered type name: registry[name] is a table that maps back.
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            // The type test comes before lua_tostring on purpose: lua_tostring turns a number key
            // into a string in place, which would confuse the next lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                lua_pushvalue(L, -1);
                lua_rawget(L, LUA_REGISTRYINDEX);
                // The copied table was replaced by registry[table], so the stack holds key, table,
                // reverse name, and the key is now at -3. Only an entry whose table maps back to
                // the same key is a type; other registry tables drop out here.
                if (lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), lua_tostring(L, -3)) == 0) {
                    names.push_back(lua_tostring(L, -3));
                }
                lua_pop(L, 1);
            }
            // Drops the value and leaves the key, which lua_next needs to go on.
            lua_pop(L, 1);
        }
        for (const std::string& n : names) {
            // This runs only after names is complete. Growing that vector could move its strings
            // and leave earlier c_str() pointers dangling.
            typeNames.emplace_back(n.c_str());
            // A "const " name stays in typeNames as a type to check against, but is not looked up
            // as a global class table.
            if (n.compare(0, 6, "const ") != 0) {
                lua_getglobal(L, n.c_str());
                if (lua_istable(L, -1)) {
                    classes.push_back(n);
                }
                lua_pop(L, 1);
            }
        }
    }

    // Goes from the value's metatable to the name the registry holds for it, the reverse entry
    // SetUp also relies on. Gives "?" when there is no metatable or no name. The rawget replaces
    // the metatable, so one pop restores the stack.
    std::string typeOf(int idx)
    {
        if (!lua_getmetatable(L, idx)) {
            return "?";
        }
        lua_rawget(L, LUA_REGISTRYINDEX);
        std::string t = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return t;
    }

    BindingTestHost host;
    lua_State* L = nullptr;
    std::vector<std::string> names;
    std::deque<bind::TypeName> typeNames;
    std::vector<std::string> classes;
};

// The error records are compared only when the check failed, so what an earlier check left in them
// does not matter after a success. A failed ASSERT leaves just this helper; the calling loop goes
// on with the next pair.
void expectSameCheck(bool fast, int slow, const tolua_Error& ef, const tolua_Error& es, const std::string& what)
{
    ASSERT_EQ(slow != 0, fast) << what;
    if (!fast) {
        EXPECT_EQ(es.index, ef.index) << what;
        EXPECT_EQ(es.array, ef.array) << what;
        EXPECT_STREQ(es.type, ef.type) << what;
    }
}

TEST_F(BindingFastPath, TypeChecksAgreeWithToluaForEveryPairOfTypes)
{
    // Guards against a registry walk that finds little or nothing, with which the loops below
    // would pass without comparing much.
    ASSERT_GT(names.size(), 500u);
    size_t i = 0;
    for (const std::string& a : names) {
        tolua_pushusertype(L, fake(i++), a.c_str());
        const int lo = lua_gettop(L);
        for (const bind::TypeName& b : typeNames) {
            tolua_Error ef = {}, es = {};
            const bool fast = bind::isUserType(L, lo, b, 0, &ef);
            // The fast check must leave the stack as it was by itself, so this is asserted before
            // tolua++ runs and the stack is reset.
            ASSERT_EQ(lo, lua_gettop(L)) << "fast " << a << " as " << b.name;
            const int slow = tolua_isusertype(L, lo, b.name, 0, &es);
            lua_settop(L, lo);   // tolua++ leaves values behind when a check fails
            expectSameCheck(fast, slow, ef, es, a + " as " + b.name);
            tolua_Error vf = {}, vs = {};
            const bool vfast = bind::isValueObject(L, lo, b, 0, &vf);
            ASSERT_EQ(lo, lua_gettop(L)) << "value " << a << " as " << b.name;
            // The same check given the plain name instead of the prepared TypeName; its answer is
            // the reference for the one above.
            const bool vslow = bind::isValueObject(L, lo, b.name, 0, &vs);
            lua_settop(L, lo);
            expectSameCheck(vfast, vslow, vf, vs, "value " + a + " as " + b.name);
        }
        lua_pop(L, 1);
        ASSERT_EQ(0, lua_gettop(L));
    }
}

TEST_F(BindingFastPath, ChecksOfOtherValuesAndClassTablesAgreeWithTolua)
{
    // tolua.inherit ties a plain Lua table to a sprite handle, which gives the checks a table that
    // stands for an object.
    ASSERT_EQ("", host.run("inherited = {} tolua.inherit(inherited, CCSprite:create())"));
    const char* values[] = {"nil", "1", "'CCNode'", "{}", "inherited", "CCNode", "CCSprite", "function() end"};
    for (const char* v : values) {
        ASSERT_EQ("", host.run(std::string("probeValue = ") + v));
        lua_getglobal(L, "probeValue");
        lua_pushlightuserdata(L, fake(1));
        const int top = lua_gettop(L);
        // With the value at 1 and the light userdata at 2, top is 2 and lo runs over 1, 2 and 3.
        // Index 3 is past the top, hence a missing argument, and each settop(top) keeps it so for
        // the next check.
        for (int lo = top - 1; lo <= top + 1; ++lo) {   // the value, a light userdata, nothing
            for (const bind::TypeName& b : typeNames) {
                const std::string what = std::string(v) + " at " + std::to_string(lo - top) + " as " + b.name;
                tolua_Error ef = {}, es = {};
                bool f = bind::isUserType(L, lo, b, 0, &ef);
                int r = tolua_isusertype(L, lo, b.name, 0, &es);
                lua_settop(L, top);
                expectSameCheck(f, r, ef, es, what);
                // The flag 1 makes the argument optional, which matters above all at the index
                // past the top: a missing value is then accepted.
                f = bind::isUserType(L, lo, b, 1, &ef);
                r = tolua_isusertype(L, lo, b.name, 1, &es);
                lua_settop(L, top);
                expectSameCheck(f, r, ef, es, what + " (optional)");
                f = bind::isUserTable(L, lo, b, 0, &ef);
                r = tolua_isusertable(L, lo, b.name, 0, &es);
                lua_settop(L, top);
                expectSameCheck(f, r, ef, es, what + " (class table)");
            }
        }
        lua_settop(L, 0);
    }
    for (const std::string& c : classes) {
        lua_getglobal(L, c.c_str());
        for (const bind::TypeName& b : typeNames) {
            tolua_Error ef = {}, es = {};
            const bool f = bind::isUserTable(L, 1, b, 0, &ef);
            const int r = tolua_isusertable(L, 1, b.name, 0, &es);
            lua_settop(L, 1);
            expectSameCheck(f, r, ef, es, "class table " + c + " as " + b.name);
        }
        lua_settop(L, 0);
    }
}

TEST_F(BindingFastPath, PushesGiveToluaHandlesAndTypes)
{
    // Types with a "tolua_super" set: tolua++ re-pushing an address whose box
    // has a type without one (the const forms of names bound to no class)
    // leaves its stack wrong, so only these are re-pushed through tolua++.
    std::set<std::string> withSuper;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    for (const std::string& n : names) {
        luaL_getmetatable(L, n.c_str());
        // The metatable is the key into tolua_super; the rawget replaces it with the set or nil,
        // so one pop per name is enough.
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            withSuper.insert(n);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    size_t i = 0;
    for (const std::string& a : classes) {
        for (const bind::TypeName& b : typeNames) {
            // tolua++: a box of a, then the same address as b.
            void* p = fake(i++);
            tolua_pushusertype(L, p, a.c_str());
            tolua_pushusertype(L, p, b.name);
            const bool slowSame = lua_rawequal(L, -1, -2) != 0;
            const std::string slowType = typeOf(-1);
            lua_settop(L, 0);
            // A second address gives the fast push the same start tolua++ had: one box of type a
            // and no trace of the push as b.
            void* q = fake(i++);
            tolua_pushusertype(L, q, a.c_str());
            bind::pushPlainFast(L, q, b);
            ASSERT_EQ(2, lua_gettop(L)) << a << " then " << b.name;
            // Compares whether the second push gave back the first box, not which box it was,
            // since the two runs use different addresses.
            EXPECT_EQ(slowSame, lua_rawequal(L, -1, -2) != 0) << a << " then " << b.name;
            EXPECT_EQ(slowType, typeOf(-1)) << a << " then " << b.name;
            if (withSuper.count(b.name)) {
                tolua_pushusertype(L, q, b.name);
                EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "tolua++ finds the fast push's box: " << b.name;
            }
            lua_settop(L, 0);
        }
        // Each pair uses two addresses, and fake() has 131071 before it repeats. The stack is
        // empty here, so a full collection frees the boxes; without it a reused address could
        // still find its old box and type. The test runs once per class, so i may pass 40000 by
        // twice the number of type names.
        if (i > 40000) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            i = 0;
        }
    }
}

TEST_F(BindingFastPath, AnObjectAtTheAddressOfOneThatWentGetsALiveBox)
{
    const bind::TypeName point("CCPoint"), array("CCArray");
    void* p = fake(777);
    bind::pushPlainFast(L, p, point);
    // The object went (released once too often): its handle's self is
    // nulled, the box stays while the script keeps the handle.
    *static_cast<void**>(lua_touserdata(L, -1)) = NULL;
    // A new object where it was.
    bind::pushPlainFast(L, p, array);
    // The old handle is still on the stack, so its box cannot have been collected; the second push
    // has to make a new box rather than return the nulled one.
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(p, *static_cast<void**>(lua_touserdata(L, -1)));
    EXPECT_EQ("CCArray", typeOf(-1));
    lua_settop(L, 0);
}

// Calls the __index function at fn on (handle, key); the result's type, or
// the error text.
std::string lookup(lua_State* L, int fn, int handle, const char* key, int* out)
{
    // fn and handle must be absolute indices, because each push shifts what a negative index
    // means. On success the result stays on the stack and *out is its index; on an error nothing
    // stays and *out is 0.
    lua_pushvalue(L, fn);
    lua_pushvalue(L, handle);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        *out = 0;
        return "error: " + e;
    }
    *out = lua_gettop(L);
    return lua_typename(L, lua_type(L, -1));
}

// Runs the installed __index and tolua++'s own on twin handles, for each key gathered from all
// classes, first without and then with a peer table. A key found in one class is thus also tried
// on classes that lack it.
TEST_F(BindingFastPath, MemberLookupAgreesWithToluaForEveryNameOfEveryClass)
{
    lua_CFunction slow = bind::toluaClassIndex();
    ASSERT_NE(nullptr, slow);
    // Every member name of every class and its fields, and keys that read as numbers.
    std::set<std::string> keys = {"1", " 2", "0x10", "inf", "Infinity", "nan", "-1", "1e3", "", "noSuchName",
                                  "__index", ".get", ".call", "tolua_ubox", "x"};
    for (const std::string& c : classes) {
        lua_getglobal(L, c.c_str());
        // The first pass reads the class table itself, the second its ".get" table of getters.
        // Either branch leaves one value on the stack, table or not, for the single pop after the
        // walk.
        for (const char* sub : {(const char*)nullptr, ".get"}) {
            if (sub) {
                lua_pushstring(L, sub);
                lua_rawget(L, -2);
            } else {
                lua_pushvalue(L, -1);
            }
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                while (lua_next(L, -2)) {
                    if (lua_type(L, -2) == LUA_TSTRING) {
                        keys.insert(lua_tostring(L, -2));
                    }
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    ASSERT_EQ("", host.run("peerMeta = {__index = function(t, k) if k == 'zzz' then return 'peer index' end end}"));
    size_t i = 0, compared = 0;
    for (const std::string& c : classes) {
        for (int withPeer = 0; withPeer < 2; ++withPeer) {
            // Two handles of the class with a null address (getters raise the
            // invalid-self error instead of reading anything).
            for (int h = 0; h < 2; ++h) {
                // Different addresses give two separate boxes, at stack indices 1 and 2, one for
                // each lookup, so a change one lookup makes to its handle does not reach the
                // other.
                tolua_pushusertype(L, fake(i++), c.c_str());
                *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
                if (withPeer) {
                    lua_newtable(L);
                    lua_pushstring(L, "peer value");
                    lua_setfield(L, -2, "setPosition");
                    lua_pushstring(L, "peer field");
                    lua_setfield(L, -2, "x");
                    lua_getglobal(L, "peerMeta");
                    lua_setmetatable(L, -2);
                    // The indices below count on setPeer taking the peer table off the stack, so
                    // that only the handles remain.
                    bind::setPeer(L, -2);
                }
            }
            lua_getmetatable(L, 1);
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            // The metatable is at 3 and its __index at 4; the replace moves the function down to
            // 3, which leaves 4 for tolua++'s function.
            lua_replace(L, 3);                 // the installed lookup
            lua_pushcfunction(L, slow);        // tolua++'s
            // If the class still had tolua++'s lookup, the loop would compare that function with
            // itself and prove nothing.
            ASSERT_NE(slow, lua_tocfunction(L, 3)) << c << " has the faster lookup";
            for (const std::string& k : keys) {
                int rf = 0, rs = 0;
                const std::string tf = lookup(L, 3, 1, k.c_str(), &rf);
                const std::string ts = lookup(L, 4, 2, k.c_str(), &rs);
                // The strings hold either a type name or the full error text, so errors must match
                // word for word.
                ASSERT_EQ(ts, tf) << c << "['" << k << "']" << (withPeer ? " with a peer" : "");
                // An index of 0 means that lookup raised an error, already compared as text.
                // Tables are compared by type alone; other results must be the same value, for a
                // function the very same one.
                if (rf && rs && tf != "table") {
                    EXPECT_TRUE(lua_rawequal(L, rf, rs)) << c << "['" << k << "']";
                }
                lua_settop(L, 4);
                ++compared;
            }
            lua_settop(L, 0);
        }
    }
    // Guards against empty class or key sets, with which the loops would pass without comparing
    // anything.
    EXPECT_GT(compared, 100000u);
}

} // namespace
