#ifndef ENGINE2D_RGBA_CHILDREN_H
#define ENGINE2D_RGBA_CHILDREN_H

// How colour, opacity and the opacity-modify flag pass from a node to the
// nodes it holds (menus, toggles, labels, controls): fn(p) for every element
// of the array that has the colour-and-opacity protocol, in array order;
// other elements are passed over. A null array has no elements.

#include "CCArray.h"
#include "CCProtocols.h"

NS_CC_BEGIN

template <class F>
void ccForEachRGBA(CCArray* pArray, F fn)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(pArray, pObj)
    {
        if (CCRGBAProtocol* pRGBA = dynamic_cast<CCRGBAProtocol*>(pObj)) {
            fn(pRGBA);
        }
    }
}

NS_CC_END

#endif
