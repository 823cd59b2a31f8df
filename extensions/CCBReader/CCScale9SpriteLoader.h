/*
 * Declares the loader that creates CCScale9Sprite nodes and handles the properties in which they
 * differ from plain nodes. It keeps no state of its own, so one instance can serve all sprites of
 * a layout.
 */
#ifndef ENGINE2D_EXT_CCSCALE9SPRITELOADER_H
#define ENGINE2D_EXT_CCSCALE9SPRITELOADER_H

#include "CCScale9Sprite.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCScale9SpriteLoader : public CCNodeLoader
{
public:
    /* Replaces the inherited factory, so that "CCScale9Sprite" is registered with this class and
       not with the base. */
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCScale9SpriteLoader);

protected:
    /* The overrides below cast to this node class without a check. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCScale9Sprite);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                             CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader) override;
    /* Takes over the size properties: the preferred size is applied and the content size is
       ignored. */
    virtual void onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloat,
                                       CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
