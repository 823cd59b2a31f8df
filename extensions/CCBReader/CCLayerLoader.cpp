/*
 * Applies boolean properties from a layout file to a layer. Touch and accelerometer flags go to
 * their setters, the mouse and keyboard names are accepted without effect, and other names fall
 * through to the node loader.
 */
#include "CCLayerLoader.h"

NS_CC_EXT_BEGIN

void CCLayerLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                          CCBReader* pCCBReader)
{
    CCLayer* pLayer = static_cast<CCLayer*>(pNode);
    if (PROPERTY_IS("isTouchEnabled")) {
        pLayer->setTouchEnabled(pCheck);
    } else if (PROPERTY_IS("isAccelerometerEnabled")) {
        pLayer->setAccelerometerEnabled(pCheck);
    } else if (PROPERTY_IS("isMouseEnabled") || PROPERTY_IS("isKeyboardEnabled")) {
        // Nothing on this platform; not worth a log line either.
    } else {
        CCNodeLoader::onHandlePropTypeCheck(pNode, pParent, pPropertyName, pCheck, pCCBReader);
    }
}

NS_CC_EXT_END
