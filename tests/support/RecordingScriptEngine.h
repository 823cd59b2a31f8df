#ifndef TARVEX_TEST_RECORDING_SCRIPT_ENGINE_H
#define TARVEX_TEST_RECORDING_SCRIPT_ENGINE_H

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CCScriptSupport.h"

// One call into the script engine: the operation's name and its arguments,
// sorted by kind, each list in argument order. Integer arguments (handler
// ids, events, actions, lengths) go to ints, floats to floats, text to
// strings, engine objects and other pointers to objects.
struct ScriptCall
{
    std::string op;
    std::vector<long long> ints;
    std::vector<double> floats;
    std::vector<std::string> strings;
    std::vector<const void*> objects;

    // "op(ints...; floats...; \"strings\"...; objects...)", for messages.
    std::string toString() const;
};

std::ostream& operator<<(std::ostream& os, const ScriptCall& call);

// A script engine of script type Lua (by default) that records every call.
// Results: every int operation answers 0 unless told otherwise with
// setResult(op, n); executePathEvent answers NULL unless a path result or a
// path mapper is set. A hook, when set, runs after each call is recorded, so
// a test can act as a script handler would (remove an observer, release a
// node) in the middle of the engine's event.
class RecordingScriptEngine : public engine2d::CCScriptEngineProtocol
{
public:
    RecordingScriptEngine();
    ~RecordingScriptEngine() override;

    // --- what a test reads
    const std::vector<ScriptCall>& calls() const { return m_calls; }
    // The calls of one operation, in order.
    std::vector<ScriptCall> callsOf(const std::string& op) const;
    size_t count(const std::string& op) const;
    // The last call (of one operation); fails the test when there is none.
    const ScriptCall& last() const;
    const ScriptCall& last(const std::string& op) const;
    // The names of all calls in order, for checking sequences at a glance.
    std::vector<std::string> ops() const;
    void clear() { m_calls.clear(); }

    // --- what a test sets
    void setScriptType(engine2d::ccScriptType type) { m_type = type; }
    void setResult(const std::string& op, int result) { m_results[op] = result; }
    void setPathResult(const std::string& path);
    // Answers every path event through fn (the returned text is kept by the engine).
    void setPathMapper(std::function<std::string(int handler, const std::string& path)> fn);
    void clearPathResult();
    void setHook(std::function<void(const ScriptCall&)> hook) { m_hook = std::move(hook); }
    // *flag becomes true when the engine is deleted (the manager deletes the
    // engine it replaces).
    void setDestroyedFlag(bool* flag) { m_pDestroyed = flag; }

    // --- the engine interface
    int getScriptType() override;
    void removeScriptObjectByCCObject(engine2d::CCObject* pObj) override;
    void removeScriptHandler(int nHandler) override;
    int executeString(const char* codes) override;
    int executeChunk(const char* codes, unsigned long length, char* chunkName) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    int executeNodeEvent(engine2d::CCNode* pNode, int nAction) override;
    int executeMenuItemEvent(engine2d::CCMenuItem* pMenuItem) override;
    int executeNotificationEvent(engine2d::CCNotificationCenter* pNotificationCenter,
                                 const char* pszName) override;
    int executeCallFuncActionEvent(engine2d::CCCallFunc* pAction, engine2d::CCObject* pTarget) override;
    int executeSchedule(engine2d::CCTimer* pTimer, float dt, engine2d::CCNode* pNode) override;
    int executeLayerTouchesEvent(engine2d::CCLayer* pLayer, int eventType,
                                 engine2d::CCSet* pTouches) override;
    int executeLayerTouchEvent(engine2d::CCLayer* pLayer, int eventType,
                               engine2d::CCTouch* pTouch) override;
    int executeControlEvent(engine2d::CCLayer* pControl, int nEvent) override;
    int executeTableViewEvent(int nHandler, int nValue) override;
    int executeScrollViewEvent(int nHandler) override;
    int executeSpriteClickEvent(int nHandler) override;
    int executeRichLabelClickEvent(int nHandler, engine2d::CCNode* pLabel, float x, float y,
                                   std::string text) override;
    int executeLayerAccelerometerEvent(int nHandler, float x, float y, float z,
                                       float timestamp) override;
    int executeEditBoxEvent(int nHandler, int nEvent) override;
    const char* executePathEvent(int nHandler, const char* pszPath) override;
    int executeImageAsyncCallBackEvent(int nHandler, engine2d::CCTexture2D* pTexture) override;
    int executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult) override;
    int executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c,
                                const char* d) override;
    int executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c) override;
    void addSearchPath(const char* pszPath) override;

private:
    // Records the call, runs the hook, and answers the operation's result.
    int record(ScriptCall call);

    engine2d::ccScriptType m_type;
    std::vector<ScriptCall> m_calls;
    std::map<std::string, int> m_results;
    bool m_hasPathResult;
    std::string m_pathResult;
    std::function<std::string(int, const std::string&)> m_pathMapper;
    std::function<void(const ScriptCall&)> m_hook;
    bool* m_pDestroyed;
};

// Installs a fresh RecordingScriptEngine as the script engine for its
// lifetime, and uninstalls (deletes) it at the end unless another engine was
// installed meanwhile.
class ScopedScriptEngine
{
public:
    ScopedScriptEngine();
    ~ScopedScriptEngine();
    ScopedScriptEngine(const ScopedScriptEngine&) = delete;
    ScopedScriptEngine& operator=(const ScopedScriptEngine&) = delete;

    RecordingScriptEngine* get() const { return m_engine; }
    RecordingScriptEngine* operator->() const { return m_engine; }
    RecordingScriptEngine& operator*() const { return *m_engine; }

private:
    RecordingScriptEngine* m_engine;
};

#endif
