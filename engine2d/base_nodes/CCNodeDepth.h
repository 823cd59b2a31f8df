#ifndef __CCNODEDEPTH_H__
#define __CCNODEDEPTH_H__

#include "CCNode.h"

NS_CC_BEGIN

// NULL when a subtree `height` levels high (0: a node without children) may
// go below `parent` without passing kCCNodeMaxTreeDepth, else the text of
// the depth refusal. For callers that build what they add only after the
// check (a tile sprite, a nine-slice sprite's pieces, a menu item's image)
// and must leave everything as it was when addChild would refuse it.
inline const char* ccDepthRefusalBelow(CCNode* parent, unsigned int height)
{
    const unsigned long long deepest = (unsigned long long)parent->getTreeDepth() + 1 + height;
    return deepest >= kCCNodeMaxTreeDepth ? CCNode::treeDepthRefusal() : NULL;
}

NS_CC_END

#endif // __CCNODEDEPTH_H__
