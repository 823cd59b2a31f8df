#ifndef ENGINE2D_OBJECT_HOLD_H
#define ENGINE2D_OBJECT_HOLD_H

// Keeps an object alive until the end of a scope: for engine paths that call
// scripts (directly or through exit and enter handlers) and touch the object
// afterwards, since a script may drop the object's last reference.

#include "CCObject.h"

NS_CC_BEGIN

class CCObjectHold
{
public:
    // A null object is allowed and held by nothing.
    explicit CCObjectHold(CCObject* pObject) : m_pObject(pObject)
    {
        if (m_pObject) {
            m_pObject->retain();
        }
    }
    ~CCObjectHold()
    {
        if (m_pObject) {
            m_pObject->release();
        }
    }
    CCObjectHold(const CCObjectHold&) = delete;
    CCObjectHold& operator=(const CCObjectHold&) = delete;

private:
    CCObject* m_pObject;
};

// Makes a retaining slot hold value (retained) and only then releases what it
// held. The release may free objects that lead back to the slot's owner (a
// node whose user object holds the node's last reference): the owner's
// clean-up then finds the new value in the slot, and nothing is released
// twice. The owner may be gone when this returns.
template <typename Slot, typename Value>
inline void ccSetRetained(Slot*& slot, Value* value)
{
    if (slot == value) {
        return;
    }
    if (value) {
        value->retain();
    }
    Slot* old = slot;
    slot = value;
    if (old) {
        old->release();
    }
}

NS_CC_END

#endif
