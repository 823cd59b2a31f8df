/*
 * Applies the properties of a gradient read from a layout file to a CCLayerGradient: a colour and
 * an opacity for each end, the direction and the blend function. Names that are not known here go
 * on to CCLayerLoader.
 */
#include "CCLayerGradientLoader.h"

NS_CC_EXT_BEGIN

void CCLayerGradientLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                   ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    // The cast is made before the name is tested, so pNode must be a CCLayerGradient even when the
    // property ends up in the base loader.
    CCLayerGradient* pLayer = static_cast<CCLayerGradient*>(pNode);
    if (PROPERTY_IS("startColor")) {
        pLayer->setStartColor(pCCColor3B);
    } else if (PROPERTY_IS("endColor")) {
        pLayer->setEndColor(pCCColor3B);
    } else {
        // A plain "color" also comes this way, since only the two ends are known here.
        CCLayerLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCLayerGradientLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 unsigned char pByte, CCBReader* pCCBReader)
{
    CCLayerGradient* pLayer = static_cast<CCLayerGradient*>(pNode);
    // Each end has its own opacity, so a gradient can fade, for example from 255 at the start to 0
    // at the end.
    if (PROPERTY_IS("startOpacity")) {
        pLayer->setStartOpacity(pByte);
    } else if (PROPERTY_IS("endOpacity")) {
        pLayer->setEndOpacity(pByte);
    } else {
        CCLayerLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCLayerGradientLoader::onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                  CCPoint pPoint, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("vector")) {
        // The point is used as the direction of the gradient and not as a position.
        static_cast<CCLayerGradient*>(pNode)->setVector(pPoint);
    } else {
        CCLayerLoader::onHandlePropTypePoint(pNode, pParent, pPropertyName, pPoint, pCCBReader);
    }
}

void CCLayerGradientLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                      ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCLayerGradient*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCLayerLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

NS_CC_EXT_END
