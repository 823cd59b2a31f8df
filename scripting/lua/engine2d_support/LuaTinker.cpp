/*
 * Carries values between C++ and the interpreter stack in two ways. 64-bit integers travel as
 * userdata whose metatable is looked up by global name at each push, so the init functions must
 * run before a box can print or compare as a number. Tables travel as counted handles that stay on
 * the stack: each operation on one first finds its slot again through validate(), and dropping the
 * last handle takes that slot off the stack.
 */
#include "LuaTinker.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lua_tinker {

namespace {

// Boxed values are full userdata of at least 8 bytes. The metatables are
// script-visible globals, so any script can call their functions with other
// values; those get a script error instead of a read through a bad pointer.
const unsigned char* checkBox(lua_State* L, int arg)
{
    // Light userdata has a type of its own and is refused here, as its pointer may lead anywhere.
    if (lua_type(L, arg) != LUA_TUSERDATA || lua_objlen(L, arg) < 8) {
        luaL_argerror(L, arg, "boxed 64-bit integer expected");
        // Never reached, since luaL_argerror raises a Lua error instead of returning.
        return NULL;
    }
    return static_cast<const unsigned char*>(lua_touserdata(L, arg));
}

template <typename T> T boxValue(lua_State* L, int arg)
{
    T value;
    memcpy(&value, checkBox(L, arg), sizeof(value));
    return value;
}

template <typename T> int box_tostring(lua_State* L, const char* format)
{
    // The longest text is 20 characters, as in -9223372036854775808, plus the terminator.
    char buffer[32];
    snprintf(buffer, sizeof(buffer), format, boxValue<T>(L, 1));
    lua_pushstring(L, buffer);
    return 1;
}

int s64_tostring(lua_State* L) { return box_tostring<long long>(L, "%lld"); }
int u64_tostring(lua_State* L) { return box_tostring<unsigned long long>(L, "%llu"); }

int s64_tonumber(lua_State* L)
{
    // A double holds integers exactly only up to 2^53: 9007199254740993 comes out as
    // 9007199254740992.
    lua_pushnumber(L, static_cast<lua_Number>(boxValue<long long>(L, 1)));
    return 1;
}

int u64_tonumber(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(boxValue<unsigned long long>(L, 1)));
    return 1;
}

int box_eq(lua_State* L)
{
    const unsigned char* a = checkBox(L, 1);
    const unsigned char* b = checkBox(L, 2);
    lua_pushboolean(L, memcmp(a, b, 8) == 0);
    return 1;
}

// Ordered numerically (signed or unsigned by the box's kind), which is what
// a script comparing two ids expects; a byte-wise order would not be.
template <typename T> int box_lt(lua_State* L)
{
    lua_pushboolean(L, boxValue<T>(L, 1) < boxValue<T>(L, 2));
    return 1;
}

template <typename T> int box_le(lua_State* L)
{
    lua_pushboolean(L, boxValue<T>(L, 1) <= boxValue<T>(L, 2));
    return 1;
}

// Leaves the stack as it found it: each rawset takes its key and value off the table at -3, and
// lua_setglobal takes the table itself.
void initBoxTable(lua_State* L, const char* name, lua_CFunction tostring, lua_CFunction tonumber,
                  lua_CFunction lt, lua_CFunction le)
{
    lua_newtable(L);

    lua_pushstring(L, "__name");
    lua_pushstring(L, name);
    lua_rawset(L, -3);

    lua_pushstring(L, "__tostring");
    lua_pushcfunction(L, tostring);
    lua_rawset(L, -3);

    lua_pushstring(L, "__tonumber");
    lua_pushcfunction(L, tonumber);
    lua_rawset(L, -3);

    lua_pushstring(L, "__eq");
    lua_pushcfunction(L, box_eq);
    lua_rawset(L, -3);

    lua_pushstring(L, "__lt");
    lua_pushcfunction(L, lt);
    lua_rawset(L, -3);

    lua_pushstring(L, "__le");
    lua_pushcfunction(L, le);
    lua_rawset(L, -3);

    lua_setglobal(L, name);
}

template <typename T> void pushBox(lua_State* L, T value, const char* metatable)
{
    void* box = lua_newuserdata(L, sizeof(value));
    memcpy(box, &value, sizeof(value));
    lua_pushstring(L, metatable);
    // The raw read keeps a metatable on the globals table from running script code here. When the
    // global is not a table, the box is still pushed, only without a metatable.
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_setmetatable(L, -2);
    } else {
        lua_pop(L, 1);
    }
}

// Toward zero, saturating at the 32-bit limits; NaN gives 0.
int32_t toInt32(lua_Number n)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(n)) {
        return 0;
    }
    if (n >= 2147483647.0) {
        return INT32_MAX;
    }
    if (n <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(n);
}

uint32_t toUInt32(lua_Number n)
{
    // Negative numbers stop at 0 rather than wrap, so -1 gives 0 and not 4294967295.
    if (std::isnan(n) || n <= 0.0) {
        return 0;
    }
    if (n >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(n);
}

} // namespace

void init_s64(lua_State* L)
{
    initBoxTable(L, "__s64", s64_tostring, s64_tonumber, box_lt<long long>, box_le<long long>);
}

void init_u64(lua_State* L)
{
    initBoxTable(L, "__u64", u64_tostring, u64_tonumber, box_lt<unsigned long long>,
                 box_le<unsigned long long>);
}

void init(lua_State* L)
{
    init_s64(L);
    init_u64(L);
}

void push_s64(lua_State* L, long long value) { pushBox(L, value, "__s64"); }
void push_u64(lua_State* L, unsigned long long value) { pushBox(L, value, "__u64"); }

template <> const char* read<const char*>(lua_State* L, int index)
{
    // lua_isstring also accepts numbers, and lua_tostring then turns the stack value itself into a
    // string. The text belongs to the interpreter and lasts only as long as that string is
    // reachable.
    return lua_isstring(L, index) ? lua_tostring(L, index) : NULL;
}

template <> int read<int>(lua_State* L, int index)
{
    return toInt32(lua_tonumber(L, index));
}

template <> unsigned int read<unsigned int>(lua_State* L, int index)
{
    return toUInt32(lua_tonumber(L, index));
}

template <> unsigned char read<unsigned char>(lua_State* L, int index)
{
    // Going through int lets negatives wrap: -1 gives 255 and 300 gives 44, while 5e9 first
    // saturates to 2147483647 and then gives 255.
    return static_cast<unsigned char>(static_cast<uint32_t>(read<int>(L, index)) & 0xFFu);
}

template <> unsigned short read<unsigned short>(lua_State* L, int index)
{
    return static_cast<unsigned short>(static_cast<uint32_t>(read<int>(L, index)) & 0xFFFFu);
}

template <> bool read<bool>(lua_State* L, int index)
{
    if (lua_isboolean(L, index)) {
        return lua_toboolean(L, index) != 0;
    }
    // Unlike in Lua, where 0 is true, a value that is no boolean counts as true only if it
    // converts to a non-zero number; nil, tables and plain text give false.
    return lua_tonumber(L, index) != 0;
}

template <> float read<float>(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

template <> double read<double>(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}

// The handle takes over the slot at index: when its last copy goes, the slot is removed and the
// values above it move down by one.
template <> table read<table>(lua_State* L, int index)
{
    return table(L, index);
}

template <> table pop<table>(lua_State* L)
{
    return table(L, lua_gettop(L));
}

void push(lua_State* L, int value) { lua_pushnumber(L, value); }
void push(lua_State* L, unsigned int value) { lua_pushnumber(L, value); }
void push(lua_State* L, unsigned char value) { lua_pushnumber(L, value); }
void push(lua_State* L, unsigned short value) { lua_pushnumber(L, value); }
void push(lua_State* L, bool value) { lua_pushboolean(L, value); }
void push(lua_State* L, float value) { lua_pushnumber(L, value); }
void push(lua_State* L, double value) { lua_pushnumber(L, value); }
void push(lua_State* L, const char* value) { lua_pushstring(L, value); }

void push(lua_State* L, const table& value)
{
    // validate() has to run first, as it may correct m_index.
    if (value.m_obj && value.m_obj->validate()) {
        lua_pushvalue(L, value.m_obj->m_index);
    } else {
        lua_pushnil(L);
    }
}

// table_obj

table_obj::table_obj(lua_State* L, int index)
    : m_L(L)
    , m_index(index)
    // Only a table can be a handle's target; anything else gives a handle
    // that is never valid, so no operation indexes a non-table.
    , m_pointer(lua_istable(L, index) ? lua_topointer(L, index) : NULL)
    , m_ref(0)
{
}

table_obj::~table_obj()
{
    if (validate()) {
        lua_remove(m_L, m_index);
    }
}

void table_obj::dec_ref()
{
    // The count starts at 0 and the table constructors take the first reference. No member may be
    // touched after the delete.
    if (--m_ref == 0) {
        delete this;
    }
}

bool table_obj::validate()
{
    if (m_pointer == NULL) {
        return false;
    }
    const int top = lua_gettop(m_L);
    if (m_index >= 1 && m_index <= top && lua_topointer(m_L, m_index) == m_pointer) {
        return true;
    }
    // The table moved, for example from slot 5 to 4 after slot 3 was removed. Only the running
    // function's part of the stack is searched.
    for (int i = 1; i <= top; ++i) {
        if (lua_topointer(m_L, i) == m_pointer) {
            m_index = i;
            return true;
        }
    }
    // Forgetting the address makes the loss final, so a later table allocated at the same address
    // is not mistaken for this one.
    m_pointer = NULL;
    return false;
}

bool table_obj::can_get_next(bool& first)
{
    if (!validate()) {
        return false;
    }
    if (first) {
        first = false;
        lua_pushnil(m_L);
    }
    // lua_next takes the key off the top and pushes the next key and value, or nothing at the end.
    return lua_next(m_L, m_index) != 0;
}

// table

table::table(lua_State* L)
{
    lua_newtable(L);
    m_obj = new table_obj(L, lua_gettop(L));
    m_obj->inc_ref();
}

table::table(lua_State* L, int index)
{
    // A relative index would name another slot after the next push, so with 5 values -1 becomes 5.
    // Pseudo-indices, from LUA_REGISTRYINDEX down, are left alone.
    if (index <= 0 && index > LUA_REGISTRYINDEX) {
        index = lua_gettop(L) + index + 1;
    }
    m_obj = new table_obj(L, index);
    m_obj->inc_ref();
}

table::table(const table& other)
    : m_obj(other.m_obj)
{
    if (m_obj) {
        m_obj->inc_ref();
    }
}

table& table::operator=(const table& other)
{
    // Taken before the old reference is dropped: in a self-assignment with a count of 1, the other
    // order would delete the object still in use.
    if (other.m_obj) {
        other.m_obj->inc_ref();
    }
    if (m_obj) {
        m_obj->dec_ref();
    }
    m_obj = other.m_obj;
    return *this;
}

table::~table()
{
    if (m_obj) {
        m_obj->dec_ref();
    }
}

} // namespace lua_tinker
