/*
 * Declares a loader that builds a CCLayer and overrides just the handler for boolean properties,
 * leaving the other property types to the node loader.
 */
#ifndef ENGINE2D_EXT_CCLAYERLOADER_H
#define ENGINE2D_EXT_CCLAYERLOADER_H

#include "CCLayer.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCLayerLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCLayerLoader);

protected:
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCLayer);
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                       CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
