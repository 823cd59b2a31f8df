/*
 * Declares the loader for CCLayerGradient nodes. It derives from CCLayerLoader and not from
 * CCLayerColorLoader, so "color" and "opacity" are not handled as they are for a plain colour
 * layer.
 */
#ifndef ENGINE2D_EXT_CCLAYERGRADIENTLOADER_H
#define ENGINE2D_EXT_CCLAYERGRADIENTLOADER_H

#include "CCLayerGradient.h"
#include "CCLayerLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCLayerGradientLoader : public CCLayerLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCLayerGradientLoader);

protected:
    /* Must stay in step with the casts to CCLayerGradient in the handlers. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCLayerGradient);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    /* Serves "vector"; other points go to CCLayerLoader. */
    virtual void onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPoint,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
