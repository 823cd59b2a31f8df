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

NS_CC_END

#endif
