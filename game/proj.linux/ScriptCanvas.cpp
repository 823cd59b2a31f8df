/*
 * Lets a Lua function draw as part of a node's own draw step, and exposes that node to scripts.
 * The binding functions check the Lua arguments, turn the script's function into a handler id and
 * pass it to the canvas, which owns that id until it is replaced, unregistered or the canvas is
 * destroyed. An id of 0 means no handler, and drawing then does nothing.
 */
#include "ScriptCanvas.h"

#include "CCLuaEngine.h"
#include "ClassTables.h"
#include "LuaBindingSupport.h"
#include "LuaCxxGuard.h"
#include "tolua++.h"

using namespace engine2d;

ScriptCanvas::ScriptCanvas()
    : m_nDrawHandler(0)
{
}

ScriptCanvas::~ScriptCanvas()
{
    unregisterScriptDrawHandler();
}

ScriptCanvas* ScriptCanvas::create()
{
    ScriptCanvas* canvas = new ScriptCanvas();
    if (canvas->init()) {
        canvas->autorelease();
        return canvas;
    }
    delete canvas;
    return NULL;
}

void ScriptCanvas::registerScriptDrawHandler(int nHandler)
{
    // The old id is released before the new one is stored, since afterwards nothing would remember
    // it.
    unregisterScriptDrawHandler();
    m_nDrawHandler = nHandler;
}

void ScriptCanvas::unregisterScriptDrawHandler()
{
    if (m_nDrawHandler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->removeScriptHandler(m_nDrawHandler);
        }
        // Cleared even when there is no engine, so a second call, such as the destructor's after
        // an explicit unregister, releases nothing twice.
        m_nDrawHandler = 0;
    }
}

void ScriptCanvas::draw()
{
    if (!m_nDrawHandler) {
        return;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    // The cast to CCLuaEngine below relies on this type check.
    if (!engine || engine->getScriptType() != kScriptTypeLua) {
        return;
    }
    // The handler may remove or release this canvas or any node above it,
    // whose visits are still on the stack: they all live until the frame's
    // autorelease pool drains.
    for (CCNode* n = this; n != NULL; n = n->getParent()) {
        // The retain keeps the node alive through the handler, and the autorelease balances it
        // later, so the count ends unchanged.
        n->retain();
        n->autorelease();
    }
    static_cast<CCLuaEngine*>(engine)->executeFunctionByHandler(m_nDrawHandler, 0);
}

// ---- script interface

namespace {

int lua_ScriptCanvas_create(lua_State* L)
{
    tolua_Error err;
    // Called as ScriptCanvas:create(), so slot 1 holds the class table, not an instance, and slot
    // 2 must be empty.
    if (!tolua_isusertable(L, 1, "ScriptCanvas", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'create'.", &err);
        return 0;
    }
    bind::pushTracked(L, ScriptCanvas::create(), "ScriptCanvas");
    return 1;
}

int lua_ScriptCanvas_registerScriptDrawHandler(lua_State* L)
{
    tolua_Error err;
    if (!bind::isUserType(L, 1, "ScriptCanvas", 0, &err) || !bind::isFunction(L, 2, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        tolua_error(L, "#ferror in function 'registerScriptDrawHandler'.", &err);
        return 0;
    }
    ScriptCanvas* self = static_cast<ScriptCanvas*>(bind::toUserType(L, 1, 0));
    // A value can pass the type check and still yield a null pointer, so this raises a script
    // error before the pointer is used.
    if (!self) {
        return bind::raise(L, "invalid 'self' in function 'registerScriptDrawHandler'");
    }
    // The reference keeps the Lua function from being collected while the canvas holds its id.
    self->registerScriptDrawHandler(toluafix_ref_function(L, 2, 0));
    return 0;
}

int lua_ScriptCanvas_unregisterScriptDrawHandler(lua_State* L)
{
    tolua_Error err;
    if (!bind::isUserType(L, 1, "ScriptCanvas", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'unregisterScriptDrawHandler'.", &err);
        return 0;
    }
    ScriptCanvas* self = static_cast<ScriptCanvas*>(bind::toUserType(L, 1, 0));
    if (!self) {
        return bind::raise(L, "invalid 'self' in function 'unregisterScriptDrawHandler'");
    }
    self->unregisterScriptDrawHandler();
    return 0;
}

} // namespace

void ScriptCanvas::registerForScripts(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ScriptCanvas");
    tolua_module(L, NULL, 0);
    tolua_beginmodule(L, NULL);
    // Names CCNode as the base, so the engine's own classes have to be registered first.
    tolua_cclass(L, "ScriptCanvas", "ScriptCanvas", "CCNode", NULL);
    tolua_beginmodule(L, "ScriptCanvas");
    tolua_function(L, "create", lua_cxx::guarded<lua_ScriptCanvas_create>);
    tolua_function(L, "registerScriptDrawHandler", lua_cxx::guarded<lua_ScriptCanvas_registerScriptDrawHandler>);
    tolua_function(L, "unregisterScriptDrawHandler", lua_cxx::guarded<lua_ScriptCanvas_unregisterScriptDrawHandler>);
    tolua_endmodule(L);
    tolua_endmodule(L);
    // The rules of every class: member lookup, collector, stores and peers.
    bind::completeClasses(L);
}
