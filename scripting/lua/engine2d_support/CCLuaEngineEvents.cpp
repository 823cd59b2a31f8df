#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// The engine's events, each turned into a call of its script handler.

#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
}

#include "CCActionInstant.h"
#include "CCCommon.h"
#include "CCControl.h"
#include "CCDirector.h"
#include "CCLayer.h"
#include "CCMenuItem.h"
#include "CCNotificationCenter.h"
#include "CCObject.h"
#include "CCSet.h"
#include "CCTouch.h"

#if __has_include("CCNode.h")
#include "CCNode.h"
#define ENGINE2D_LUA_HAS_NODE 1
#endif
#if __has_include("CCTimer.h")
#include "CCTimer.h"
#define ENGINE2D_LUA_HAS_TIMER 1
#endif
#if __has_include("CCTexture2D.h")
#include "CCTexture2D.h"
#define ENGINE2D_LUA_HAS_TEXTURE 1
#endif

NS_CC_BEGIN

using namespace lua_host;

// An event may be raised while scripts run: inside a binding a script called
// (a scene change makes nodes leave the stage), on the main thread while it
// is inside coroutine.resume (the binding runs in the coroutine), from a
// finalizer. The slots below the current top then belong to whoever runs:
// the binding's arguments, the coroutine being resumed. An event works on
// the top it finds and leaves the stack there: its values are pushed in a
// protected call (building them may step the collector, whose finalizers may
// raise), the handler is called, and the result popped.

// The values of one event, pushed in order by pushEventArgs.
struct CCLuaEngine::EventArgs
{
    enum Kind { kInt, kNumber, kString, kObject, kNameTable, kPoints };
    struct Arg
    {
        Kind kind;
        lua_Number number;
        const char* text;
        size_t length;
        CCObject* object;
        const std::vector<float>* points;
    };
    Arg args[5];
    int count = 0;

    EventArgs& add(Kind kind)
    {
        CCAssert(count < 5, "an event has at most five values");
        Arg& a = args[count++];
        a.kind = kind;
        a.number = 0;
        a.text = NULL;
        a.length = 0;
        a.object = NULL;
        a.points = NULL;
        return *this;
    }
    EventArgs& integer(int v) { add(kInt).args[count - 1].number = v; return *this; }
    EventArgs& number(float v) { add(kNumber).args[count - 1].number = v; return *this; }
    EventArgs& string(const char* v)
    {
        add(kString).args[count - 1].text = v;
        args[count - 1].length = v ? strlen(v) : 0;
        return *this;
    }
    EventArgs& string(const std::string& v)
    {
        add(kString).args[count - 1].text = v.data();
        args[count - 1].length = v.size();
        return *this;
    }
    // Pushed tracked as `type`, nil for null.
    EventArgs& object(CCObject* v, const char* type)
    {
        add(kObject).args[count - 1].object = v;
        args[count - 1].text = type;
        return *this;
    }
    // A table {name = v}.
    EventArgs& nameTable(const char* v) { add(kNameTable).args[count - 1].text = v; return *this; }
    EventArgs& points(const std::vector<float>& v) { add(kPoints).args[count - 1].points = &v; return *this; }
};

namespace {

// A pusher (runs inside the host's protected call): no C++ object with a
// destructor may live in its frame, as a Lua error skips it.
void pushEventArgs(lua_State* L, void* data)
{
    const CCLuaEngine::EventArgs* e = static_cast<const CCLuaEngine::EventArgs*>(data);
    luaL_checkstack(L, e->count + 3, "event values");
    for (int i = 0; i < e->count; ++i) {
        const CCLuaEngine::EventArgs::Arg& a = e->args[i];
        switch (a.kind) {
        case CCLuaEngine::EventArgs::kInt:
            lua_pushinteger(L, static_cast<lua_Integer>(a.number));
            break;
        case CCLuaEngine::EventArgs::kNumber:
            lua_pushnumber(L, a.number);
            break;
        case CCLuaEngine::EventArgs::kString:
            if (a.text) {
                lua_pushlstring(L, a.text, a.length);
            } else {
                lua_pushnil(L);
            }
            break;
        case CCLuaEngine::EventArgs::kObject:
            rawPushObject(L, a.object, a.text);
            break;
        case CCLuaEngine::EventArgs::kNameTable:
            lua_createtable(L, 0, 1);
            lua_pushstring(L, a.text);
            lua_setfield(L, -2, "name");
            break;
        case CCLuaEngine::EventArgs::kPoints: {
            const std::vector<float>& p = *a.points;
            lua_createtable(L, static_cast<int>(p.size()), 0);
            for (size_t k = 0; k < p.size(); ++k) {
                lua_pushnumber(L, p[k]);
                lua_rawseti(L, -2, static_cast<int>(k + 1));
            }
            break;
        }
        }
    }
}

// Converts the value at 1 (a number) to its text in place.
void numberToText(lua_State* L, void*)
{
    lua_tostring(L, 1);
}

} // namespace

int CCLuaEngine::callEvent(int nHandler, EventArgs& args)
{
    if (!nHandler || !m_state) {
        return 0;
    }
    const int base = lua_gettop(m_state);
    if (pushProtectedToTheEnd(pushEventArgs, &args) < 0) {
        return 0;
    }
    return executeFunctionByHandler(nHandler, lua_gettop(m_state) - base);
}

int CCLuaEngine::executeNodeEventByHandler(int nHandler, int nAction)
{
    if (!nHandler) {
        return 0;
    }
    EventArgs args;
    if (nAction == kCCNodeOnEnter) {
        args.nameTable("enter");
    } else if (nAction == kCCNodeOnExit) {
        args.nameTable("exit");
    } else {
        return 0;
    }
    return callEvent(nHandler, args);
}

int CCLuaEngine::executeMenuItemEventByHandler(int nHandler, int nTag)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nTag));
}

int CCLuaEngine::executeNotificationEventByHandler(int nHandler, const char* pszName)
{
    EventArgs args;
    return callEvent(nHandler, args.string(pszName));
}

int CCLuaEngine::executeCallFuncActionEventByHandler(int nHandler, CCObject* pTarget)
{
    if (!nHandler) {
        return 0;
    }
    // The handler may release the target; it lives until the call returns.
    CC_SAFE_RETAIN(pTarget);
    EventArgs args;
    const int ret = callEvent(nHandler, args.object(pTarget, "CCNode"));
    CC_SAFE_RELEASE(pTarget);
    return ret;
}

int CCLuaEngine::executeScheduleByHandler(int nHandler, float dt)
{
    EventArgs args;
    return callEvent(nHandler, args.number(dt));
}

int CCLuaEngine::executeLayerTouchesEventByHandler(int nHandler, int eventType, const std::vector<float>& glPoints)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(eventType).points(glPoints));
}

int CCLuaEngine::executeLayerTouchEventByHandler(int nHandler, int eventType, float x, float y)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(eventType).number(x).number(y));
}

int CCLuaEngine::executeControlEventByHandler(int nHandler, int nEvent)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nEvent));
}

int CCLuaEngine::executeObjectEventByHandler(int nHandler, CCObject* pObject, const char* typeName)
{
    if (!nHandler) {
        return 0;
    }
    CC_SAFE_RETAIN(pObject);
    EventArgs args;
    if (pObject) {
        args.object(pObject, typeName);
    }
    const int ret = callEvent(nHandler, args);
    CC_SAFE_RELEASE(pObject);
    return ret;
}

// The events below read their handler id from an engine class; until that
// class exists in this build they have no handler to call.
int CCLuaEngine::executeNodeEvent(CCNode* pNode, int nAction)
{
    int nHandler = pNode ? pNode->getScriptHandler() : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove or release its own node.
    pNode->retain();
    int ret = executeNodeEventByHandler(nHandler, nAction);
    pNode->release();
    return ret;
}

int CCLuaEngine::executeMenuItemEvent(CCMenuItem* pMenuItem)
{
    const int nHandler = pMenuItem ? pMenuItem->getScriptTapHandler() : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove the item (or its menu) and drop the last
    // reference; the item lives until the call returns.
    pMenuItem->retain();
    const int ret = executeMenuItemEventByHandler(nHandler, pMenuItem->getTag());
    pMenuItem->release();
    return ret;
}

int CCLuaEngine::executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName)
{
    int nHandler = pNotificationCenter ? pNotificationCenter->getScriptHandler() : 0;
    return executeNotificationEventByHandler(nHandler, pszName);
}

int CCLuaEngine::executeCallFuncActionEvent(CCCallFunc* pAction, CCObject* pTarget)
{
    if (!pAction) {
        return 0;
    }
    // The handler may remove the action (and so release it): it lives
    // until the call returns.
    pAction->retain();
    const int ret = executeCallFuncActionEventByHandler(pAction->getScriptHandler(), pTarget);
    pAction->release();
    return ret;
}

int CCLuaEngine::executeSchedule(CCTimer* pTimer, float dt, CCNode* pNode)
{
    CC_UNUSED_PARAM(pNode);
#ifdef ENGINE2D_LUA_HAS_TIMER
    return executeScheduleByHandler(pTimer ? pTimer->getScriptHandler() : 0, dt);
#else
    CC_UNUSED_PARAM(pTimer);
    CC_UNUSED_PARAM(dt);
    return 0;
#endif
}

namespace {

// The handler of the layer's script touch entry; 0 when it has none.
int layerTouchHandler(CCLayer* pLayer)
{
    CCTouchScriptHandlerEntry* pEntry = pLayer ? pLayer->getScriptTouchHandlerEntry() : NULL;
    return pEntry ? pEntry->getHandler() : 0;
}

// A touch's location in GL coordinates, as the director converts it.
CCPoint glLocation(CCTouch* pTouch)
{
    return CCDirector::sharedDirector()->convertToGL(pTouch->getLocationInView());
}

} // namespace

int CCLuaEngine::executeLayerTouchesEvent(CCLayer* pLayer, int eventType, CCSet* pTouches)
{
    int nHandler = layerTouchHandler(pLayer);
    if (!nHandler || !pTouches) {
        return 0;
    }
    std::vector<float> points;
    try {
        points.reserve((size_t)pTouches->count() * 2);
    } catch (const std::bad_alloc&) {
        // The handler is not called: there is no room for its values.
        CCLog("LUA ERROR: not enough memory for a touch event's points");
        return 0;
    }
    for (CCSetIterator it = pTouches->begin(); it != pTouches->end(); ++it) {
        CCPoint p = glLocation((CCTouch*)*it);
        points.push_back(p.x);
        points.push_back(p.y);
    }
    // The handler may remove or release its own layer.
    pLayer->retain();
    int ret = executeLayerTouchesEventByHandler(nHandler, eventType, points);
    pLayer->release();
    return ret;
}

int CCLuaEngine::executeLayerTouchEvent(CCLayer* pLayer, int eventType, CCTouch* pTouch)
{
    int nHandler = layerTouchHandler(pLayer);
    if (!nHandler || !pTouch) {
        return 0;
    }
    CCPoint p = glLocation(pTouch);
    pLayer->retain();
    int ret = executeLayerTouchEventByHandler(nHandler, eventType, p.x, p.y);
    pLayer->release();
    return ret;
}

int CCLuaEngine::executeControlEvent(CCLayer* pControl, int nEvent)
{
    extension::CCControl* control = dynamic_cast<extension::CCControl*>(pControl);
    int nHandler = control ? control->getScriptTapHandler((unsigned int)nEvent) : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove or release its own control.
    control->retain();
    int ret = executeControlEventByHandler(nHandler, nEvent);
    control->release();
    return ret;
}

// Events that carry their handler id.

int CCLuaEngine::executeTableViewEvent(int nHandler, int nValue)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nValue));
}

int CCLuaEngine::executeScrollViewEvent(int nHandler)
{
    EventArgs args;
    return callEvent(nHandler, args);
}

int CCLuaEngine::executeSpriteClickEvent(int nHandler)
{
    EventArgs args;
    return callEvent(nHandler, args);
}

int CCLuaEngine::executeRichLabelClickEvent(int nHandler, CCNode* pLabel, float x, float y, std::string text)
{
    if (!nHandler) {
        return 0;
    }
#ifdef ENGINE2D_LUA_HAS_NODE
    CCObject* pObject = pLabel;
#else
    // Without the node class no label can exist in this build.
    CCAssert(pLabel == NULL, "labels need the node class");
    CCObject* pObject = NULL;
#endif
    CC_SAFE_RETAIN(pObject);
    EventArgs args;
    const int ret = callEvent(nHandler, args.object(pObject, "CCLabelTTF").number(x).number(y).string(text));
    CC_SAFE_RELEASE(pObject);
    return ret;
}

int CCLuaEngine::executeLayerAccelerometerEvent(int nHandler, float x, float y, float z, float timestamp)
{
    EventArgs args;
    return callEvent(nHandler, args.number(x).number(y).number(z).number(timestamp));
}

int CCLuaEngine::executeEditBoxEvent(int nHandler, int nEvent)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nEvent));
}

const char* CCLuaEngine::executePathEvent(int nHandler, const char* pszPath)
{
    if (!nHandler || !m_state) {
        return "";
    }
    lua_State* L = m_state;
    const int base = lua_gettop(L);
    std::string result;
    EventArgs args;
    args.string(pszPath);
    if (pushProtectedToTheEnd(pushEventArgs, &args) >= 0 && executeFunctionByHandlerKeepRet(nHandler, lua_gettop(L) - base)) {
        // A number's text is made in place, which allocates: protected too
        // (on a copy, so that a try a finalizer's error cut short is made
        // again).
        const int answer = lua_gettop(L);
        for (int attempt = 0; lua_type(L, answer) == LUA_TNUMBER && attempt < kProtectedAttempts; ++attempt) {
            lua_pushvalue(L, answer);
            const int pushed = pushProtected(numberToText, NULL, 1);
            if (pushed >= 0) {
                lua_replace(L, answer);
                break;
            }
            if (pushed == kPushFinal) {
                break;
            }
        }
        lua_settop(L, answer);
        // Copied before the Lua string is popped and can be collected.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char* text = lua_tolstring(L, -1, &len);
            try {
                result.assign(text, len);
            } catch (const std::bad_alloc&) {
                // No room for the copy: the answer is "", as for no answer.
                CCLog("LUA ERROR: not enough memory for the path handler's answer");
            }
        }
    }
    lua_settop(L, base);
    m_strPathResult.swap(result);
    return m_strPathResult.c_str();
}

int CCLuaEngine::executeImageAsyncCallBackEvent(int nHandler, CCTexture2D* pTexture)
{
#ifdef ENGINE2D_LUA_HAS_TEXTURE
    CCObject* pObject = pTexture;
#else
    // Without the texture class no texture can exist in this build.
    CCAssert(pTexture == NULL, "textures need the texture class");
    CCObject* pObject = NULL;
#endif
    return executeObjectEventByHandler(nHandler, pObject, "CCTexture2D");
}

int CCLuaEngine::executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nTaskType).integer(nResult));
}

int CCLuaEngine::executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c, const char* d)
{
    EventArgs args;
    return callEvent(nHandler, args.string(a).string(b).string(c).string(d));
}

int CCLuaEngine::executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c)
{
    EventArgs args;
    return callEvent(nHandler, args.string(a).string(b).string(c));
}

NS_CC_END
