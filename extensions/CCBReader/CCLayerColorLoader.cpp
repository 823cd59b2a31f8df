/*
 * Applies the colour, opacity and blend function read from a layout file to a CCLayerColor. Names
 * that are not known here go on to CCLayerLoader, not straight to CCNodeLoader, so that handling
 * common to layers is kept.
 */
#include "CCLayerColorLoader.h"

NS_CC_EXT_BEGIN

void CCLayerColorLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("color")) {
        // The unchecked cast requires a CCLayerColor, as in the two handlers below.
        static_cast<CCLayerColor*>(pNode)->setColor(pCCColor3B);
    } else {
        CCLayerLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCLayerColorLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                              unsigned char pByte, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("opacity")) {
        // Opacity is set apart from the colour, because ccColor3B has no alpha part.
        static_cast<CCLayerColor*>(pNode)->setOpacity(pByte);
    } else {
        CCLayerLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCLayerColorLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                   ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCLayerColor*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCLayerLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

NS_CC_EXT_END
