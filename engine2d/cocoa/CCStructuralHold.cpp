#include "CCStructuralHold.h"

#include <unordered_map>

#include "CCArray.h"

NS_CC_BEGIN

namespace {

// Named holds by held object (few holders each), and by holder (how many
// references each held object has from it).
std::unordered_map<const CCObject*, std::vector<CCNamedHold>>& holdsOn()
{
    static auto* table = new std::unordered_map<const CCObject*, std::vector<CCNamedHold>>();
    return *table;
}

std::unordered_map<const CCObject*, std::unordered_map<CCObject*, unsigned int>>& holdsBy()
{
    static auto* table = new std::unordered_map<const CCObject*, std::unordered_map<CCObject*, unsigned int>>();
    return *table;
}

std::vector<std::pair<CCObject*, uint64_t>>& changedList()
{
    static auto* list = new std::vector<std::pair<CCObject*, uint64_t>>();
    return *list;
}

CCObjectWatch::EndHook s_endHook = nullptr;

// Removes one reference of holder from the records of held; true when there
// was one.
bool dropOn(CCObject* holder, const CCObject* held)
{
    auto& on = holdsOn();
    auto it = on.find(held);
    if (it == on.end()) {
        return false;
    }
    std::vector<CCNamedHold>& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].holder == holder) {
            if (--list[i].count == 0) {
                list[i] = list.back();
                list.pop_back();
                if (list.empty()) {
                    on.erase(it);
                }
            }
            return true;
        }
    }
    return false;
}

} // namespace

void ccTakeHold(CCObject* holder, CCObject* held)
{
    if (!holder || !held) {
        return;
    }
    std::vector<CCNamedHold>& list = holdsOn()[held];
    bool found = false;
    for (CCNamedHold& h : list) {
        if (h.holder == holder) {
            ++h.count;
            found = true;
            break;
        }
    }
    if (!found) {
        list.push_back(CCNamedHold{holder, 1});
    }
    ++holdsBy()[holder][held];
    CCObjectWatch::markNamed(holder);
    CCObjectWatch::markNamed(held);
    CCObjectWatch::changed(held);
}

void ccDropHold(CCObject* holder, CCObject* held)
{
    if (!holder || !held || !dropOn(holder, held)) {
        return;
    }
    auto& by = holdsBy();
    auto it = by.find(holder);
    if (it != by.end()) {
        auto jt = it->second.find(held);
        if (jt != it->second.end() && --jt->second == 0) {
            it->second.erase(jt);
            if (it->second.empty()) {
                by.erase(it);
            }
        }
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

const CCNamedHold* ccNamedHoldsOn(const CCObject* held, unsigned int* count)
{
    auto& on = holdsOn();
    auto it = on.find(held);
    if (it == on.end()) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<unsigned int>(it->second.size());
    return it->second.data();
}

unsigned int ccNamedHoldCount(const CCObject* held)
{
    unsigned int n = 0;
    const CCNamedHold* holds = ccNamedHoldsOn(held, &n);
    unsigned int total = 0;
    for (unsigned int i = 0; i < n; ++i) {
        total += holds[i].count;
    }
    return total;
}

void ccForEachNamedHeld(const CCObject* holder, void (*fn)(void* ctx, CCObject* held), void* ctx)
{
    auto& by = holdsBy();
    auto it = by.find(holder);
    if (it == by.end()) {
        return;
    }
    // fn may not change holds; a copy keeps the walk safe all the same.
    std::vector<CCObject*> held;
    held.reserve(it->second.size());
    for (const auto& entry : it->second) {
        held.push_back(entry.first);
    }
    for (CCObject* o : held) {
        fn(ctx, o);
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

void CCObjectWatch::queue(CCObject* object)
{
    if (object->m_uAutoReleaseCount & CCObject::kQueuedFlag) {
        return;
    }
    object->m_uAutoReleaseCount |= CCObject::kQueuedFlag;
    changedList().emplace_back(object, object->m_uID);
}

void CCObjectWatch::takeChanged(std::vector<std::pair<CCObject*, uint64_t>>& out)
{
    out.clear();
    out.swap(changedList());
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
    auto& on = holdsOn();
    auto& by = holdsBy();
    // As a held object: its holders forget it.
    auto it = on.find(object);
    if (it != on.end()) {
        for (const CCNamedHold& h : it->second) {
            auto bt = by.find(h.holder);
            if (bt != by.end()) {
                bt->second.erase(object);
                if (bt->second.empty()) {
                    by.erase(bt);
                }
            }
        }
        on.erase(it);
    }
    // As a holder that never dropped its holds: the objects it held lose
    // them, and their watchers hear of it.
    auto bt = by.find(object);
    if (bt != by.end()) {
        std::vector<CCObject*> held;
        for (const auto& entry : bt->second) {
            held.push_back(entry.first);
        }
        by.erase(bt);
        for (CCObject* o : held) {
            while (dropOn(object, o)) {
            }
            changed(o);
        }
    }
}

NS_CC_END
