#include "CCStructuralHold.h"

#include <cstdint>
#include <new>

#include "CCArray.h"
#include "CCPointerTable.h"

NS_CC_BEGIN

namespace {

const uint32_t kNone = UINT32_MAX;

// One holder's references to one held object. Each entry is in two lists:
// those of its held object and those of its holder.
struct HoldEntry
{
    CCObject* holder;
    CCObject* held;
    unsigned int count;
    uint32_t nextOn, prevOn;   // the held object's list
    uint32_t nextBy, prevBy;   // the holder's list
};

// The holds: entries in one array (a free list through nextOn), the first
// entry of each held object's list and of each holder's list, and an index
// from each (holder, held) pair to its entry. Nothing here makes an
// allocation per hold (see CCPointerTable.h).
struct Holds
{
    std::vector<HoldEntry> entries;
    uint32_t freeList = kNone;
    CCPointerTable<uint32_t> firstOn;
    CCPointerTable<uint32_t> firstBy;

    uint32_t head(CCPointerTable<uint32_t>& table, const CCObject* key)
    {
        const uint32_t* first = table.find(key);
        return first ? *first : kNone;
    }

    // The entry of (holder, held), or kNone: one probe sequence in the pair
    // index, whatever the length of either object's list.
    uint32_t find(const CCObject* holder, const CCObject* held) const
    {
        if (pairCount == 0) {
            return kNone;
        }
        for (size_t i = pairHome(holder, held);; i = (i + 1) & pairMask) {
            const uint32_t e = pairs[i];
            if (e == kNone) {
                return kNone;
            }
            if (entries[e].holder == holder && entries[e].held == held) {
                return e;
            }
        }
    }

    // Adds the entry of (holder, held), whole or not at all: what can fail
    // for memory (std::bad_alloc) is made first, and taken back when a later
    // part cannot be had.
    void add(CCObject* holder, CCObject* held)
    {
        roomForPair();
        const bool pushed = freeList == kNone;
        if (pushed) {
            entries.push_back(HoldEntry());
        }
        std::pair<uint32_t*, bool> on;
        try {
            on = firstOn.insert(held);
        } catch (...) {
            if (pushed) {
                entries.pop_back();
            }
            throw;
        }
        std::pair<uint32_t*, bool> by;
        try {
            by = firstBy.insert(holder);
        } catch (...) {
            if (on.second) {
                firstOn.erase(held);
            }
            if (pushed) {
                entries.pop_back();
            }
            throw;
        }
        uint32_t e;
        if (pushed) {
            e = static_cast<uint32_t>(entries.size() - 1);
        } else {
            e = freeList;
            freeList = entries[e].nextOn;
        }
        HoldEntry& entry = entries[e];
        entry.holder = holder;
        entry.held = held;
        entry.count = 1;
        link(on, e, &HoldEntry::nextOn, &HoldEntry::prevOn);
        link(by, e, &HoldEntry::nextBy, &HoldEntry::prevBy);
        placePair(e);
        ++pairCount;
    }

    // Unlinks and frees an entry; the lists' first entries follow.
    void remove(uint32_t e)
    {
        unindexPair(e);
        HoldEntry& entry = entries[e];
        unlink(firstOn, entry.held, e, &HoldEntry::nextOn, &HoldEntry::prevOn);
        unlink(firstBy, entry.holder, e, &HoldEntry::nextBy, &HoldEntry::prevBy);
        entries[e].holder = nullptr;
        entries[e].held = nullptr;
        entries[e].nextOn = freeList;
        freeList = e;
    }

private:
    // The pair index: open addressing (linear probing) over entry numbers,
    // keyed by the (holder, held) pair that each entry names; at most half
    // full. Without it a hold was found by walking the held object's list of
    // holders, so that N holders of one object cost N * N to take and drop.
    std::vector<uint32_t> pairs;
    size_t pairCount = 0;
    size_t pairMask = 0;

    size_t pairHome(const CCObject* holder, const CCObject* held) const
    {
        uint64_t h = reinterpret_cast<uintptr_t>(holder) * 0x9e3779b97f4a7c15ull;
        h ^= reinterpret_cast<uintptr_t>(held) + (h >> 29);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h) & pairMask;
    }

    void placePair(uint32_t e)
    {
        size_t i = pairHome(entries[e].holder, entries[e].held);
        while (pairs[i] != kNone) {
            i = (i + 1) & pairMask;
        }
        pairs[i] = e;
    }

    // Room in the pair index for one more pair: the index twice as large
    // when it would pass half full, made before the pairs move over.
    void roomForPair()
    {
        if ((pairCount + 1) * 2 <= pairs.size()) {
            return;
        }
        std::vector<uint32_t> bigger(pairs.empty() ? 16 : pairs.size() * 2, kNone);
        bigger.swap(pairs);
        pairMask = pairs.size() - 1;
        for (uint32_t o : bigger) {
            if (o != kNone) {
                placePair(o);
            }
        }
    }

    // Takes entry e (still naming its pair) out of the index; entries after
    // the hole that probed past it move back into it.
    void unindexPair(uint32_t e)
    {
        size_t i = pairHome(entries[e].holder, entries[e].held);
        while (pairs[i] != e) {
            i = (i + 1) & pairMask;
        }
        for (size_t j = (i + 1) & pairMask; pairs[j] != kNone; j = (j + 1) & pairMask) {
            const size_t k = pairHome(entries[pairs[j]].holder, entries[pairs[j]].held);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                pairs[i] = pairs[j];
                i = j;
            }
        }
        pairs[i] = kNone;
        --pairCount;
    }

    // Puts entry e first in a list (first: the list's slot in its table,
    // second: the slot was just made).
    void link(std::pair<uint32_t*, bool> first, uint32_t e, uint32_t HoldEntry::*next, uint32_t HoldEntry::*prev)
    {
        const uint32_t old = first.second ? kNone : *first.first;
        entries[e].*prev = kNone;
        entries[e].*next = old;
        if (old != kNone) {
            entries[old].*prev = e;
        }
        *first.first = e;
    }

    void unlink(CCPointerTable<uint32_t>& table, const CCObject* key, uint32_t e, uint32_t HoldEntry::*next,
                uint32_t HoldEntry::*prev)
    {
        HoldEntry& entry = entries[e];
        if (entry.*prev != kNone) {
            entries[entry.*prev].*next = entry.*next;
        } else if (entry.*next != kNone) {
            *table.find(key) = entry.*next;
        } else {
            table.erase(key);
        }
        if (entry.*next != kNone) {
            entries[entry.*next].*prev = entry.*prev;
        }
    }
};

Holds& holds()
{
    static Holds* h = new Holds();
    return *h;
}

std::vector<std::pair<CCObject*, uint64_t>>& changedList()
{
    static auto* list = new std::vector<std::pair<CCObject*, uint64_t>>();
    return *list;
}

CCObjectWatch::EndHook s_endHook = nullptr;

} // namespace

void ccTakeHold(CCObject* holder, CCObject* held)
{
    if (!holder || !held) {
        return;
    }
    Holds& h = holds();
    const uint32_t e = h.find(holder, held);
    if (e != kNone) {
        ++h.entries[e].count;
    } else {
        h.add(holder, held);
    }
    CCObjectWatch::markNamed(holder);
    CCObjectWatch::markNamed(held);
    CCObjectWatch::changed(held);
}

void ccDropHold(CCObject* holder, CCObject* held)
{
    if (!holder || !held) {
        return;
    }
    Holds& h = holds();
    const uint32_t e = h.find(holder, held);
    if (e == kNone) {
        return;
    }
    if (--h.entries[e].count == 0) {
        h.remove(e);
    }
    CCObjectWatch::changed(held);
}

void ccDropHolds(CCObject* holder, CCArray* objects)
{
    if (!holder || !objects) {
        return;
    }
    for (unsigned int i = 0; i < objects->count(); ++i) {
        ccDropHold(holder, objects->objectAtIndex(i));
    }
}

void ccForEachNamedHolder(const CCObject* held, void (*fn)(void* ctx, CCObject* holder, unsigned int references),
                          void* ctx)
{
    Holds& h = holds();
    for (uint32_t e = h.head(h.firstOn, held); e != kNone; e = h.entries[e].nextOn) {
        fn(ctx, h.entries[e].holder, h.entries[e].count);
    }
}

unsigned int ccNamedHoldCount(const CCObject* held)
{
    Holds& h = holds();
    unsigned int total = 0;
    for (uint32_t e = h.head(h.firstOn, held); e != kNone; e = h.entries[e].nextOn) {
        total += h.entries[e].count;
    }
    return total;
}

void ccForEachNamedHeld(const CCObject* holder, void (*fn)(void* ctx, CCObject* held), void* ctx)
{
    Holds& h = holds();
    // fn may not change holds; a copy keeps the walk safe all the same (on
    // the stack for the few objects most holders hold: this runs for every
    // object whose decision a check makes).
    CCObject* few[8];
    std::vector<CCObject*> more;
    size_t count = 0;
    for (uint32_t e = h.head(h.firstBy, holder); e != kNone; e = h.entries[e].nextBy) {
        if (count < 8) {
            few[count] = h.entries[e].held;
        } else {
            if (count == 8) {
                more.assign(few, few + 8);
            }
            more.push_back(h.entries[e].held);
        }
        ++count;
    }
    for (size_t i = 0; i < count; ++i) {
        fn(ctx, count <= 8 ? few[i] : more[i]);
    }
}

void CCObjectWatch::setEndHook(EndHook hook)
{
    s_endHook = hook;
}

void CCObjectWatch::watch(CCObject* object, bool on)
{
    if (on) {
        object->m_uAutoReleaseCount |= CCObject::kWatchedFlag;
    } else {
        object->m_uAutoReleaseCount &= ~(CCObject::kWatchedFlag | CCObject::kQueuedFlag);
    }
}

// Whether a change could not be listed for want of memory since the reader
// last took the list.
static bool s_changesLost = false;

void CCObjectWatch::queue(CCObject* object)
{
    if (object->m_uAutoReleaseCount & CCObject::kQueuedFlag) {
        return;
    }
    // Reported from retain and release, from destructors too: a change that
    // finds no room in the list is never an exception, it is noted as lost
    // (the reader then takes every watched object as changed).
    try {
        changedList().emplace_back(object, object->m_uID);
    } catch (const std::bad_alloc&) {
        s_changesLost = true;
        return;
    }
    object->m_uAutoReleaseCount |= CCObject::kQueuedFlag;
}

void CCObjectWatch::noteLostChanges()
{
    s_changesLost = true;
}

bool CCObjectWatch::takeChanged(std::vector<std::pair<CCObject*, uint64_t>>& out)
{
    out.clear();
    out.swap(changedList());
    const bool lost = s_changesLost;
    s_changesLost = false;
    return lost;
}

void CCObjectWatch::ended(CCObject* object)
{
    object->m_uAutoReleaseCount &= ~(CCObject::kWatchedFlag | CCObject::kQueuedFlag);
    if (s_endHook) {
        s_endHook(object);
    }
}

void CCObjectWatch::forgetHolds(CCObject* object)
{
    object->m_uAutoReleaseCount &= ~CCObject::kNamedHoldsFlag;
    Holds& h = holds();
    // As a held object: its holders forget it.
    for (uint32_t e = h.head(h.firstOn, object); e != kNone;) {
        const uint32_t next = h.entries[e].nextOn;
        h.remove(e);
        e = next;
    }
    // As a holder that never dropped its holds: the objects it held lose
    // them, and their watchers hear of it (a change is only listed, so it
    // is reported as each hold goes: nothing is allocated in a destructor).
    for (uint32_t e = h.head(h.firstBy, object); e != kNone;) {
        const uint32_t next = h.entries[e].nextBy;
        CCObject* held = h.entries[e].held;
        h.remove(e);
        changed(held);
        e = next;
    }
}

NS_CC_END
