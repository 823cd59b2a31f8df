#ifndef TARVEX_TEST_NODE_CHAINS_H
#define TARVEX_TEST_NODE_CHAINS_H

#include "CCNode.h"

// `bottom` hung below a chain of `count` plain nodes, so that `bottom` is at
// depth `count` (the top node at depth 0). Returns the top node
// (autoreleased); the chain lives as long as the caller holds the top.
inline engine2d::CCNode* hangBelowChain(unsigned int count, engine2d::CCNode* bottom)
{
    engine2d::CCNode* top = engine2d::CCNode::create();
    engine2d::CCNode* last = top;
    for (unsigned int i = 1; i < count; ++i) {
        engine2d::CCNode* n = engine2d::CCNode::create();
        last->addChild(n);
        last = n;
    }
    last->addChild(bottom);
    return top;
}

#endif
