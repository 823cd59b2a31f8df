/*
 * Routes three sprite frame properties to the matching state of an image menu item and passes
 * other names to the menu item loader.
 */
#include "CCMenuItemImageLoader.h"

#include "CCMenuItemImage.h"

NS_CC_EXT_BEGIN

void CCMenuItemImageLoader::onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                        CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader)
{
    CCMenuItemImage* pItem = static_cast<CCMenuItemImage*>(pNode);
    if (PROPERTY_IS("normalSpriteFrame")) {
        // A null frame leaves the item as it is, yet the name counts as handled and is not
        // reported.
        if (pCCSpriteFrame) pItem->setNormalSpriteFrame(pCCSpriteFrame);
    } else if (PROPERTY_IS("selectedSpriteFrame")) {
        if (pCCSpriteFrame) pItem->setSelectedSpriteFrame(pCCSpriteFrame);
    } else if (PROPERTY_IS("disabledSpriteFrame")) {
        if (pCCSpriteFrame) pItem->setDisabledSpriteFrame(pCCSpriteFrame);
    } else {
        CCMenuItemLoader::onHandlePropTypeSpriteFrame(pNode, pParent, pPropertyName, pCCSpriteFrame, pCCBReader);
    }
}

NS_CC_EXT_END
