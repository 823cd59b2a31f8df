/*
 * Declares the loader for CCLayerColor nodes, which adds three single-colour properties to what
 * CCLayerLoader handles.
 */
#ifndef ENGINE2D_EXT_CCLAYERCOLORLOADER_H
#define ENGINE2D_EXT_CCLAYERCOLORLOADER_H

#include "CCLayerColor.h"
#include "CCLayerLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCLayerColorLoader : public CCLayerLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCLayerColorLoader);

protected:
    /* The handlers' casts to CCLayerColor rest on this node class. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCLayerColor);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    /* Serves "opacity"; a gradient layer has two such values and uses a loader of its own. */
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
