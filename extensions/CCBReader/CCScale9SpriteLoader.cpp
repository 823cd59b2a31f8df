/*
 * Applies layout properties to a nine-slice sprite: its frame, colour, opacity, preferred size and
 * the four insets. Two names, "blendFunc" and "contentSize", are matched on purpose and then
 * ignored, so that they do not reach CCNodeLoader. Other names go on to the base handler of the
 * same type.
 */
#include "CCScale9SpriteLoader.h"

NS_CC_EXT_BEGIN

void CCScale9SpriteLoader::onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                       CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("spriteFrame")) {
        if (pCCSpriteFrame) {
            // Runs the sprite's init on the node that createCCNode already made, so a frame that
            // comes after other properties initialises a sprite that already has them. A null
            // frame skips this and leaves the sprite as created.
            static_cast<CCScale9Sprite*>(pNode)->initWithSpriteFrame(pCCSpriteFrame);
        }
    } else {
        CCNodeLoader::onHandlePropTypeSpriteFrame(pNode, pParent, pPropertyName, pCCSpriteFrame, pCCBReader);
    }
}

void CCScale9SpriteLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                  ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("color")) {
        static_cast<CCScale9Sprite*>(pNode)->setColor(pCCColor3B);
    } else {
        CCNodeLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCScale9SpriteLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                unsigned char pByte, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("opacity")) {
        static_cast<CCScale9Sprite*>(pNode)->setOpacity(pByte);
    } else {
        CCNodeLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCScale9SpriteLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                     ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    // The empty branch does real work: without it the name would fall through to the base handler.
    if (PROPERTY_IS("blendFunc")) {
        // The nine-slice sprite keeps its own blending.
    } else {
        CCNodeLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

void CCScale9SpriteLoader::onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                                CCBReader* pCCBReader)
{
    // Matched ahead of the base, so a "contentSize" in the file cannot compete with the preferred
    // size set below.
    if (PROPERTY_IS("contentSize")) {
        // The preferred size decides the size.
    } else if (PROPERTY_IS("preferedSize")) {
        // The property name is tested with a single r, unlike the setter's name. Correcting the
        // string would stop it from matching that property.
        static_cast<CCScale9Sprite*>(pNode)->setPreferredSize(pSize);
    } else {
        CCNodeLoader::onHandlePropTypeSize(pNode, pParent, pPropertyName, pSize, pCCBReader);
    }
}

void CCScale9SpriteLoader::onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 float pFloat, CCBReader* pCCBReader)
{
    CCScale9Sprite* pSprite = static_cast<CCScale9Sprite*>(pNode);
    // Each inset is its own property and changes one edge. An "insetLeft" of 12 calls
    // setInsetLeft(12) and none of the other three setters.
    if (PROPERTY_IS("insetLeft")) {
        pSprite->setInsetLeft(pFloat);
    } else if (PROPERTY_IS("insetTop")) {
        pSprite->setInsetTop(pFloat);
    } else if (PROPERTY_IS("insetRight")) {
        pSprite->setInsetRight(pFloat);
    } else if (PROPERTY_IS("insetBottom")) {
        pSprite->setInsetBottom(pFloat);
    } else {
        CCNodeLoader::onHandlePropTypeFloat(pNode, pParent, pPropertyName, pFloat, pCCBReader);
    }
}

NS_CC_EXT_END
