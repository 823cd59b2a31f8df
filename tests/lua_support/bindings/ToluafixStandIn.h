/*
 * Declares calls that tie native objects and Lua functions to numeric ids: push or ref registers
 * an entry under its id, and the matching remove drops it.
 */
#ifndef TARVEX_TEST_TOLUAFIX_STAND_IN_H
#define TARVEX_TEST_TOLUAFIX_STAND_IN_H

#include <cstdint>

#include "tolua++.h"

int toluafix_pushusertype_ccobject(lua_State* L, int64_t uid, int64_t* p_refid, void* ptr, const char* type);
int toluafix_remove_ccobject_by_refid(lua_State* L, int64_t refid);
int toluafix_ref_function(lua_State* L, int lo, int def);
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
void toluafix_remove_function_by_refid(lua_State* L, int refid);

#endif
