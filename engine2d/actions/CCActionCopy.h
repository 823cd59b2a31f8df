#ifndef ENGINE2D_ACTION_COPY_H
#define ENGINE2D_ACTION_COPY_H

// The copy protocol of actions, written once.

#include <utility>

#include "CCObject.h"

NS_CC_BEGIN

// The first step of every action's copyWithZone: the object to fill is the
// one a subclass put into the zone, or a new T with a zone of its own that
// the caller deletes (through pNewZone) once the chain has run.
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

// A whole copyWithZone for the actions whose copy is their base's copy of
// the shared state, then one of their init methods with their creation
// arguments (read from the source action):
//
//     return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCWaves3D::initWithWaves, m_nWaves, ...);
//
// Without an init method the copy is the base's copy into a new T.
template <class Base, class T>
T* ccActionCopyWith(T* pSource, CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    T* pCopy = ccActionCopyTarget<T>(pZone, pNewZone);
    pSource->Base::copyWithZone(pZone);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

template <class Base, class T, class C, class... P, class... A>
T* ccActionCopyWith(T* pSource, CCZone* pZone, bool (C::*init)(P...), A&&... args)
{
    CCZone* pNewZone = NULL;
    T* pCopy = ccActionCopyTarget<T>(pZone, pNewZone);
    pSource->Base::copyWithZone(pZone);
    (pCopy->*init)(std::forward<A>(args)...);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

NS_CC_END

#endif
