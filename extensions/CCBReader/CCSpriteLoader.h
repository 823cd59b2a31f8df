/*
 * Declares the loader that builds a CCSprite for the scene reader and takes over five kinds of
 * property for it: colour, byte, blend function, sprite frame and flip. The remaining kinds keep
 * the handling of CCNodeLoader.
 */
#ifndef ENGINE2D_EXT_CCSPRITELOADER_H
#define ENGINE2D_EXT_CCSPRITELOADER_H

#include "CCSprite.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCSpriteLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCSpriteLoader);

protected:
    /* The handlers cast their node to CCSprite without a check, so a subclass that creates another
       node must keep to classes derived from CCSprite. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCSprite);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                             CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeFlip(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool* pFlip,
                                      CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
