#ifndef ENGINE2D_CREATE_H
#define ENGINE2D_CREATE_H

// The static creators of two-phase construction, written once: a new T, one
// of its init methods, then the object autoreleased, or null with the
// half-built object released.

#include <utility>

#include "CCObject.h"

NS_CC_BEGIN

// The tail of every creator: pObject autoreleased when its init succeeded,
// else released (and so destroyed) and null.
//
//     CCGrid3D* pRet = new CCGrid3D();
//     return ccInitedOrNull(pRet, pRet->initWithSize(gridSize));
template <class T>
T* ccInitedOrNull(T* pObject, bool bInited)
{
    if (bInited) {
        pObject->autorelease();
        return pObject;
    }
    pObject->release();
    return NULL;
}

// The whole creator where the init method is not overloaded:
//
//     return ccCreateWith<CCWaves3D>(&CCWaves3D::initWithWaves, wav, amp, gridSize, duration);
//
// The init method may be inherited (C is then a base of T); a virtual one is
// reached through T's table, as a direct call would be.
// An init method that throws (std::bad_alloc: memory ran out) lets the
// half-built object go before the exception goes on.
template <class T, class C, class... P, class... A>
T* ccCreateWith(bool (C::*init)(P...), A&&... args)
{
    T* pRet = new T();
    bool bInited;
    try {
        bInited = (pRet->*init)(std::forward<A>(args)...);
    } catch (...) {
        pRet->release();
        throw;
    }
    return ccInitedOrNull(pRet, bInited);
}

// The creator for an init method that is overloaded, or a condition around
// it: init(pRet) calls it. As ccCreateWith, an init that throws lets the
// half-built object go.
//
//     return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithTexture(pTexture); });
template <class T, class F>
T* ccCreateBy(F init)
{
    T* pRet = new T();
    bool bInited;
    try {
        bInited = init(pRet);
    } catch (...) {
        pRet->release();
        throw;
    }
    return ccInitedOrNull(pRet, bInited);
}

NS_CC_END

#endif
