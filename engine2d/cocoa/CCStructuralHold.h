#ifndef ENGINE2D_STRUCTURAL_HOLD_H
#define ENGINE2D_STRUCTURAL_HOLD_H

// Named holds. A container that keeps a reference to an object as part of
// its own structure, beside the one its children array keeps for a child
// (a batch node's descendants, a toggle's sub-items, a label item's label,
// a render texture's sprite, ...), names that reference here, so the script
// layer can tell which of an object's references are structural and by which
// holder: a container takes a hold right after it retains the object and
// drops it right before it releases the object. The parent's reference needs
// no name: getParent() says it.
//
// Watching. The script layer caches, for some objects, whether the game
// holds them. A watched object reports every change that may alter that
// (retain, release, a new or lost parent, a named hold taken or dropped) to
// one list of changed objects, once until the list is read, and its end to a
// hook. Objects that nobody watches pay one bit test per retain and release.

#include <cstdint>
#include <utility>
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

class CCArray;

// Names one reference holder keeps to held (taken after the retain).
void ccTakeHold(CCObject* holder, CCObject* held);
// Drops one named reference (before the release); unknown pairs are ignored.
void ccDropHold(CCObject* holder, CCObject* held);
// Drops the holds holder has named on each object of the array (before the
// array releases them).
void ccDropHolds(CCObject* holder, CCArray* objects);

// Calls fn(ctx, holder, references) for each named holder of held (the
// parent's reference is not named); fn may not change holds.
void ccForEachNamedHolder(const CCObject* held, void (*fn)(void* ctx, CCObject* holder, unsigned int references),
                          void* ctx);
// The number of references the named holds on an object account for.
unsigned int ccNamedHoldCount(const CCObject* held);
// Calls fn(ctx, held) for each object holder holds by a named hold.
void ccForEachNamedHeld(const CCObject* holder, void (*fn)(void* ctx, CCObject* held), void* ctx);

// A retaining slot whose reference is a named hold of holder: holds value,
// then lets the old one go (as ccSetRetained in CCObjectHold.h; holder may be
// gone when this returns).
template <typename Slot, typename Value>
inline void ccSetHeld(CCObject* holder, Slot*& slot, Value* value)
{
    if (slot == value) {
        return;
    }
    if (value) {
        value->retain();
        ccTakeHold(holder, value);
    }
    Slot* old = slot;
    slot = value;
    if (old) {
        ccDropHold(holder, old);
        old->release();
    }
}

// Empties such a slot (a destructor's release).
template <typename Slot>
inline void ccReleaseHeld(CCObject* holder, Slot*& slot)
{
    Slot* old = slot;
    slot = nullptr;
    if (old) {
        ccDropHold(holder, old);
        old->release();
    }
}

// Watching (see above). The end hook runs in the object's destructor, before
// its named holds are forgotten.
class CCObjectWatch
{
public:
    typedef void (*EndHook)(CCObject*);
    static void setEndHook(EndHook hook);
    static void watch(CCObject* object, bool on);
    // Reports a change of the object when it is watched.
    static void changed(CCObject* object)
    {
        if (object->m_uAutoReleaseCount & CCObject::kWatchedFlag) {
            queue(object);
        }
    }
    // Moves the objects changed since the last call into out (object and its
    // id: an entry whose object has died meanwhile is the reader's to
    // recognise) and marks them unqueued; out is cleared first. True when a
    // change could not be listed since the last call (memory ran out): the
    // reader must then take every watched object as changed.
    static bool takeChanged(std::vector<std::pair<CCObject*, uint64_t>>& out);
    // Whether a change of the object waits in the list.
    static bool isQueued(const CCObject* object)
    {
        return (object->m_uAutoReleaseCount & CCObject::kQueuedFlag) != 0;
    }
    // Has the next takeChanged say that changes were lost (a reader that
    // could not decide all it took).
    static void noteLostChanges();
    // Takes the object out of the waiting ones (its entry stays, and is skipped).
    static void unqueue(CCObject* object) { object->m_uAutoReleaseCount &= ~CCObject::kQueuedFlag; }

private:
    friend class CCObject;
    friend void ccTakeHold(CCObject* holder, CCObject* held);
    static void markNamed(CCObject* object) { object->m_uAutoReleaseCount |= CCObject::kNamedHoldsFlag; }
    static void queue(CCObject* object);
    static void ended(CCObject* object);
    static void forgetHolds(CCObject* object);
};

NS_CC_END

#endif
