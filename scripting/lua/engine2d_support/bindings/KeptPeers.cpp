#include "KeptPeers.h"

#include <cstring>
#include <utility>
#include <vector>

#include "CCLuaEngine.h"
#include "CCNode.h"
#include "CCPointerTable.h"
#include "CCScriptSupport.h"
#include "CCStructuralHold.h"
#include "LuaBindingSupport.h"
#include "MemberLookup.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

// A handle made by tolua++ or the bindings: a full userdata holding an
// address, whose metatable is a registered type (the registry maps it back
// to its name). Other userdata (files, the host's own) are no handles.
bool isHandle(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return false;
    }
    if (!lua_getmetatable(L, idx)) {
        return false;
    }
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

void* addressOf(lua_State* L, int idx)
{
    return *static_cast<void**>(lua_touserdata(L, idx));
}

namespace {

// The address a userdata the size of a handle or larger holds; null for
// other values and for a handle whose object is gone.
void* boxAddress(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return nullptr;
    }
    return addressOf(L, idx);
}

// Registry names of the peered handles by object address (light userdata):
// every such handle, held weakly, and those kept (held strongly).
const char* const kPeeredKept = "toluafix_peered_handles";
const char* const kPeeredAll = "toluafix_peered_weak";

// Depth of the host's removals of destroyed objects under way.
int s_removals = 0;
// Depth of checks under way.
int s_checking = 0;

// Registry keys: a check is due (one could not run when it was); a sentinel
// is armed; the sentinel's metatable.
char s_dueKey;
char s_armedKey;
char s_sentinelMtKey;

// The cached decision for a watched object: the objects that have or had a
// peered handle, and the holders their decisions were read from.
struct Watch
{
    uint64_t id = 0;          // the object's id: an entry is its object's only while it lives
    void* ptr = nullptr;      // the address its handles hold, once peered
    bool peered = false;
    bool held = false;
    bool decided = false;     // held is a decision made (else not decided yet)
};

// The watches belong to one interpreter at a time (the host's); objects
// report their ends, which removes their entries. (A table in one array: an
// entry made beside each new object would spread the objects in memory.)
// Pointers to entries last until the next entry is made or removed.
struct Watches
{
    const void* registry = nullptr;
    CCPointerTable<Watch> byObject;
};

Watches& watches()
{
    static Watches* w = new Watches();
    return *w;
}

void watchEnded(CCObject* object)
{
    watches().byObject.erase(object);
}

// Makes the watches those of L: another interpreter's are dropped.
void adopt(lua_State* L)
{
    Watches& w = watches();
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (w.registry == registry) {
        return;
    }
    CCObjectWatch::setEndHook(&watchEnded);
    w.byObject.forEach([](const void* object, Watch&) {
        CCObjectWatch::watch(static_cast<CCObject*>(const_cast<void*>(object)), false);
    });
    w.byObject.clear();
    std::vector<std::pair<CCObject*, uint64_t>> stale;
    CCObjectWatch::takeChanged(stale);
    w.registry = registry;
}

Watch* findWatch(CCObject* object)
{
    return watches().byObject.find(object);
}

// The entry of an object, made (and the object watched) when missing; its
// decision is still to be made then.
Watch* watchFor(CCObject* object, bool* made = nullptr)
{
    const std::pair<Watch*, bool> result = watches().byObject.insert(object);
    if (result.second) {
        result.first->id = object->m_uID;
        CCObjectWatch::watch(object, true);
    }
    if (made) {
        *made = result.second;
    }
    return result.first;
}

bool registryFlag(lua_State* L, const char* key)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool set = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return set;
}

void setRegistryFlag(lua_State* L, const char* key, bool set)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    if (set) {
        lua_pushboolean(L, 1);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the address is entered in tolua++'s collector table: the handle
// of that address owns its object.
bool collectedAddress(lua_State* L, void* ptr)
{
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
}

// The references of an object that are neither structural nor its
// script-owned handle's: any makes it the game's.
bool heldDirectly(lua_State* L, CCObject* object, void* ptr, CCNode** parent)
{
    CCNode* node = dynamic_cast<CCNode*>(object);
    *parent = node ? node->getParent() : nullptr;
    unsigned int accounted = ccNamedHoldCount(object) + (*parent ? 1u : 0u);
    if (collectedAddress(L, ptr ? ptr : dynamic_cast<void*>(object))) {
        ++accounted;
    }
    return object->retainCount() > accounted;
}

// The objects whose decision is being made, innermost last (a cycle of holds
// counts as no hold). Most chains are short: no allocation for them.
class DecidingPath
{
public:
    bool contains(const CCObject* object) const
    {
        for (size_t i = 0; i < m_count; ++i) {
            if (at(i) == object) {
                return true;
            }
        }
        return false;
    }
    void push(CCObject* object)
    {
        if (m_count < kInline) {
            m_inline[m_count] = object;
        } else {
            m_more.push_back(object);
        }
        ++m_count;
    }
    void pop()
    {
        --m_count;
        if (m_count >= kInline) {
            m_more.pop_back();
        }
    }

private:
    static const size_t kInline = 32;
    CCObject* at(size_t i) const { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
    CCObject* m_inline[kInline];
    std::vector<CCObject*> m_more;
    size_t m_count = 0;
};

bool heldFromScratch(lua_State* L, CCObject* object, void* ptr, DecidingPath& path, bool watch);

// Whether the game holds an object through one of its holders.
bool heldThrough(lua_State* L, CCObject* holder, DecidingPath& path, bool watch)
{
    if (watch) {
        bool made = false;
        watchFor(holder, &made);
        if (made) {
            CCObjectWatch::changed(holder);
        }
    }
    return heldFromScratch(L, holder, nullptr, path, watch);
}

struct NamedHolders
{
    lua_State* L;
    DecidingPath* path;
    CCNode* parent;
    bool watch;
    bool held;
};

void readNamedHolder(void* ctx, CCObject* holder, unsigned int)
{
    NamedHolders* h = static_cast<NamedHolders*>(ctx);
    // The parent was read already (a batch node is both).
    if (!h->held && holder != h->parent) {
        h->held = heldThrough(h->L, holder, *h->path, h->watch);
    }
}

// Whether the game holds an object, from its references and those of its
// holders (its parent, then its named holders), up to one held directly.
// `watch`: the holders it reads are watched from now on (a new one is
// decided on its own by the check under way).
bool heldFromScratch(lua_State* L, CCObject* object, void* ptr, DecidingPath& path, bool watch)
{
    CCNode* parent = nullptr;
    if (heldDirectly(L, object, ptr, &parent)) {
        return true;
    }
    if (path.contains(object)) {
        return false;
    }
    path.push(object);
    NamedHolders holders = {L, &path, parent, watch, false};
    if (parent) {
        holders.held = heldThrough(L, parent, path, watch);
    }
    if (!holders.held) {
        ccForEachNamedHolder(object, &readNamedHolder, &holders);
    }
    path.pop();
    return holders.held;
}

// Sets kept[ptr] to the handle in all[ptr] (keep) or to nil; false when the
// handle is gone.
bool applyKeep(lua_State* L, void* ptr, bool keep)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, kPeeredKept);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_pushlightuserdata(L, ptr);
    bool present = true;
    if (keep) {
        lua_pushstring(L, kPeeredAll);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, ptr);
            lua_rawget(L, -2);
            lua_replace(L, -2);
        }
        present = lua_type(L, -1) == LUA_TUSERDATA && addressOf(L, -1) == ptr;
        if (!present) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    lua_settop(L, top);
    return present;
}

void queueIfWatched(void*, CCObject* object)
{
    CCObjectWatch::changed(object);
}

// Has the objects an object holds decided again (those that are watched).
void spread(CCObject* object)
{
    if (CCNode* node = dynamic_cast<CCNode*>(object)) {
        if (CCArray* children = node->getChildren()) {
            for (unsigned int i = 0; i < children->count(); ++i) {
                CCObjectWatch::changed(children->objectAtIndex(i));
            }
        }
    }
    ccForEachNamedHeld(object, &queueIfWatched, nullptr);
}

// Decides again for a watched object that changed, and keeps or lets go its
// handle. The objects it holds are decided again when its decision changed
// (or was made for the first time).
void process(lua_State* L, CCObject* object)
{
    CCObjectWatch::unqueue(object);
    Watch* w = findWatch(object);
    DecidingPath path;
    const bool now = heldFromScratch(L, object, w->ptr, path, true);
    // Deciding may have watched new holders.
    w = findWatch(object);
    const bool spreads = !w->decided || w->held != now;
    w->held = now;
    w->decided = true;
    if (w->peered && !applyKeep(L, w->ptr, now)) {
        if ((w = findWatch(object)) != nullptr) {
            w->peered = false;
        }
    }
    if (spreads) {
        spread(object);
    }
}

// Only the host's objects are watched. The records of L are current only when the engine's script engine is the
// host of L (it removes the records of destroyed objects) and no removal is
// under way (the object being destroyed, or its parent, may be half gone).
bool isHost(lua_State* L)
{
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (!engine || engine->getScriptType() != kScriptTypeLua) {
        return false;
    }
    lua_State* host = static_cast<CCLuaEngine*>(engine)->getLuaState();
    return host && lua_topointer(host, LUA_REGISTRYINDEX) == lua_topointer(L, LUA_REGISTRYINDEX);
}

bool recordsCurrent(lua_State* L)
{
    return s_removals == 0 && isHost(L);
}

void arm(lua_State* L);

// __gc of the sentinel: a collection cycle has ended.
int sentinelGc(lua_State* L)
{
    setRegistryFlag(L, &s_armedKey, false);
    checkKeptHandles(L);
    arm(L);
    return 0;
}

// A userdata that nothing refers to: the end of the collection cycle that
// finds it calls its __gc, which checks the peered handles and arms the next.
void arm(lua_State* L)
{
    if (registryFlag(L, &s_armedKey)) {
        return;
    }
    lua_newuserdata(L, 1);
    lua_pushlightuserdata(L, &s_sentinelMtKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "__gc");
        lua_pushcfunction(L, sentinelGc);
        lua_rawset(L, -3);
        lua_pushlightuserdata(L, &s_sentinelMtKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    setRegistryFlag(L, &s_armedKey, true);
}

// Sets t[ptr] to the value at idx, or to nil when idx is 0.
void setEntry(lua_State* L, int t, void* ptr, int idx)
{
    lua_pushlightuserdata(L, ptr);
    if (idx) {
        lua_pushvalue(L, idx);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, t);
}

// Pushes the weak table of every peered handle and the table of kept ones
// at top + 1 and top + 2; false (and the stack back at top) when either is
// missing.
bool pushPeerTables(lua_State* L, int top)
{
    lua_pushstring(L, kPeeredAll);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, kPeeredKept);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, top + 1) || !lua_istable(L, top + 2)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

} // namespace

void openKeptPeers(lua_State* L)
{
    lua_pushstring(L, kPeeredKept);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, kPeeredAll);
    pushNewWeakTable(L, "v");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void checkKeptHandles(lua_State* L)
{
    if (!recordsCurrent(L) || s_checking > 0) {
        setRegistryFlag(L, &s_dueKey, true);
        return;
    }
    setRegistryFlag(L, &s_dueKey, false);
    adopt(L);
    ++s_checking;
    std::vector<std::pair<CCObject*, uint64_t>> changed;
    for (;;) {
        CCObjectWatch::takeChanged(changed);
        if (changed.empty()) {
            break;
        }
        for (const auto& entry : changed) {
            Watch* w = findWatch(entry.first);
            // Entries of objects that died since, and of ones decided already.
            if (!w || w->id != entry.second || !CCObjectWatch::isQueued(entry.first)) {
                continue;
            }
            process(L, entry.first);
        }
    }
    --s_checking;
}

void keepPeeredHandle(lua_State* L, int idx, bool recorded)
{
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    void* ptr = boxAddress(L, idx);
    if (!ptr) {
        return;   // its object is gone; the record went with it
    }
    if (registryFlag(L, &s_dueKey)) {
        checkKeptHandles(L);
    }
    if (!pushPeerTables(L, top)) {
        return;
    }
    const int all = top + 1;
    const int kept = top + 2;
    lua_getfenv(L, idx);
    const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, all);
    const bool entered = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
    // Only the host's objects are decided; another interpreter's peered
    // handles are kept while they live.
    CCObject* object = isHost(L) ? static_cast<CCObject*>(toluafix_object_at(L, ptr)) : nullptr;
    if (object) {
        adopt(L);
    }
    if (!peered) {
        if (entered) {
            setEntry(L, all, ptr, 0);
            setEntry(L, kept, ptr, 0);
        }
        if (object) {
            if (Watch* w = findWatch(object)) {
                w->peered = false;
                CCObjectWatch::changed(object);   // its ownership may have changed
            }
        }
        lua_settop(L, top);
        return;
    }
    if (!entered) {
        if (!recorded && !isTrackedBox(L, idx) && !toluafix_is_recorded(L, ptr)) {
            lua_settop(L, top);
            return;   // no record: its handle is the script's alone
        }
        setEntry(L, all, ptr, idx);
        arm(L);
    }
    // Kept until its object is decided again (an object whose class the
    // pushing code did not say is kept as long as it lives).
    setEntry(L, kept, ptr, idx);
    if (object) {
        Watch* w = watchFor(object);
        w->ptr = ptr;
        w->peered = true;
        CCObjectWatch::changed(object);
    }
    lua_settop(L, top);
}

void notePeeredField(lua_State* L, int idx)
{
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    void* ptr = boxAddress(L, idx);
    if (!ptr) {
        return;
    }
    lua_pushstring(L, kPeeredAll);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool entered = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        entered = lua_rawequal(L, -1, idx) != 0;
    }
    lua_settop(L, top);
    if (!entered) {
        keepPeeredHandle(L, idx);
    }
}

void forgetPeeredHandle(lua_State* L, void* ptr)
{
    const char* const names[] = {kPeeredKept, kPeeredAll};
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, ptr);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
}

bool rescuePeeredHandle(lua_State* L, int idx)
{
    void* ptr = boxAddress(L, idx);
    if (!ptr) {
        return false;
    }
    lua_getfenv(L, idx);
    const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
    lua_pop(L, 1);
    if (!peered || !toluafix_is_recorded(L, ptr)) {
        return false;
    }
    CCObject* object = static_cast<CCObject*>(toluafix_object_at(L, ptr));
    if (!object) {
        return false;
    }
    // Only while the host's records are current (not while it closes).
    if (!recordsCurrent(L) || s_checking > 0) {
        return false;
    }
    adopt(L);
    DecidingPath path;
    if (!heldFromScratch(L, object, ptr, path, false)) {
        return false;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    // The box table of the handle's class (else the registry's shared one):
    // a handle pushed meanwhile is the object's handle now.
    lua_getmetatable(L, idx);                           // mt
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }                                                   // mt ubox
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    const bool taken = !lua_isnil(L, -1) && !lua_rawequal(L, -1, idx);
    lua_pop(L, 1);
    if (taken) {
        lua_settop(L, top);
        return false;
    }
    const size_t size = lua_objlen(L, idx);
    void* box = lua_newuserdata(L, size);               // mt ubox new
    std::memcpy(box, lua_touserdata(L, idx), size);
    lua_pushvalue(L, top + 1);
    lua_setmetatable(L, -2);
    lua_getfenv(L, idx);
    lua_setfenv(L, -2);
    const int fresh = lua_gettop(L);
    notePeer(L, fresh);
    setEntry(L, top + 2, ptr, fresh);
    if (pushPeerTables(L, fresh)) {
        setEntry(L, fresh + 1, ptr, fresh);
        setEntry(L, fresh + 2, ptr, fresh);
    }
    Watch* w = watchFor(object);
    w->ptr = ptr;
    w->peered = true;
    CCObjectWatch::changed(object);
    lua_settop(L, top);
    return true;
}

int verifyKeptHandles(lua_State* L)
{
    const int top = lua_gettop(L);
    if (!recordsCurrent(L) || !pushPeerTables(L, top)) {
        return -1;
    }
    int wrong = 0;
    lua_pushnil(L);
    while (lua_next(L, top + 1)) {                      // ... ptr handle
        void* ptr = lua_touserdata(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA && addressOf(L, -1) == ptr && toluafix_is_recorded(L, ptr)) {
            if (CCObject* object = static_cast<CCObject*>(toluafix_object_at(L, ptr))) {
                DecidingPath path;
                const bool held = heldFromScratch(L, object, ptr, path, false);
                lua_pushlightuserdata(L, ptr);
                lua_rawget(L, top + 2);
                const bool isKept = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (held != isKept) {
                    ++wrong;
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return wrong;
}

ObjectRemovalScope::ObjectRemovalScope()
{
    ++s_removals;
}

ObjectRemovalScope::~ObjectRemovalScope()
{
    --s_removals;
}

} // namespace bind
} // namespace engine2d
