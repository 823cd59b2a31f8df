#ifndef ENGINE2D_LUA_TOLUA_FIX_H
#define ENGINE2D_LUA_TOLUA_FIX_H

// The reference tables that tie engine objects and script functions to
// integer ids. Three tables live in the interpreter's registry:
//   "toluafix_refid_ptr_mapping"      reference id -> object address (light userdata)
//   "toluafix_refid_type_mapping"     reference id -> script type name
//   "toluafix_refid_function_mapping" handler id   -> script function
// A tracked object's reference id is its 64-bit object id (Lua numbers hold
// it exactly); handler ids are ints from one counter that never repeats.

#include <cstdint>

#include "tolua++.h"

#define TOLUA_REFID_PTR_MAPPING "toluafix_refid_ptr_mapping"
#define TOLUA_REFID_TYPE_MAPPING "toluafix_refid_type_mapping"
#define TOLUA_REFID_FUNCTION_MAPPING "toluafix_refid_function_mapping"
// The addresses of the recorded objects: object address (light userdata) ->
// the object as a CCObject (light userdata), or true where the pushing code
// did not say (see toluafix_note_object); an entry goes with its record.
#define TOLUAFIX_OBJECT_ADDRESSES "toluafix_object_addresses"

// Every handle made for a live recorded object: object address -> a table
// whose keys (held weakly) are those handles. The handle tables of tolua++
// hold their handles as weak values, which the collector drops as soon as it
// decides to finalize a handle; the handle lives on until its finalizer has
// run, and a finalizer of the same cycle (or a script it handed the handle
// to) may call it meanwhile. Weak keys stay until the handle is freed, so the
// object's removal finds and nulls every handle it has, whatever the order
// of finalization.
#define TOLUAFIX_OBJECT_HANDLES "toluafix_object_handles"

// Creates the three empty tables in the registry (and the table of object
// addresses, and those of bindings/KeptPeers.h).
void toluafix_open(lua_State* L);

// Pushes an engine object as a tolua++ user type of `type`, recording it on its
// first push: *p_refid becomes refid (the object id) when it is 0, and the
// address and type name are stored under *p_refid when this interpreter has no
// record of it yet. Returns 0 after pushing the handle.
// Pushes nil and returns -1 for a null object or reference field, and also for
// a type without a registered metatable (nothing is recorded then), so the
// caller always finds exactly one value on top.
int toluafix_pushusertype_ccobject(lua_State* L, int64_t refid, int64_t* p_refid,
                                   void* ptr, const char* type);

// Whether an object is recorded at this address: one table look-up.
bool toluafix_is_recorded(lua_State* L, void* ptr);

// Tells the reference tables which CCObject a recorded address belongs to
// (the pushing code knows it; the address alone does not say).
void toluafix_note_object(lua_State* L, void* ptr, void* object);

// The CCObject recorded at the address, when one was noted; else null.
void* toluafix_object_at(lua_State* L, void* ptr);

// Forgets a destroyed object: removes its two records and nulls the address in
// its script handle, so later calls through the handle fail with the
// invalid-self error. Its address entry goes; a handle kept for its peer is let go
// (bindings/KeptPeers.h), and a collector
// entry for the address goes too (a later object at the same address is not
// the script's to free). 0 on success; -1 for refid 0 or a missing type or handle
// slot, -2 when the object is not recorded, -3 when no handle is alive.
// Leaves the stack as it found it.
int toluafix_remove_ccobject_by_refid(lua_State* L, int64_t refid);

// The collector finalizes the handle at idx (its class's __gc): when it holds
// the address of a live recorded object, it is entered among the handles of
// that address (if its push did not enter it already), so that the object's
// removal still reaches it; one whose object went meanwhile is nulled.
// Called inside the collector, where no step of it runs.
void toluafix_note_finalized(lua_State* L, int idx);

// Enters the handle at idx among the handles of the recorded address ptr
// (see TOLUAFIX_OBJECT_HANDLES), so that the object's removal nulls it.
// Called for every handle made for a tracked object.
void toluafix_note_handle(lua_State* L, void* ptr, int idx);

// Stores the function at `lo` under a new handler id and returns the id; 0
// (and no id consumed) when the value is not a function. `def` is unused.
int toluafix_ref_function(lua_State* L, int lo, int def);

// Pushes the function stored under the handler id (nil when there is none).
void toluafix_get_function_by_refid(lua_State* L, int refid);

// Releases a handler id; an unknown id is harmless.
void toluafix_remove_function_by_refid(lua_State* L, int refid);

// 1 when the value at `lo` exists and is a function; otherwise fills the
// tolua++ error record with type "[not function]" and returns 0.
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// Number of entries in one of the registry tables above (for diagnostics and
// tests); -1 when the table does not exist.
int toluafix_count_entries(lua_State* L, const char* tableName);

#endif
