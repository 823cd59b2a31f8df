#ifndef ENGINE2D_LUA_BINDING_PUSHES_H
#define ENGINE2D_LUA_BINDING_PUSHES_H

// The pushes of engine objects (tracked, plain, into an owner) and the boxes
// of values a handle owns, with their collection. Included by
// LuaBindingSupport.h.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "tolua++.h"

#include "LuaBindingRefusals.h"
#include "LuaBindingSlots.h"
#include "LuaBindingSubobjects.h"

#include "CCGeometry.h"
#include "CCObject.h"

// The host's reference tables (scripting/lua/engine2d_support).
int toluafix_pushusertype_ccobject(lua_State* L, int64_t uid, int64_t* p_refid, void* ptr, const char* type);
int toluafix_ref_function(lua_State* L, int lo, int def);
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
void toluafix_note_object(lua_State* L, void* ptr, void* object);

namespace engine2d {
namespace bind {

// Pushes the box of ptr under the slot's type (tolua_pushusertype's rules:
// one box per address in the type's box table, re-typed when the type pushed
// is not among the checks the box's present type passes).
void pushBox(lua_State* L, BindState* st, int e, void* ptr);

// Whether the handle at idx was made by a tracked push (its object is then
// recorded in the reference tables for as long as the box holds it).
bool isTrackedBox(lua_State* L, int idx);

// ---- pushes -------------------------------------------------------------

// A tracked result: registered with the host by the object's reference id, so
// that the handle is invalidated when the object is destroyed. nil for null.
template <typename T>
inline void pushTracked(lua_State* L, T* obj, const char* type)
{
    CCObject* o = obj;  // tracked types are all reference-counted objects
    // An object that is going (a child's parent in its destruction) is nil,
    // as a destroyed one.
    if (!o || o->isGoing()) {
        lua_pushnil(L);
        return;
    }
    toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID,
                                   static_cast<void*>(obj), type);
    toluafix_note_object(L, static_cast<void*>(obj), o);
}

inline void pushPlain(lua_State* L, const void* obj, const char* type)
{
    checkToluaTables(L, type, obj);
    tolua_pushusertype(L, const_cast<void*>(obj), type);
}

// Every engine object result is pushed tracked, so that any handle of a
// reference-counted object is invalidated when the object dies (a stale
// handle then fails with the invalid-self error rather than reaching freed
// memory); other types are pushed plain. The type name is the declared one.
template <typename T>
inline void pushObject(lua_State* L, T* obj, const char* type)
{
    typedef typename std::remove_cv<T>::type U;
    if constexpr (std::is_base_of<CCObject, U>::value) {
        pushTracked(L, const_cast<U*>(obj), type);
    } else if constexpr (std::is_polymorphic<U>::value) {
        pushPlain(L, obj, type);
        if (obj) {
            if (CCObject* owner = dynamic_cast<CCObject*>(const_cast<U*>(obj))) {
                trackSubobject(L, owner, obj, type);
            }
        }
    } else {
        pushPlain(L, obj, type);
    }
}

// A reference result that points into its engine object (a colour, a size
// held by a node) is emptied with the object's handles, so that it can never
// reach the object's memory once the object is gone.
template <typename S, typename T>
inline void pushInto(lua_State* L, S* owner, T* obj, const TypeName& type);

void pushTrackedFast(lua_State* L, CCObject* o, void* ptr, const TypeName& type);
void pushPlainFast(lua_State* L, void* ptr, const TypeName& type);

// ---- pushes by functions that keep their result type's box table -------
// A bound function whose result is an engine object may be registered as a
// closure (registerKeepingBoxes) whose upvalue keeps the box table of its
// result type: an empty table until its first push, which puts the table
// there. Its pushes (pushTrackedKept) then find the object's box without
// the registry, the interpreter's slots or a lookup of the table: the
// address, the table, and the box when it is live, made by a tracked push
// and of a type known to pass the result type's check (see quickBox). Any
// other case takes pushTrackedFast, with the same results. Only a function
// that Lua calls as itself may push so (an overload reached from another
// form would read the other form's upvalue).
void registerKeepingBoxes(lua_State* L, const char* name, lua_CFunction f);
void pushTrackedKept(lua_State* L, CCObject* o, void* ptr, const TypeName& type);

template <typename T>
inline void pushObjectKept(lua_State* L, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    if constexpr (std::is_base_of<CCObject, U>::value) {
        U* p = const_cast<U*>(obj);
        pushTrackedKept(L, p, static_cast<void*>(p), type);
    } else {
        pushObject(L, obj, type);   // no engine object: the upvalue stays unused
    }
}

template <typename T>
inline void pushObject(lua_State* L, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    if constexpr (std::is_base_of<CCObject, U>::value) {
        U* p = const_cast<U*>(obj);
        pushTrackedFast(L, p, static_cast<void*>(p), type);
    } else if constexpr (std::is_polymorphic<U>::value) {
        pushPlainFast(L, const_cast<void*>(static_cast<const void*>(obj)), type);
        if (obj) {
            if (CCObject* owner = dynamic_cast<CCObject*>(const_cast<U*>(obj))) {
                trackSubobject(L, owner, obj, type.name);
            }
        }
    } else {
        pushPlainFast(L, const_cast<void*>(static_cast<const void*>(obj)), type);
    }
}

// Pushes a reference to an object held inside another (see markEmbedded).
template <typename T>
inline void pushReferenced(lua_State* L, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    pushObject(L, obj, type);
    if constexpr (std::is_base_of<CCObject, U>::value) {
        if (obj) {
            markEmbedded(L, obj);
        }
    }
}

template <typename S, typename T>
inline void pushInto(lua_State* L, S* owner, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    pushReferenced(L, obj, type);
    // Engine objects and interfaces are looked after by pushObject itself.
    if constexpr (std::is_base_of<CCObject, S>::value && !std::is_base_of<CCObject, U>::value &&
                  !std::is_polymorphic<U>::value) {
        if (obj && owner) {
            trackSubobject(L, referenceHolder(owner, obj), obj, type.name);
        }
    }
}

// Hands the value on the top of the stack to its class's collector.
void collectTop(lua_State* L);

// ---- value results -------------------------------------------------------
// A copy result (and the new_local object of a value class) is owned by its
// handle without going through tolua++'s collector table or the host's
// reference tables. Its handle is a 16-byte userdata: the box word (the
// object's address, as in every tolua++ box) and the function that
// finalizes it when the interpreter collects the handle.
// - A record (no engine object) lives inside the handle itself, after the
//   header: one interpreter allocation, destroyed with the handle.
// - An engine object (reference counted) is an Owned<T> on the heap that
//   knows its handle's box word: when the object dies (released once too
//   often by a script, or deleted) it nulls the word, so the handle then
//   gives the invalid-self error; when the handle is collected it gives up
//   its reference and forgets the word, so an object that native code still
//   holds lives on alone.
// Either way the handle is entered in its type's box table, so the same
// address (tolua.cast, a later push) gives the same handle.

struct InlineHeader
{
    void* ptr;                                      // the box word
    void (*finalize)(lua_State* L, InlineHeader* h);
};
static_assert(sizeof(InlineHeader) == 16, "records follow at a 16-byte offset");

// The header of the handle at idx when it is such a handle; else null.
inline InlineHeader* inlineHeader(lua_State* L, int idx)
{
    if (lua_objlen(L, idx) < sizeof(InlineHeader)) {
        return nullptr;
    }
    InlineHeader* h = static_cast<InlineHeader*>(lua_touserdata(L, idx));
    return h && h->finalize ? h : nullptr;
}

template <typename T>
struct Owned final : T
{
    void** box = nullptr;   // the handle's box word while the handle lives

    template <typename... A>
    explicit Owned(A&&... a) : T(std::forward<A>(a)...) {}
    ~Owned()
    {
        if (box) {
            *box = nullptr;
        }
    }
};

template <typename T>
using ValueOf = typename std::conditional<std::is_base_of<CCObject, T>::value, Owned<T>, T>::type;

// The classes whose copies and new_local objects are made so: the records
// (nothing to destroy) and the engine's geometry values (reference counted,
// but used as values). Everything else keeps tolua++'s collector, which
// native code may take over (it removes the "tolua_gc" entry).
template <typename T>
struct IsValue
{
    static constexpr bool value = std::is_base_of<CCObject, T>::value
                                      ? (std::is_same<T, CCPoint>::value || std::is_same<T, CCSize>::value ||
                                         std::is_same<T, CCRect>::value)
                                      : std::is_trivially_destructible<T>::value;
};

template <typename T>
void finalizeValue(lua_State*, InlineHeader* h)
{
    void* p = h->ptr;
    h->ptr = nullptr;
    if (!p) {
        return;   // already destroyed
    }
    if constexpr (std::is_base_of<CCObject, T>::value) {
        Owned<T>* o = static_cast<Owned<T>*>(static_cast<T*>(p));
        o->box = nullptr;
        o->release();   // the handle's reference; others may keep it alive
    } else {
        static_cast<T*>(p)->~T();
    }
}

// Pushes a new 16-byte handle (room for a record after it when size > 0)
// and returns the record's room, or heap memory for an engine object; null
// (nothing pushed) when the type has no slot. Raises only an out-of-memory
// error, before any object exists.
void* allocValueBox(lua_State* L, const TypeName& type, size_t inlineSize, size_t heapSize);

template <typename T>
inline void* allocValue(lua_State* L, const TypeName& type)
{
    if constexpr (!IsValue<T>::value) {
        (void)L;
        (void)type;
        return nullptr;
    } else if constexpr (std::is_base_of<CCObject, T>::value) {
        return allocValueBox(L, type, 0, sizeof(Owned<T>));
    } else {
        static_assert(alignof(T) <= 8, "handles are 8-byte aligned");
        return allocValueBox(L, type, sizeof(T), 0);
    }
}

// Completes the handle on the top of the stack around the object made in
// the memory allocValue gave: the box word, the finalizer, the type's
// metatable, no peer, and the entry in the type's box table.
void finishValueBox(lua_State* L, const TypeName& type, void* obj, void (*finalize)(lua_State*, InlineHeader*));

template <typename T>
inline void finishValue(lua_State* L, ValueOf<T>* obj, const TypeName& type)
{
    if constexpr (std::is_base_of<CCObject, T>::value) {
        obj->box = &static_cast<InlineHeader*>(lua_touserdata(L, -1))->ptr;
    }
    finishValueBox(L, type, static_cast<void*>(static_cast<T*>(obj)), &finalizeValue<T>);
}

// The delete method. A record held in its handle is destroyed in place;
// anything else is deleted. Either way the handle is marked dead and taken
// from the collector, so that a later use gives the invalid-self error and
// the collection does not delete it again.
void forgetDeleted(lua_State* L, void* self);

template <typename T>
inline void destroy(lua_State* L, T* self)
{
    if constexpr (!std::is_base_of<CCObject, T>::value) {
        InlineHeader* h = lua_type(L, 1) == LUA_TUSERDATA ? inlineHeader(L, 1) : nullptr;
        if (h && h->ptr == static_cast<void*>(self) &&
            h->ptr == reinterpret_cast<char*>(h) + sizeof(InlineHeader)) {
            h->ptr = nullptr;
            self->~T();
            return;
        }
    }
    // The handle lets go first (the address is only a key there), then the
    // object goes.
    forgetDeleted(L, static_cast<void*>(self));
    delete self;
}

// ---- collectors -----------------------------------------------------------

// The collector of an interpreter-owned object. A reference-counted object
// gives up the script's reference rather than being deleted outright: it
// was made with count 1 for the script, so an object nothing else took is
// freed exactly as before, while one that an engine container retained in
// the meantime stays alive for its new owner.
//
// An object deleted here leaves its handle empty: a finalizer run in the same
// cycle may have kept the handle (the collector finalizes them in any order),
// and a call on it then gives the invalid-self error rather than reaching
// freed memory.
template <typename T>
inline int collect(lua_State* L)
{
    T* self = static_cast<T*>(tolua_tousertype(L, 1, 0));
    if (self) {
        if constexpr (std::is_base_of<CCObject, T>::value) {
            static_cast<CCObject*>(self)->release();
        } else {
            void** box = static_cast<void**>(lua_touserdata(L, 1));
            if (*box == static_cast<void*>(self)) {
                *box = nullptr;
            }
            delete self;
        }
    }
    return 0;
}

} // namespace bind
} // namespace engine2d

#endif
