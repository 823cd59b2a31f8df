#include "KeptPeers.h"

#include "LuaCxxGuard.h"

#include <algorithm>
#include <cstdint>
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
// The checks made so far (a check tells its decisions apart from those of
// the ones before by its number).
uint64_t s_checks = 0;

// Registry keys: a check is due (one could not run when it was); a sentinel
// is armed; the sentinel's metatable.
char s_dueKey;
char s_armedKey;
char s_sentinelMtKey;

// What a walk deciding whether the game holds objects knows of one (see
// HoldDecider).
enum WalkState : uint8_t { kUnseen = 0, kOpen, kHeld, kFree };
struct WalkMark
{
    uint64_t walk = 0;        // the walk it belongs to (a watched object's)
    uint32_t index = 0;       // the order it was opened in (while open)
    WalkState state = kUnseen;
};

// The cached decision for a watched object: the objects that have or had a
// peered handle, and the holders their decisions were read from.
struct Watch
{
    uint64_t id = 0;          // the object's id: an entry is its object's only while it lives
    void* ptr = nullptr;      // the address its handles hold, once peered
    bool peered = false;
    bool held = false;
    bool decided = false;     // held is a decision made (else not decided yet)
    uint64_t check = 0;       // the last check that decided it
    WalkMark mark;            // the check's walk over it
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
    (void)CCObjectWatch::takeChanged(stale);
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

// The table of tolua++'s collector, pushed on the stack for the reads of a
// decision: the handle of an address entered there owns its object. (Read
// with raw accesses of a table on the stack, a decision runs no collector
// step, which could let objects go in the middle of it.)
class OwnedAddresses
{
public:
    explicit OwnedAddresses(lua_State* L) : m_L(L), m_base(lua_gettop(L))
    {
        lua_checkstack(L, 3);
        lua_pushstring(L, "tolua_gc");
        lua_rawget(L, LUA_REGISTRYINDEX);
        m_table = lua_istable(L, -1) ? lua_gettop(L) : 0;
    }
    ~OwnedAddresses() { lua_settop(m_L, m_base); }
    OwnedAddresses(const OwnedAddresses&) = delete;
    OwnedAddresses& operator=(const OwnedAddresses&) = delete;

    bool owned(void* ptr) const
    {
        if (!m_table || !ptr) {
            return false;
        }
        lua_pushlightuserdata(m_L, ptr);
        lua_rawget(m_L, m_table);
        const bool found = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        return found;
    }

private:
    lua_State* m_L;
    int m_base;
    int m_table = 0;
};

// Appends an object's holders (its parent first, then its named holders) and
// returns the references they account for.
struct HolderList
{
    std::vector<CCObject*>* out;
    CCNode* parent;
    unsigned int references;
};

void appendNamedHolder(void* ctx, CCObject* holder, unsigned int references)
{
    HolderList* list = static_cast<HolderList*>(ctx);
    list->references += references;
    // The parent is in already (a batch node is both).
    if (holder != list->parent) {
        list->out->push_back(holder);
    }
}

unsigned int appendHolders(CCObject* object, std::vector<CCObject*>& out)
{
    CCNode* node = dynamic_cast<CCNode*>(object);
    CCNode* parent = node ? node->getParent() : nullptr;
    if (parent) {
        out.push_back(parent);
    }
    HolderList list = {&out, parent, parent ? 1u : 0u};
    ccForEachNamedHolder(object, &appendNamedHolder, &list);
    return list.references;
}

// Whether an object has references that are neither structural (accounted:
// those of its holders) nor its script-owned handle's: any makes it the
// game's. ptr: the address its handle holds, when known (else the object's
// own address is looked up).
bool heldDirectly(const OwnedAddresses& owned, CCObject* object, void* ptr, unsigned int accounted)
{
    const unsigned int references = object->retainCount();
    if (references <= accounted) {
        return false;
    }
    void* self = dynamic_cast<void*>(object);
    if (owned.owned(self) || (ptr && ptr != self && owned.owned(ptr))) {
        ++accounted;
    }
    return references > accounted;
}

// Decides whether the game holds objects: an object is held when it is held
// directly, or when one of its holders (its parent, its named holders) is; a
// cycle of holds counts as no hold. That is reachability upward over the
// holders to an object held directly.
//
// The walk is depth-first with stacks of its own (no recursion, however deep
// the holders go) and groups the objects that hold each other in a cycle as
// it closes them (Tarjan's strongly connected components): a group closed
// without meeting a held object is not held, all its members at once. The
// first held object met ends the walk: every object still open reaches it
// (each reaches one on the walk's path, whose last one holds it), so all are
// held. Every object reached keeps its decision for the decider's life and
// is never walked again: a decider's time is linear in the objects and holds
// it reaches, over all the objects it is asked about. Its decisions stand
// only while no reference or hold of what it read changes: a decider lives
// for one check (or one question) in which no code runs that could change one.
class HoldDecider
{
public:
    // watch: every object read is watched from now on (one watched for the
    // first time is queued, to be decided on its own by the check under way),
    // and the decisions are kept in the watches, for this walk (a number
    // given to no other) to read.
    HoldDecider(lua_State* L, bool watch, uint64_t walk = 0) : m_owned(L), m_watch(watch), m_walk(walk) {}

    bool held(CCObject* object, void* ptr)
    {
        if (open(object, ptr)) {
            return find(object)->state == kHeld;
        }
        while (!m_frames.empty()) {
            Frame& top = m_frames.back();
            if (top.next < top.end) {
                CCObject* holder = m_holders[top.next++];
                if (open(holder, nullptr)) {       // no frame opened: top is still on top
                    const WalkMark* mark = find(holder);
                    if (mark->state == kHeld) {
                        return settleHeld();
                    }
                    if (mark->state == kOpen) {
                        top.low = std::min(top.low, mark->index);
                    }
                }
                continue;
            }
            const Frame done = top;
            m_frames.pop_back();
            m_holders.resize(done.begin);
            if (done.low == done.index) {
                // A group closed without a held object: none of it is held.
                CCObject* member;
                do {
                    member = m_open.back();
                    m_open.pop_back();
                    find(member)->state = kFree;
                } while (member != done.object);
            } else {
                Frame& below = m_frames.back();
                below.low = std::min(below.low, done.low);
            }
        }
        m_count = 0;
        return false;
    }

private:
    struct Frame
    {
        CCObject* object;
        uint32_t index;
        uint32_t low;              // the least index of an open object it reaches
        size_t begin, next, end;   // its holders in m_holders
    };

    // The mark of an object this decider has reached; null for others.
    WalkMark* find(CCObject* object)
    {
        if (m_watch) {
            Watch* w = findWatch(object);
            return w && w->mark.walk == m_walk && w->mark.state != kUnseen ? &w->mark : nullptr;
        }
        return m_marks.find(object);
    }

    // The mark of an object, made when missing (second: made).
    std::pair<WalkMark*, bool> make(CCObject* object)
    {
        if (m_watch) {
            bool made = false;
            Watch* w = watchFor(object, &made);
            if (made) {
                CCObjectWatch::changed(object);
            }
            if (w->mark.walk == m_walk && w->mark.state != kUnseen) {
                return std::make_pair(&w->mark, false);
            }
            w->mark = WalkMark();
            w->mark.walk = m_walk;
            return std::make_pair(&w->mark, true);
        }
        const std::pair<WalkMark*, bool> mark = m_marks.insert(object);
        return mark;
    }

    // Marks an object reached, unless it was already (true: it has a
    // decision, or is open, for the caller to read); true as well when it is
    // held directly, else it is opened (false: its holders to be read).
    bool open(CCObject* object, void* ptr)
    {
        const std::pair<WalkMark*, bool> made = make(object);
        if (!made.second) {
            return true;
        }
        const size_t begin = m_holders.size();
        const unsigned int accounted = appendHolders(object, m_holders);
        const bool direct = heldDirectly(m_owned, object, ptr, accounted);
        WalkMark* mark = made.first;
        if (direct) {
            mark->state = kHeld;
            m_holders.resize(begin);
            return true;
        }
        mark->state = kOpen;
        mark->index = m_count++;
        m_open.push_back(object);
        m_frames.push_back(Frame{object, mark->index, mark->index, begin, begin, m_holders.size()});
        return false;
    }

    // A held object was met: every open object is held.
    bool settleHeld()
    {
        for (CCObject* o : m_open) {
            find(o)->state = kHeld;
        }
        m_open.clear();
        m_frames.clear();
        m_holders.clear();
        m_count = 0;
        return true;
    }

    OwnedAddresses m_owned;
    bool m_watch;
    uint64_t m_walk;
    CCPointerTable<WalkMark> m_marks;   // when not watching
    std::vector<Frame> m_frames;
    std::vector<CCObject*> m_holders;
    std::vector<CCObject*> m_open;
    uint32_t m_count = 0;
};

// Sets kept[ptr] to the handle in all[ptr] (keep) or to nil; false when the
// handle is gone. all, kept: the tables' places on the stack (0: missing).
// Raw accesses only: no collector step runs in it.
bool applyKeep(lua_State* L, int all, int kept, void* ptr, bool keep)
{
    if (!all || !kept) {
        return false;
    }
    lua_pushlightuserdata(L, ptr);
    bool present = true;
    if (keep) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, all);
        present = lua_type(L, -1) == LUA_TUSERDATA && addressOf(L, -1) == ptr;
        if (!present) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, kept);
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
void process(lua_State* L, HoldDecider& decider, int all, int kept, CCObject* object)
{
    CCObjectWatch::unqueue(object);
    Watch* w = findWatch(object);
    const bool now = decider.held(object, w->ptr);
    // Deciding may have watched new holders.
    w = findWatch(object);
    const bool spreads = !w->decided || w->held != now;
    w->held = now;
    w->decided = true;
    w->check = s_checks;
    if (w->peered && !applyKeep(L, all, kept, w->ptr, now)) {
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
    // Not while the state closes: its finalizers run in no order the
    // checks could rely on.
    if (static_cast<CCLuaEngine*>(engine)->isClosing()) {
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
        lua_pushcfunction(L, lua_cxx::guarded<sentinelGc>);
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
    // The tables a check reads and writes are put on the stack first: from
    // then on it calls the interpreter only for raw reads and writes of
    // tables, which never run a collector step, so no finalizer that could
    // let an object go runs in the middle of it. Nothing changes references under the check,
    // and one decider serves all of it: each object is decided once however
    // many of the changed ones it holds.
    ++s_checks;
    const int top = lua_gettop(L);
    lua_checkstack(L, 8);
    int all = 0, kept = 0;
    if (pushPeerTables(L, top)) {
        all = top + 1;
        kept = top + 2;
    }
    {
        HoldDecider decider(L, true, s_checks);
        std::vector<std::pair<CCObject*, uint64_t>> changed;
        // A check that ends early (an exception: memory ran out while it
        // decided) leaves objects taken from the list undecided: the next
        // check decides every watched object again.
        struct AgainUnlessDone
        {
            bool done = false;
            ~AgainUnlessDone()
            {
                if (!done) {
                    CCObjectWatch::noteLostChanges();
                }
            }
        } again;
        bool relisted = false;
        for (;;) {
            if (CCObjectWatch::takeChanged(changed)) {
                // Changes were lost for want of memory: every watched object
                // is listed again, once a check (lost again meanwhile, the
                // next check lists them again).
                if (relisted) {
                    CCObjectWatch::noteLostChanges();
                } else {
                    relisted = true;
                    watches().byObject.forEach([](const void* object, Watch&) {
                        CCObject* o = static_cast<CCObject*>(const_cast<void*>(object));
                        CCObjectWatch::unqueue(o);
                        CCObjectWatch::changed(o);
                    });
                    if (changed.empty()) {
                        continue;
                    }
                }
            }
            if (changed.empty()) {
                break;
            }
            for (const auto& entry : changed) {
                Watch* w = findWatch(entry.first);
                // Entries of objects that died since, and of ones decided already.
                if (!w || w->id != entry.second || !CCObjectWatch::isQueued(entry.first)) {
                    continue;
                }
                // One decided in this check already is decided again only
                // to the same end (nothing changed since).
                if (w->check == s_checks && w->decided) {
                    CCObjectWatch::unqueue(entry.first);
                    continue;
                }
                process(L, decider, all, kept, entry.first);
            }
        }
        again.done = true;
    }
    lua_settop(L, top);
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
    if (!HoldDecider(L, false).held(object, ptr)) {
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
    toluafix_note_handle(L, ptr, fresh);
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
    // The live peered handles' addresses and objects.
    std::vector<std::pair<void*, CCObject*>> peered;
    lua_pushnil(L);
    while (lua_next(L, top + 1)) {                      // ... ptr handle
        void* ptr = lua_touserdata(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA && addressOf(L, -1) == ptr && toluafix_is_recorded(L, ptr)) {
            if (CCObject* object = static_cast<CCObject*>(toluafix_object_at(L, ptr))) {
                peered.emplace_back(ptr, object);
            }
        }
        lua_pop(L, 1);
    }
    // From scratch, and otherwise than the checks: every object above the
    // peered ones (breadth first over their holders), then the game's hold
    // spread down from the objects held directly to those they hold.
    std::vector<char> held;
    std::vector<uint32_t> reach;   // per peered handle: its object's place
    {
        OwnedAddresses owned(L);
        CCPointerTable<uint32_t> place;
        std::vector<CCObject*> objects;
        std::vector<void*> ptrs;
        std::vector<std::pair<uint32_t, uint32_t>> holds;   // (holder, held) places
        std::vector<CCObject*> holders;
        auto enter = [&](CCObject* object, void* ptr) {
            const std::pair<uint32_t*, bool> slot = place.insert(object);
            if (slot.second) {
                *slot.first = static_cast<uint32_t>(objects.size());
                objects.push_back(object);
                ptrs.push_back(ptr);
            }
            return *slot.first;
        };
        for (const auto& p : peered) {
            reach.push_back(enter(p.second, p.first));
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            holders.clear();
            const unsigned int accounted = appendHolders(objects[i], holders);
            held.push_back(heldDirectly(owned, objects[i], ptrs[i], accounted) ? 1 : 0);
            for (CCObject* holder : holders) {
                const uint32_t h = enter(holder, nullptr);
                holds.emplace_back(h, static_cast<uint32_t>(i));
            }
        }
        std::sort(holds.begin(), holds.end());
        std::vector<uint32_t> spreading;
        for (uint32_t i = 0; i < held.size(); ++i) {
            if (held[i]) {
                spreading.push_back(i);
            }
        }
        while (!spreading.empty()) {
            const uint32_t h = spreading.back();
            spreading.pop_back();
            auto it = std::lower_bound(holds.begin(), holds.end(), std::make_pair(h, uint32_t(0)));
            for (; it != holds.end() && it->first == h; ++it) {
                if (!held[it->second]) {
                    held[it->second] = 1;
                    spreading.push_back(it->second);
                }
            }
        }
    }
    int wrong = 0;
    for (size_t i = 0; i < peered.size(); ++i) {
        lua_pushlightuserdata(L, peered[i].first);
        lua_rawget(L, top + 2);
        const bool isKept = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if ((held[reach[i]] != 0) != isKept) {
            ++wrong;
        }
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
