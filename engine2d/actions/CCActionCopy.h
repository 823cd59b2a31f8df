#ifndef ENGINE2D_ACTION_COPY_H
#define ENGINE2D_ACTION_COPY_H

// The first step of every action's copyWithZone: the object to fill is the
// one a subclass put into the zone, or a new T with a zone of its own that
// the caller deletes (through pNewZone) once the chain has run.

#include "CCObject.h"

NS_CC_BEGIN

template <class T>
T* ccActionCopyTarget(CCZone*& pZone, CCZone*& pNewZone)
{
    if (pZone && pZone->m_pCopyObject) {
        return static_cast<T*>(pZone->m_pCopyObject);
    }
    T* pCopy = new T();
    pZone = pNewZone = new CCZone(pCopy);
    return pCopy;
}

NS_CC_END

#endif
