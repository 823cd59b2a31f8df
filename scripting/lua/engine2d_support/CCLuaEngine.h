#ifndef ENGINE2D_LUA_ENGINE_H
#define ENGINE2D_LUA_ENGINE_H

// The Lua host: owns the interpreter, runs script code and files, and turns
// engine events into calls of script handler functions named by handler ids.

#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "CCLuaValue.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

// Stack discipline: the host touches only the slots it pushed. An event may be
// raised while the main thread is inside a binding or inside
// coroutine.resume, whose slots (the binding's arguments, the coroutine) are
// not the host's: every event and every call through a handler id leaves the
// stack as it found it (its values, the result, the message handler and an
// error value are all removed), so callers that push and call in a loop do
// not grow the stack either.
//
// Finalizers: any Lua API call that allocates may step the collector, which
// runs scripts' finalizers, which may raise errors. The host makes such
// calls only inside a protected call (pushProtected, runProtected,
// protectedCall), where the error is reported like a handler's and the game
// goes on; outside one it uses only calls that never step the collector
// (raw reads, pushes of numbers, booleans, nil and light userdata).
class CC_DLL CCLuaEngine : public CCScriptEngineProtocol
{
public:
    // The one instance, created and started on first call.
    static CCLuaEngine* defaultEngine();

    virtual ~CCLuaEngine();

    lua_State* getLuaState() const { return m_state; }

    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByCCObject(CCObject* pObj) override;
    void removeScriptHandler(int nHandler) override;
    int copyScriptHandler(int nHandler) override;

    // 0 on success, 1 when the code fails to load or run (the error is
    // reported as protectedCall reports it).
    int executeString(const char* codes) override;
    int executeChunk(const char* codes, unsigned long length, char* chunkName) override;
    // As executeChunk on the whole file; a file that cannot be read is a
    // failure (1), with a log line.
    int executeScriptFile(const char* filename) override;
    // Calls a global function without arguments; its integer result, else 0.
    int executeGlobalFunction(const char* functionName) override;

    int executeNodeEvent(CCNode* pNode, int nAction) override;
    int executeMenuItemEvent(CCMenuItem* pMenuItem) override;
    int executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName) override;
    int executeCallFuncActionEvent(CCCallFunc* pAction, CCObject* pTarget = NULL) override;
    int executeSchedule(CCTimer* pTimer, float dt, CCNode* pNode = NULL) override;
    int executeLayerTouchesEvent(CCLayer* pLayer, int eventType, CCSet* pTouches) override;
    int executeLayerTouchEvent(CCLayer* pLayer, int eventType, CCTouch* pTouch) override;
    int executeControlEvent(CCLayer* pControl, int nEvent) override;
    int executeTableViewEvent(int nHandler, int nValue) override;
    int executeScrollViewEvent(int nHandler) override;
    int executeSpriteClickEvent(int nHandler) override;
    int executeRichLabelClickEvent(int nHandler, CCNode* pLabel, float x, float y, std::string text) override;
    int executeLayerAccelerometerEvent(int nHandler, float x, float y, float z, float timestamp) override;
    int executeEditBoxEvent(int nHandler, int nEvent) override;
    // The handler's answer as text ("" for none). The text is owned by the
    // engine and stays valid until the next path event.
    const char* executePathEvent(int nHandler, const char* pszPath) override;
    int executeImageAsyncCallBackEvent(int nHandler, CCTexture2D* pTexture) override;
    int executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult) override;
    int executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c, const char* d) override;
    int executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c) override;
    // package.path becomes "<old>;<path>".
    void addSearchPath(const char* pszPath) override;

    // The events whose handler id is read from an engine object, given the id.
    // The operations above read the id and call these.
    int executeNodeEventByHandler(int nHandler, int nAction);
    int executeMenuItemEventByHandler(int nHandler, int nTag);
    int executeNotificationEventByHandler(int nHandler, const char* pszName);
    // pTarget is pushed tracked as "CCNode", or nil when null.
    int executeCallFuncActionEventByHandler(int nHandler, CCObject* pTarget);
    int executeScheduleByHandler(int nHandler, float dt);
    // glPoints holds x1, y1, x2, y2, ... in GL coordinates, in the set's order.
    int executeLayerTouchesEventByHandler(int nHandler, int eventType, const std::vector<float>& glPoints);
    int executeLayerTouchEventByHandler(int nHandler, int eventType, float x, float y);
    int executeControlEventByHandler(int nHandler, int nEvent);
    // Pushes the object tracked as typeName (nothing for null) and calls.
    int executeObjectEventByHandler(int nHandler, CCObject* pObject, const char* typeName);

    // Inserts a module searcher at package.loaders[2], after the preload one.
    void addLuaLoader(lua_CFunction func);

    // The one protected call of the host; every script function the host or
    // the game calls goes through it. Calls the function that lies below the
    // nArgs arguments on top of the stack. On success (0) its nResults results
    // take the place of the function and the arguments. On failure (the
    // lua_pcall status) the function, arguments and error value are gone, and
    // the error has been reported: logged once with its message and a
    // traceback (file:line of each level), then handed as the only argument
    // to "__G__TRACKBACK__" when the scripts define that global as a function.
    int protectedCall(int nArgs, int nResults);

    // Pushes the handler's function; false (nothing pushed) when the id names
    // no function.
    bool pushFunction(int nHandler);
    // Calls the handler with the nArgs values on top of the stack (last on
    // top) and one result: a number gives its integer part, a boolean 1 or 0,
    // anything else and any failure 0. The arguments are consumed.
    int executeFunctionByHandler(int nHandler, int nArgs);
    // The same call, but on success returns 1 with the result left on top in
    // place of the arguments; on failure returns 0 with the arguments consumed.
    int executeFunctionByHandlerKeepRet(int nHandler, int nArgs);

    // Runs pusher(L, data) in a protected call on a frame of its own, with
    // the nArgs values on top of the stack as its arguments (at 1..nArgs),
    // and leaves on the stack, in place of those arguments, all that the
    // frame holds when the pusher returns; answers how many values that is.
    // When the pusher raises an error (a finalizer's, say), the error is
    // reported as protectedCall reports it, the arguments are gone and the
    // answer is kPushRetryable (-1): a run-time error, which a finalizer's
    // may be, so that the same push made again may go through. A failure that
    // making it again cannot mend (no room on the stack, the C stack used up
    // by nested calls, the host's call functions gone from the registry, a
    // memory error or an error in the message handler) is logged and
    // answered with kPushFinal (-2). The pusher's frame is skipped by a Lua
    // error: it must not hold C++ objects with destructors.
    typedef void (*Pusher)(lua_State* L, void* data);
    static const int kPushRetryable = -1;
    static const int kPushFinal = -2;
    int pushProtected(Pusher pusher, void* data, int nArgs = 0);
    // pushProtected without results: 0, or -1 when the body failed.
    int runProtected(Pusher body, void* data);
    // runProtected again while the body fails with a run-time error (a
    // finalizer's error cuts it short; each time one finalizer fewer is
    // pending), a bounded number of times, never after a final failure: for
    // bodies that may be made again, from where no error may leave
    // (destructors, the engine's notifications). On LuaJIT a last try runs
    // with the collector stopped (restarted after), so that a collector
    // stepping at every allocation with more failing finalizers pending than
    // tries does not keep the body from running.
    int runProtectedToTheEnd(Pusher body, void* data);
    // pushProtected without arguments, made again the same way: the number
    // of values pushed, or a negative answer of pushProtected.
    int pushProtectedToTheEnd(Pusher pusher, void* data);
    // While lua_close runs (finalizers may call the host): true.
    bool isClosing() const { return m_bClosing; }

    // Each pushes exactly one value. Those that allocate (strings, objects,
    // values) run protected: when a finalizer's error cuts one short, the
    // error is reported and nil is pushed.
    void pushInt(int value);
    void pushFloat(float value);
    void pushBoolean(bool value);
    void pushString(const char* value);
    void pushNil();
    // Pushed tracked (reference id = object id) as typeName; nil for null.
    void pushCCObject(CCObject* pObject, const char* typeName);
    void pushCCLuaValue(const CCLuaValue& value);
    void pushCCLuaValueDict(const CCLuaValueDict& dict);
    void pushCCLuaValueArray(const CCLuaValueArray& array);

protected:
    CCLuaEngine();
    bool init();

private:
    int runLoadedChunk(int top, int loadStatus);
    // luaL_loadbuffer, made again when a finalizer's error (reported) cut it
    // short.
    int loadChunk(const char* codes, size_t length, const char* chunkName);
    // Runs the pusher protected; leaves exactly one value (nil on failure).
    void pushOne(Pusher pusher, void* data);
    // Reports the error value on top of the stack as protectedCall does, for
    // code that failed to load (there is no running call to trace).
    void reportError(int top);
    // Calls the handler's function with the nArgs values on top; true with its
    // one result on top in their place, false with the stack at base.
    bool callHandler(int nHandler, int nArgs, int& base);
    // After the plain tries of a push that kept failing with run-time errors:
    // on LuaJIT one more with the collector stopped; elsewhere it drops the
    // nArgs values and answers kPushRetryable.
    int lastProtectedTry(Pusher pusher, void* data, int nArgs);
public:
    // The values of one event (CCLuaEngineEvents.cpp).
    struct EventArgs;

private:
    // Pushes the event's values in a protected call and calls the handler
    // with them; the stack is left as found.
    int callEvent(int nHandler, EventArgs& args);

    lua_State* m_state;
    bool m_bClosing;
    std::string m_strPathResult;
};

NS_CC_END

#endif
