/*
 * Stands in for a script engine by turning each engine call into a ScriptCall and passing it to
 * record(), which stores it, runs the hook and looks up the preset result. Path events take their
 * answer from a fixed path or a mapper instead. The query methods read the stored calls back.
 * ScopedScriptEngine installs such an engine in the shared manager and takes it out again at the
 * end.
 */
#include "RecordingScriptEngine.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace engine2d;

namespace {

// Constructing a std::string from null is undefined, so null is recorded as "(null)"; a real
// argument with that text looks the same.
std::string text(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

} // namespace

// A "; " opens each non-empty group after the ints, even when there are no ints: executeString on
// x prints as executeString(; "x"), and an event with ints 7, 2 and no other arguments ends in (7,
// 2).
std::string ScriptCall::toString() const
{
    std::ostringstream os;
    os << op << "(";
    const char* sep = "";
    for (long long n : ints) { os << sep << n; sep = ", "; }
    if (!floats.empty()) { os << "; "; sep = ""; }
    for (double f : floats) { os << sep << f; sep = ", "; }
    if (!strings.empty()) { os << "; "; sep = ""; }
    for (const std::string& s : strings) { os << sep << '"' << s << '"'; sep = ", "; }
    if (!objects.empty()) { os << "; "; sep = ""; }
    for (const void* p : objects) { os << sep << p; sep = ", "; }
    os << ")";
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const ScriptCall& call)
{
    return os << call.toString();
}

RecordingScriptEngine::RecordingScriptEngine()
    : m_type(kScriptTypeLua)
    , m_hasPathResult(false)
    , m_pDestroyed(nullptr)
{
}

RecordingScriptEngine::~RecordingScriptEngine()
{
    // The flag is written during destruction, so the bool must outlive the engine.
    if (m_pDestroyed) {
        *m_pDestroyed = true;
    }
}

std::vector<ScriptCall> RecordingScriptEngine::callsOf(const std::string& op) const
{
    std::vector<ScriptCall> out;
    for (const ScriptCall& c : m_calls) {
        if (c.op == op) {
            out.push_back(c);
        }
    }
    return out;
}

size_t RecordingScriptEngine::count(const std::string& op) const
{
    size_t n = 0;
    for (const ScriptCall& c : m_calls) {
        n += (c.op == op);
    }
    return n;
}

// The reference points into m_calls and holds until the next recorded call or clear(); copy the
// call to keep it longer.
const ScriptCall& RecordingScriptEngine::last() const
{
    // ADD_FAILURE lets the test run on, so there must be a valid object to return; the static one
    // outlives the call.
    static const ScriptCall none;
    if (m_calls.empty()) {
        ADD_FAILURE() << "the script engine was never called";
        return none;
    }
    return m_calls.back();
}

const ScriptCall& RecordingScriptEngine::last(const std::string& op) const
{
    static const ScriptCall none;
    // Searches from the newest call back, so the first match is the latest one.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->op == op) {
            return *it;
        }
    }
    ADD_FAILURE() << "the script engine never had a call of " << op;
    return none;
}

std::vector<std::string> RecordingScriptEngine::ops() const
{
    std::vector<std::string> out;
    for (const ScriptCall& c : m_calls) {
        out.push_back(c.op);
    }
    return out;
}

// A fixed path and a mapper exclude each other: whichever was set last wins.
void RecordingScriptEngine::setPathResult(const std::string& path)
{
    m_hasPathResult = true;
    m_pathResult = path;
    m_pathMapper = nullptr;
}

// Clears the fixed-path flag, so after clearPathResult() the answer is null again and not an older
// fixed path.
void RecordingScriptEngine::setPathMapper(std::function<std::string(int, const std::string&)> fn)
{
    m_pathMapper = std::move(fn);
    m_hasPathResult = false;
}

void RecordingScriptEngine::clearPathResult()
{
    m_hasPathResult = false;
    m_pathMapper = nullptr;
}

// The order matters: the call is stored before the hook runs, so the hook already sees it in
// calls(), and the result is looked up after the hook, so a setResult() made there applies to this
// same call. A hook that calls the engine enters record() again and is itself run again.
int RecordingScriptEngine::record(ScriptCall call)
{
    m_calls.push_back(call);
    if (m_hook) {
        // The hook may record further calls; pass a copy, not a reference
        // into the vector it may grow.
        m_hook(call);
    }
    // find() leaves m_results unchanged for an operation with no preset result, where operator[]
    // would add an entry.
    auto it = m_results.find(call.op);
    return it == m_results.end() ? 0 : it->second;
}

int RecordingScriptEngine::getScriptType()
{
    return m_type;
}

void RecordingScriptEngine::removeScriptObjectByCCObject(CCObject* pObj)
{
    // The braces fill ScriptCall by position: op, ints, floats, strings, objects. Empty braces
    // keep the later groups in their places.
    record({"removeScriptObjectByCCObject", {}, {}, {}, {pObj}});
}

void RecordingScriptEngine::removeScriptHandler(int nHandler)
{
    record({"removeScriptHandler", {nHandler}, {}, {}, {}});
}

int RecordingScriptEngine::executeString(const char* codes)
{
    return record({"executeString", {}, {}, {text(codes)}, {}});
}

int RecordingScriptEngine::executeChunk(const char* codes, unsigned long length, char* chunkName)
{
    // Built from the given length, so a chunk may contain zero bytes or lack a terminator. A null
    // chunk is recorded as "(null)", next to the length that was passed.
    std::string code = codes ? std::string(codes, length) : text(codes);
    return record({"executeChunk", {(long long)length}, {}, {code, text(chunkName)}, {}});
}

int RecordingScriptEngine::executeScriptFile(const char* filename)
{
    return record({"executeScriptFile", {}, {}, {text(filename)}, {}});
}

int RecordingScriptEngine::executeGlobalFunction(const char* functionName)
{
    return record({"executeGlobalFunction", {}, {}, {text(functionName)}, {}});
}

int RecordingScriptEngine::executeNodeEvent(CCNode* pNode, int nAction)
{
    // Objects are kept as bare addresses and not retained, so a recorded pointer may outlive its
    // object; compare it, but don't follow it unless the object is known to be alive.
    return record({"executeNodeEvent", {nAction}, {}, {}, {pNode}});
}

int RecordingScriptEngine::executeMenuItemEvent(CCMenuItem* pMenuItem)
{
    return record({"executeMenuItemEvent", {}, {}, {}, {pMenuItem}});
}

int RecordingScriptEngine::executeNotificationEvent(CCNotificationCenter* pNotificationCenter,
                                                    const char* pszName)
{
    return record({"executeNotificationEvent", {}, {}, {text(pszName)}, {pNotificationCenter}});
}

int RecordingScriptEngine::executeCallFuncActionEvent(CCCallFunc* pAction, CCObject* pTarget)
{
    return record({"executeCallFuncActionEvent", {}, {}, {}, {pAction, pTarget}});
}

int RecordingScriptEngine::executeSchedule(CCTimer* pTimer, float dt, CCNode* pNode)
{
    // dt widens from float to double: 0.5f stays exact, but 0.1f is recorded as about 0.1000000015
    // and does not equal the double 0.1. Compare with a float value.
    return record({"executeSchedule", {}, {dt}, {}, {pTimer, pNode}});
}

int RecordingScriptEngine::executeLayerTouchesEvent(CCLayer* pLayer, int eventType, CCSet* pTouches)
{
    // Records the address of the set, not the touches in it; a test that needs those must read
    // them in the hook, while the event is running.
    return record({"executeLayerTouchesEvent", {eventType}, {}, {}, {pLayer, pTouches}});
}

int RecordingScriptEngine::executeLayerTouchEvent(CCLayer* pLayer, int eventType, CCTouch* pTouch)
{
    return record({"executeLayerTouchEvent", {eventType}, {}, {}, {pLayer, pTouch}});
}

int RecordingScriptEngine::executeControlEvent(CCLayer* pControl, int nEvent)
{
    return record({"executeControlEvent", {nEvent}, {}, {}, {pControl}});
}

int RecordingScriptEngine::executeTableViewEvent(int nHandler, int nValue)
{
    return record({"executeTableViewEvent", {nHandler, nValue}, {}, {}, {}});
}

int RecordingScriptEngine::executeScrollViewEvent(int nHandler)
{
    return record({"executeScrollViewEvent", {nHandler}, {}, {}, {}});
}

int RecordingScriptEngine::executeSpriteClickEvent(int nHandler)
{
    return record({"executeSpriteClickEvent", {nHandler}, {}, {}, {}});
}

int RecordingScriptEngine::executeRichLabelClickEvent(int nHandler, CCNode* pLabel, float x, float y,
                                                      std::string text)
{
    // Here text is the string parameter, which hides the helper function of that name, so it is
    // stored as it is.
    return record({"executeRichLabelClickEvent", {nHandler}, {x, y}, {text}, {pLabel}});
}

int RecordingScriptEngine::executeLayerAccelerometerEvent(int nHandler, float x, float y, float z,
                                                          float timestamp)
{
    return record({"executeLayerAccelerometerEvent", {nHandler}, {x, y, z, timestamp}, {}, {}});
}

int RecordingScriptEngine::executeEditBoxEvent(int nHandler, int nEvent)
{
    return record({"executeEditBoxEvent", {nHandler, nEvent}, {}, {}, {}});
}

const char* RecordingScriptEngine::executePathEvent(int nHandler, const char* pszPath)
{
    // The int that record() returns is dropped, so setResult() has no effect on this operation.
    // The hook runs inside record(), so a path result or mapper it sets already answers this
    // event.
    record({"executePathEvent", {nHandler}, {}, {text(pszPath)}, {}});
    if (m_pathMapper) {
        // Kept in the member so the returned pointer outlives this call; the next mapped event or
        // setPathResult() overwrites it. A null path reaches the mapper as "".
        m_pathResult = m_pathMapper(nHandler, pszPath ? pszPath : "");
        return m_pathResult.c_str();
    }
    // The flag tells an empty fixed path, returned as "", from no path at all, returned as null.
    return m_hasPathResult ? m_pathResult.c_str() : nullptr;
}

int RecordingScriptEngine::executeImageAsyncCallBackEvent(int nHandler, CCTexture2D* pTexture)
{
    return record({"executeImageAsyncCallBackEvent", {nHandler}, {}, {}, {pTexture}});
}

int RecordingScriptEngine::executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult)
{
    return record({"executeDownFileCallBackEvent", {nHandler, nTaskType, nResult}, {}, {}, {}});
}

int RecordingScriptEngine::executeTarvexLoginEvent(int nHandler, const char* a, const char* b,
                                                   const char* c, const char* d)
{
    return record({"executeTarvexLoginEvent", {nHandler}, {}, {text(a), text(b), text(c), text(d)}, {}});
}

int RecordingScriptEngine::executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c)
{
    return record({"executeSDKPayEvent", {nHandler}, {}, {text(a), text(b), text(c)}, {}});
}

void RecordingScriptEngine::addSearchPath(const char* pszPath)
{
    // The path is just recorded; it does not change what executePathEvent answers.
    record({"addSearchPath", {}, {}, {text(pszPath)}, {}});
}

ScopedScriptEngine::ScopedScriptEngine()
    : m_engine(new RecordingScriptEngine())
{
    // The manager owns the engine from here on and deletes it when it is replaced; m_engine is a
    // borrowed pointer.
    CCScriptEngineManager::sharedManager()->setScriptEngine(m_engine);
}

ScopedScriptEngine::~ScopedScriptEngine()
{
    CCScriptEngineManager* pManager = CCScriptEngineManager::sharedManager();
    // If another engine was installed meanwhile, the manager has already deleted this one, so
    // m_engine is compared but not followed. Setting NULL in that case would remove the other
    // engine.
    if (pManager->getScriptEngine() == m_engine) {
        pManager->setScriptEngine(NULL);
    }
}
