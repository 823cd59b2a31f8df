#ifndef ENGINE2D_EXT_CCNODELOADERLISTENER_H
#define ENGINE2D_EXT_CCNODELOADERLISTENER_H

#include "CCNode.h"

NS_CC_EXT_BEGIN

class CCNodeLoader;

// Told when a node of a layout file and all its children are complete.
class CC_DLL CCNodeLoaderListener
{
public:
    virtual ~CCNodeLoaderListener() {}
    virtual void onCCBNodeComplete(CCNode* pNode, CCNodeLoader* pNodeLoader) = 0;
};

NS_CC_EXT_END

#endif
