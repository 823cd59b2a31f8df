#include "LuaBindingSupport.h"

#include <climits>

#include "CCHeapAccount.h"

extern "C" {
#include "lauxlib.h"
}

#include "LuaBindingSupportParts.h"
#include "ObjectHandles.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

// The second word of the boxes that tracked pushes make: such a box exists
// only while its object is recorded in this interpreter's reference tables
// (the record and the box's entry in its box table go together when the
// object dies), so pushing it again needs no look at the records.
void trackedMark(lua_State*, InlineHeader*) {}

namespace {

// Records a tracked object on its first push into this interpreter:
// reference id -> address and type name.
void record(lua_State* L, BindState* st, CCObject* o, void* ptr, const char* type)
{
    if (o->m_nLuaID == 0) {
        o->m_nLuaID = static_cast<int64_t>(o->m_uID);
    }
    const lua_Number refid = static_cast<lua_Number>(o->m_nLuaID);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);    // C
    lua_rawgeti(L, -1, kPtrMapName);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // C ptrs
    if (lua_istable(L, -1)) {
        lua_pushnumber(L, refid);
        lua_rawget(L, -2);                              // C ptrs ptr?
        const bool recorded = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!recorded) {
            lua_pushnumber(L, refid);
            lua_pushlightuserdata(L, ptr);
            lua_rawset(L, -3);
            lua_rawgeti(L, -2, kTypeMapName);
            lua_rawget(L, LUA_REGISTRYINDEX);           // C ptrs types
            if (lua_istable(L, -1)) {
                lua_pushnumber(L, refid);
                lua_pushstring(L, type);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
            lua_pushstring(L, TOLUAFIX_OBJECT_ADDRESSES);
            lua_rawget(L, LUA_REGISTRYINDEX);           // C ptrs addrs
            if (lua_istable(L, -1)) {
                lua_pushlightuserdata(L, ptr);
                lua_pushlightuserdata(L, o);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
}

} // namespace

bool isTrackedBox(lua_State* L, int idx)
{
    if (lua_objlen(L, idx) < sizeof(InlineHeader)) {
        return false;
    }
    return static_cast<InlineHeader*>(lua_touserdata(L, idx))->finalize == &trackedMark;
}

namespace {

void pushBoxOfSlow(lua_State* L, BindState* st, int e, void* ptr, CCObject* o, const char* type);

// The box of ptr under the slot's type (tolua_pushusertype's rules: one box
// per address in the type's box table, re-typed when the type pushed is not
// among the checks the box's present type passes); o: a tracked push.
//
// The common push first: the address has a live box of this very type,
// already tracked when the push is. Everything else goes the whole way.
inline void pushBoxOf(lua_State* L, BindState* st, int e, void* ptr, CCObject* o, const char* type)
{
    const TypeSlot& slot = st->slots[e];
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot.uboxRef);   // ubox
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);                                  // ubox ud?
    // A light userdata there has no length, so only a full one passes.
    if (InlineHeader* h = static_cast<InlineHeader*>(lua_touserdata(L, -1))) {
        const size_t len = lua_objlen(L, -1);
        if (len >= sizeof(void*) && h->ptr != NULL
            && (!o || (len >= sizeof(InlineHeader) && h->finalize == &trackedMark)) && lua_getmetatable(L, -1)) {
            if (lua_topointer(L, -1) == slot.mt) {
                lua_pop(L, 1);
                lua_replace(L, -2);
                return;
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
    pushBoxOfSlow(L, st, e, ptr, o, type);
}

void pushBoxOfSlow(lua_State* L, BindState* st, int e, void* ptr, CCObject* o, const char* type)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);    // C
    lua_rawgeti(L, -1, kSlotBase + 2 * e + 1);          // C ubox
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);                                  // C ubox ud?
    // Anything but a box there (a script can write to a class's box table)
    // is replaced by a new box, and so is the box of an object that went
    // (its self nulled) when a new object takes its address: given to the
    // new object it would be as dead as the old one.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) < sizeof(void*)
        || *static_cast<void**>(lua_touserdata(L, -1)) == NULL) {
        lua_pop(L, 1);
        if (o) {
            record(L, st, o, ptr, type);
            InlineHeader* h = static_cast<InlineHeader*>(lua_newuserdata(L, sizeof(InlineHeader)));
            h->ptr = ptr;
            h->finalize = &trackedMark;
            toluafix_note_handle(L, ptr, -1);
        } else {
            *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = ptr;
        }
        lua_pushlightuserdata(L, ptr);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);                              // ubox[ptr] = ud
        lua_rawgeti(L, -3, kSlotBase + 2 * e);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, TOLUA_NOPEER);
        lua_setfenv(L, -2);
    } else {
        if (o && !isTrackedBox(L, -1)) {
            record(L, st, o, ptr, type);
            toluafix_note_handle(L, ptr, -1);
            // A box made before the object was recorded (tolua.cast) may
            // carry a peer already, which now has to last.
            lua_getfenv(L, -1);
            const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
            lua_pop(L, 1);
            if (peered) {
                keepPeeredHandle(L, -1, true);
            }
        }
        if (lua_getmetatable(L, -1)) {                  // C ubox ud hmt
            if (lua_topointer(L, -1) == st->slots[e].mt) {
                lua_pop(L, 1);
            } else {
                // Kept when the pushed type is one its present type passes
                // (one of its bases), else re-typed to the pushed one.
                const int h = slotOfTopMt(L, st);
                bool keep = false;
                if (h >= 0 && h != e) {
                    keep = passesTop(L, st, e) > 0;     // pops hmt
                } else {
                    lua_pop(L, 1);
                }
                if (!keep) {
                    lua_rawgeti(L, -3, kSlotBase + 2 * e);
                    lua_setmetatable(L, -2);
                }
            }
        }
    }
    lua_replace(L, -3);
    lua_pop(L, 1);
}

} // namespace

void pushBox(lua_State* L, BindState* st, int e, void* ptr)
{
    pushBoxOf(L, st, e, ptr, nullptr, nullptr);
}

void pushPlainFast(lua_State* L, void* ptr, const TypeName& type)
{
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    BindState* st = state(L);
    if (!st) {
        checkToluaTables(L, type.name, ptr);
        tolua_pushusertype(L, ptr, type.name);
        return;
    }
    const int e = slotOf(L, st, type);
    if (e < 0) {
        lua_pushnil(L);
        return;
    }
    pushBoxOf(L, st, e, ptr, nullptr, nullptr);
}

void pushTrackedFast(lua_State* L, CCObject* o, void* ptr, const TypeName& type)
{
    // An object that is going is nil, as a destroyed one (see pushTracked).
    if (!o || !ptr || o->isGoing()) {
        lua_pushnil(L);
        return;
    }
    BindState* st = state(L);
    if (!st) {
        toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID, ptr, type.name);
        toluafix_note_object(L, ptr, o);
        return;
    }
    const int e = slotOf(L, st, type);
    if (e < 0) {
        lua_pushnil(L);
        return;
    }
    pushBoxOf(L, st, e, ptr, o, type.name);
}

namespace {

// The table every closure of registerKeepingBoxes starts with, so that its
// first push looks in a table and, as a rule, finds nothing. The engine never
// writes to it, and no script reaches a C function's upvalues (see
// DebugGuards.h); a script that writes to it through the registry gets what
// writing the same entry into a class's own box table gives (the box is taken
// only when it passes the checks in pushTrackedKept, as there).
char s_noBoxesKey;

} // namespace

void registerKeepingBoxes(lua_State* L, const char* name, lua_CFunction f)
{
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, &s_noBoxesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &s_noBoxesKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushcclosure(L, f, 1);
    lua_rawset(L, -3);
}

void pushTrackedKept(lua_State* L, CCObject* o, void* ptr, const TypeName& type)
{
    // An object that is going is nil, as a destroyed one (see pushTracked).
    if (!o || !ptr || o->isGoing()) {
        lua_pushnil(L);
        return;
    }
    const int boxes = lua_upvalueindex(1);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, boxes);                               // ud?
    // A light userdata there has no length, so only a full one passes.
    const InlineHeader* h = static_cast<const InlineHeader*>(lua_touserdata(L, -1));
    if (h && lua_objlen(L, -1) >= sizeof(InlineHeader) && h->ptr != NULL && h->finalize == &trackedMark &&
        quickBox(L, -1, type)) {
        return;
    }
    lua_pop(L, 1);
    BindState* st = state(L);
    if (!st) {
        pushTrackedFast(L, o, ptr, type);
        return;
    }
    const int e = slotOf(L, st, type);
    if (e < 0) {
        lua_pushnil(L);
        return;
    }
    // The whole way (the look in the box table is made).
    pushBoxOfSlow(L, st, e, ptr, o, type.name);
    // The box table of the result type from now on (the slot's own).
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->slots[e].uboxRef);
    lua_replace(L, boxes);
}

void forgetDeleted(lua_State* L, void* self)
{
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        void** box = static_cast<void**>(lua_touserdata(L, 1));
        if (*box == self) {
            *box = nullptr;
            // Out of its box table too: a new object at the same address
            // gets a box of its own.
            if (lua_getmetatable(L, 1)) {
                lua_pushstring(L, "tolua_ubox");
                lua_rawget(L, -2);
                if (!lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    lua_pushstring(L, "tolua_ubox");
                    lua_rawget(L, LUA_REGISTRYINDEX);
                }
                if (lua_istable(L, -1)) {
                    lua_pushlightuserdata(L, self);
                    lua_rawget(L, -2);
                    if (lua_rawequal(L, -1, 1)) {
                        lua_pushlightuserdata(L, self);
                        lua_pushnil(L);
                        lua_rawset(L, -4);
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 2);
            }
        }
    }
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, self);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

namespace {

// The collector paces itself by its own heap alone: a handle of a few bytes
// that owns a packet body of 60 KB looks like a few bytes to it, and a script
// that makes and drops such packets has its collector fall ever further
// behind (hundreds of MB of dead bodies on Lua 5.1). The bytes the engine
// made outside the heap since the last object the script took (see
// HeapAccount::noteMade) step the collector as if the heap had grown by as
// much, as an allocation of that size would.
const uint64_t kStepUnit = 1024;

void stepCollectorForMadeBytes(lua_State* L)
{
    // Less than a step is left counting for the next object.
    if (engine2d::HeapAccount::madeSinceTaken() < kStepUnit) {
        return;
    }
    const uint64_t made = engine2d::HeapAccount::takeMade();
    const uint64_t kb = made / kStepUnit;
    lua_gc(L, LUA_GCSTEP, kb > (uint64_t)INT_MAX ? INT_MAX : (int)kb);
}

} // namespace

void collectTop(lua_State* L)
{
    const int top = lua_gettop(L);
    if (lua_type(L, top) != LUA_TUSERDATA) {
        return;   // nothing was pushed to own (an unknown type gives nil)
    }
    BindState* st = state(L);
    if (!st) {
        checkToluaTables(L, nullptr, nullptr);
        tolua_register_gc(L, top);
        stepCollectorForMadeBytes(L);
        return;
    }
    // tolua_register_gc: "tolua_gc"[address] = the handle's metatable, unless
    // the address is owned already.
    void* value = *static_cast<void**>(lua_touserdata(L, top));
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);
    lua_rawgeti(L, -1, kGcName);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // C gc
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        luaL_error(L, "the bindings' type tables were changed (tolua_gc)");
    }
    lua_pushlightuserdata(L, value);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pushlightuserdata(L, value);
        lua_getmetatable(L, top);
        lua_rawset(L, -4);
    }
    lua_settop(L, top);
    // Owned now: a finalizer run by the step cannot lose it.
    stepCollectorForMadeBytes(L);
}

// ---------------------------------------------------------------- values in handles

void* allocValueBox(lua_State* L, const TypeName& type, size_t inlineSize, size_t heapSize)
{
    BindState* st = state(L);
    if (!st || slotOf(L, st, type) < 0) {
        return nullptr;
    }
    InlineHeader* h = static_cast<InlineHeader*>(lua_newuserdata(L, sizeof(InlineHeader) + inlineSize));
    h->ptr = nullptr;
    h->finalize = nullptr;
    if (heapSize) {
        return ::operator new(heapSize);
    }
    return reinterpret_cast<char*>(h) + sizeof(InlineHeader);
}

void finishValueBox(lua_State* L, const TypeName& type, void* obj, void (*finalize)(lua_State*, InlineHeader*))
{
    InlineHeader* h = static_cast<InlineHeader*>(lua_touserdata(L, -1));
    h->ptr = obj;
    h->finalize = finalize;
    BindState* st = state(L);
    const int e = slotOf(L, st, type);   // resolved by allocValueBox
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);   // ud C
    lua_rawgeti(L, -1, kSlotBase + 2 * e);
    lua_setmetatable(L, -3);
    lua_pushvalue(L, TOLUA_NOPEER);
    lua_setfenv(L, -3);
    lua_rawgeti(L, -1, kSlotBase + 2 * e + 1);          // ud C ubox
    lua_pushlightuserdata(L, obj);
    lua_pushvalue(L, -4);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

} // namespace bind
} // namespace engine2d
