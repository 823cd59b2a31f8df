/*
 * Applies the properties read from a scene file to a sprite: its frame, flips, colour, opacity and
 * blend function. Each handler compares the property name with the one it knows, sets the value on
 * the node, and passes other names to CCNodeLoader. The casts are static and unchecked, so the
 * node must be a CCSprite, as the loader's node creation makes it.
 */
#include "CCSpriteLoader.h"

NS_CC_EXT_BEGIN

void CCSpriteLoader::onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("displayFrame")) {
        // A null frame leaves the sprite as it was created; the property still counts as handled
        // and is not passed on.
        if (pCCSpriteFrame) {
            static_cast<CCSprite*>(pNode)->setDisplayFrame(pCCSpriteFrame);
        }
    } else {
        CCNodeLoader::onHandlePropTypeSpriteFrame(pNode, pParent, pPropertyName, pCCSpriteFrame, pCCBReader);
    }
}

void CCSpriteLoader::onHandlePropTypeFlip(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool* pFlip,
                                          CCBReader* pCCBReader)
{
    if (PROPERTY_IS("flip")) {
        // pFlip must point to two values, x first: {true, false} mirrors the sprite left to right
        // and leaves it upright.
        static_cast<CCSprite*>(pNode)->setFlipX(pFlip[0]);
        static_cast<CCSprite*>(pNode)->setFlipY(pFlip[1]);
    } else {
        CCNodeLoader::onHandlePropTypeFlip(pNode, pParent, pPropertyName, pFlip, pCCBReader);
    }
}

void CCSpriteLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                            ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("color")) {
        static_cast<CCSprite*>(pNode)->setColor(pCCColor3B);
    } else {
        CCNodeLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCSpriteLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                          CCBReader* pCCBReader)
{
    if (PROPERTY_IS("opacity")) {
        static_cast<CCSprite*>(pNode)->setOpacity(pByte);
    } else {
        CCNodeLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCSpriteLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                               ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCSprite*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCNodeLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

NS_CC_EXT_END
