#ifndef ENGINE2D_LUA_TINKER_H
#define ENGINE2D_LUA_TINKER_H

// Small helpers on top of the raw interpreter interface: the metatables of
// boxed 64-bit integers ("__s64", "__u64"), typed reads and pushes of single
// values, and `table`, a reference-counted handle to a script table that lives
// on the interpreter stack.

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

namespace lua_tinker {

// Registers the globals "__s64" and "__u64" (init_s64, then init_u64).
void init(lua_State* L);
void init_s64(lua_State* L);
void init_u64(lua_State* L);

// Boxes a 64-bit value as a full userdata carrying the matching metatable
// (the value in the machine's byte order in its first 8 bytes).
void push_s64(lua_State* L, long long value);
void push_u64(lua_State* L, unsigned long long value);

class table;

// Single values. Numbers convert toward zero and saturate at the 32-bit
// limits; the narrow types keep the low bits of that 32-bit value.
template <typename T> T read(lua_State* L, int index);
template <> const char* read<const char*>(lua_State* L, int index);
template <> int read<int>(lua_State* L, int index);
template <> unsigned int read<unsigned int>(lua_State* L, int index);
template <> unsigned char read<unsigned char>(lua_State* L, int index);
template <> unsigned short read<unsigned short>(lua_State* L, int index);
template <> bool read<bool>(lua_State* L, int index);
template <> float read<float>(lua_State* L, int index);
template <> double read<double>(lua_State* L, int index);
template <> table read<table>(lua_State* L, int index);

void push(lua_State* L, int value);
void push(lua_State* L, unsigned int value);
void push(lua_State* L, unsigned char value);
void push(lua_State* L, unsigned short value);
void push(lua_State* L, bool value);
void push(lua_State* L, float value);
void push(lua_State* L, double value);
void push(lua_State* L, const char* value);
void push(lua_State* L, const table& value);

// The value on top, then popped. pop<table> instead hands out a handle that
// owns the top slot (the table stays until the handle's last copy goes).
template <typename T> T pop(lua_State* L)
{
    T value = read<T>(L, -1);
    lua_pop(L, 1);
    return value;
}
template <> table pop<table>(lua_State* L);

// The object shared by the copies of one table handle. It remembers the
// stack slot of its table and the table's identity; when the stack has moved
// under it, validate() finds the table again by identity. Deleting it removes
// the table's slot from the stack when the table is still there.
class table_obj
{
public:
    table_obj(lua_State* L, int index);
    ~table_obj();

    void inc_ref() { ++m_ref; }
    void dec_ref();

    bool validate();

    template <typename T> void set(const char* key, T value)
    {
        if (validate()) {
            lua_pushstring(m_L, key);
            push(m_L, value);
            lua_settable(m_L, m_index);
        }
    }
    template <typename T> void set(double key, T value)
    {
        if (validate()) {
            lua_pushnumber(m_L, key);
            push(m_L, value);
            lua_settable(m_L, m_index);
        }
    }
    template <typename T> void set(int key, T value) { set<T>(static_cast<double>(key), value); }

    template <typename T> T get(const char* key)
    {
        if (validate()) {
            lua_pushstring(m_L, key);
            lua_gettable(m_L, m_index);
        } else {
            lua_pushnil(m_L);
        }
        return pop<T>(m_L);
    }
    template <typename T> T get(double key)
    {
        if (validate()) {
            lua_pushnumber(m_L, key);
            lua_gettable(m_L, m_index);
        } else {
            lua_pushnil(m_L);
        }
        return pop<T>(m_L);
    }
    template <typename T> T get(int key) { return get<T>(static_cast<double>(key)); }

    // One step of a traversal. With first == true (set to false here) the
    // traversal starts. While it answers true the key (-2) and value (-1) are
    // on the stack: read them, pop the value, call again. At the end the key
    // is consumed and the answer is false.
    bool can_get_next(bool& first);

    lua_State* m_L;
    int m_index;
    const void* m_pointer;
    int m_ref;

private:
    table_obj(const table_obj&) = delete;
    table_obj& operator=(const table_obj&) = delete;
};

class table
{
public:
    table() : m_obj(NULL) {}
    // A new empty table on top of the stack.
    explicit table(lua_State* L);
    // The table already at index (a non-positive index is made absolute).
    table(lua_State* L, int index);
    table(const table& other);
    table& operator=(const table& other);
    ~table();

    bool valid() const { return m_obj != NULL && m_obj->validate(); }

    template <typename K, typename T> void set(K key, T value)
    {
        if (m_obj) {
            m_obj->set<T>(key, value);
        }
    }
    template <typename T, typename K> T get(K key)
    {
        if (m_obj) {
            return m_obj->get<T>(key);
        }
        return T();
    }
    bool can_get_next(bool& first) { return m_obj != NULL && m_obj->can_get_next(first); }

    table_obj* m_obj;
};

} // namespace lua_tinker

#endif
