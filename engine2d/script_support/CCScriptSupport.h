#ifndef ENGINE2D_SCRIPT_SUPPORT_H
#define ENGINE2D_SCRIPT_SUPPORT_H

// The interface through which engine and game code call into scripts, and the
// manager that holds the one installed script engine.

#include <string>

#include "CCObject.h"

NS_CC_BEGIN

class CCObject;
class CCNode;
class CCMenuItem;
class CCNotificationCenter;
class CCCallFunc;
class CCTimer;
class CCLayer;
class CCSet;
class CCTouch;
class CCTexture2D;

enum ccScriptType {
    kScriptTypeNone = 0,
    kScriptTypeLua,
    kScriptTypeJavascript
};

// Node events handed to executeNodeEvent.
enum {
    kCCNodeOnEnter = 0,
    kCCNodeOnExit,
    kCCNodeOnEnterTransitionDidFinish,
    kCCNodeOnExitTransitionDidStart,
    kCCNodeOnCleanup
};

// Touch phases handed to the layer touch events.
enum {
    CCTOUCHBEGAN = 0,
    CCTOUCHMOVED,
    CCTOUCHENDED,
    CCTOUCHCANCELLED,
    ccTouchMax
};

// Every operation has a neutral default so that an engine implementing only a
// few events (a test double, say) stays small; the Lua host implements all.
class CC_DLL CCScriptEngineProtocol
{
public:
    virtual ~CCScriptEngineProtocol() {}

    // 0 none, 1 Lua, 2 JavaScript (the ccScriptType values).
    virtual int getScriptType() { return kScriptTypeNone; }
    virtual void removeScriptObjectByCCObject(CCObject* pObj) { CC_UNUSED_PARAM(pObj); }
    virtual void removeScriptHandler(int nHandler) { CC_UNUSED_PARAM(nHandler); }
    // A new handler id for the same script function, which its holder
    // removes on its own (0 when there is none).
    virtual int copyScriptHandler(int nHandler) { CC_UNUSED_PARAM(nHandler); return 0; }

    // 0 on success, 1 on failure.
    virtual int executeString(const char* codes) { CC_UNUSED_PARAM(codes); return 1; }
    virtual int executeChunk(const char* codes, unsigned long length, char* chunkName)
    { CC_UNUSED_PARAM(codes); CC_UNUSED_PARAM(length); CC_UNUSED_PARAM(chunkName); return 1; }
    virtual int executeScriptFile(const char* filename) { CC_UNUSED_PARAM(filename); return 1; }
    virtual int executeGlobalFunction(const char* functionName) { CC_UNUSED_PARAM(functionName); return 0; }

    virtual int executeNodeEvent(CCNode* pNode, int nAction)
    { CC_UNUSED_PARAM(pNode); CC_UNUSED_PARAM(nAction); return 0; }
    virtual int executeMenuItemEvent(CCMenuItem* pMenuItem) { CC_UNUSED_PARAM(pMenuItem); return 0; }
    virtual int executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName)
    { CC_UNUSED_PARAM(pNotificationCenter); CC_UNUSED_PARAM(pszName); return 0; }
    virtual int executeCallFuncActionEvent(CCCallFunc* pAction, CCObject* pTarget = NULL)
    { CC_UNUSED_PARAM(pAction); CC_UNUSED_PARAM(pTarget); return 0; }
    virtual int executeSchedule(CCTimer* pTimer, float dt, CCNode* pNode = NULL)
    { CC_UNUSED_PARAM(pTimer); CC_UNUSED_PARAM(dt); CC_UNUSED_PARAM(pNode); return 0; }
    virtual int executeLayerTouchesEvent(CCLayer* pLayer, int eventType, CCSet* pTouches)
    { CC_UNUSED_PARAM(pLayer); CC_UNUSED_PARAM(eventType); CC_UNUSED_PARAM(pTouches); return 0; }
    virtual int executeLayerTouchEvent(CCLayer* pLayer, int eventType, CCTouch* pTouch)
    { CC_UNUSED_PARAM(pLayer); CC_UNUSED_PARAM(eventType); CC_UNUSED_PARAM(pTouch); return 0; }
    virtual int executeControlEvent(CCLayer* pControl, int nEvent)
    { CC_UNUSED_PARAM(pControl); CC_UNUSED_PARAM(nEvent); return 0; }
    virtual int executeTableViewEvent(int nHandler, int nValue)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(nValue); return 0; }
    virtual int executeScrollViewEvent(int nHandler) { CC_UNUSED_PARAM(nHandler); return 0; }
    virtual int executeSpriteClickEvent(int nHandler) { CC_UNUSED_PARAM(nHandler); return 0; }
    virtual int executeRichLabelClickEvent(int nHandler, CCNode* pLabel, float x, float y, std::string text)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(pLabel); CC_UNUSED_PARAM(x); CC_UNUSED_PARAM(y); CC_UNUSED_PARAM(text); return 0; }
    virtual int executeLayerAccelerometerEvent(int nHandler, float x, float y, float z, float timestamp)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(x); CC_UNUSED_PARAM(y); CC_UNUSED_PARAM(z); CC_UNUSED_PARAM(timestamp); return 0; }
    virtual int executeEditBoxEvent(int nHandler, int nEvent)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(nEvent); return 0; }
    // Maps a path through the scripts' path handler; NULL when there is no answer.
    virtual const char* executePathEvent(int nHandler, const char* pszPath)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(pszPath); return NULL; }
    virtual int executeImageAsyncCallBackEvent(int nHandler, CCTexture2D* pTexture)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(pTexture); return 0; }
    virtual int executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(nTaskType); CC_UNUSED_PARAM(nResult); return 0; }
    virtual int executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c, const char* d)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(a); CC_UNUSED_PARAM(b); CC_UNUSED_PARAM(c); CC_UNUSED_PARAM(d); return 0; }
    virtual int executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c)
    { CC_UNUSED_PARAM(nHandler); CC_UNUSED_PARAM(a); CC_UNUSED_PARAM(b); CC_UNUSED_PARAM(c); return 0; }
    virtual void addSearchPath(const char* pszPath) { CC_UNUSED_PARAM(pszPath); }
};

// A script handler kept by the engine on behalf of some owner. The entry owns
// the handler id: destroying the entry releases it through the installed
// script engine.
class CC_DLL CCScriptHandlerEntry : public CCObject
{
public:
    static CCScriptHandlerEntry* create(int nHandler);
    ~CCScriptHandlerEntry();

    int getHandler() const { return m_nHandler; }
    int getEntryId() const { return m_nEntryId; }

protected:
    explicit CCScriptHandlerEntry(int nHandler);

    int m_nHandler;
    // From a process-wide counter shared by every kind of entry; the first is 1.
    int m_nEntryId;
};

// A script function that the scheduler calls through a timer. The timer is
// retained by the entry and released before the handler id. create, init and
// the destructor live with the scheduler, which owns CCTimer.
class CC_DLL CCSchedulerScriptHandlerEntry : public CCScriptHandlerEntry
{
public:
    // An autoreleased entry whose timer calls nHandler every fInterval seconds.
    static CCSchedulerScriptHandlerEntry* create(int nHandler, float fInterval, bool bPaused);
    ~CCSchedulerScriptHandlerEntry();

    CCTimer* getTimer() const { return m_pTimer; }
    bool isPaused() const { return m_bPaused; }
    void markedForDeletion() { m_bMarkedForDeletion = true; }
    bool isMarkedForDeletion() const { return m_bMarkedForDeletion; }

protected:
    explicit CCSchedulerScriptHandlerEntry(int nHandler)
        : CCScriptHandlerEntry(nHandler)
        , m_pTimer(NULL)
        , m_bPaused(false)
        , m_bMarkedForDeletion(false)
    {
    }

    bool init(float fInterval, bool bPaused);

    CCTimer* m_pTimer;
    bool m_bPaused;
    bool m_bMarkedForDeletion;
};

// A layer's script touch handler with its registration settings.
class CC_DLL CCTouchScriptHandlerEntry : public CCScriptHandlerEntry
{
public:
    static CCTouchScriptHandlerEntry* create(int nHandler, bool bIsMultiTouches, int nPriority,
                                             bool bSwallowsTouches);
    ~CCTouchScriptHandlerEntry();

    bool isMultiTouches() const { return m_bIsMultiTouches; }
    int getPriority() const { return m_nPriority; }
    bool getSwallowsTouches() const { return m_bSwallowsTouches; }

private:
    explicit CCTouchScriptHandlerEntry(int nHandler);
    bool init(bool bIsMultiTouches, int nPriority, bool bSwallowsTouches);

    bool m_bIsMultiTouches;
    int m_nPriority;
    bool m_bSwallowsTouches;
};

// Holds the one installed script engine.
class CC_DLL CCScriptEngineManager
{
public:
    ~CCScriptEngineManager();

    CCScriptEngineProtocol* getScriptEngine() { return m_pScriptEngine; }
    // The engine objects tell of their end: the installed one, else the one
    // removeScriptEngine is deleting (its interpreter's finalizers may let
    // objects go while it closes, and their handles must still be emptied).
    CCScriptEngineProtocol* getEngineForObjects() { return m_pScriptEngine ? m_pScriptEngine : m_pClosingEngine; }
    // Deletes the engine installed before (unless it is the same one), then
    // installs pScriptEngine (which may be NULL).
    void setScriptEngine(CCScriptEngineProtocol* pScriptEngine);
    void removeScriptEngine();

    static CCScriptEngineManager* sharedManager();
    static void purgeSharedManager();

private:
    CCScriptEngineManager() : m_pScriptEngine(NULL), m_pClosingEngine(NULL) {}
    CCScriptEngineProtocol* m_pScriptEngine;
    CCScriptEngineProtocol* m_pClosingEngine;
};

NS_CC_END

#endif
