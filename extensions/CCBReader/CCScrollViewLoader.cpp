/*
 * Applies layout properties to a scroll view: its visible size, container, clipping, bouncing,
 * scale and direction. The main difference from a plain node is that "contentSize" sets the view's
 * window and not the node's content size. Unknown names go on to CCNodeLoader.
 */
#include "CCScrollViewLoader.h"

NS_CC_EXT_BEGIN

void CCScrollViewLoader::onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                              CCBReader* pCCBReader)
{
    if (PROPERTY_IS("contentSize")) {
        // Caught here so that the base handler does not see the name; the size in the file is that
        // of the visible area.
        static_cast<CCScrollView*>(pNode)->setViewSize(pSize);
    } else {
        CCNodeLoader::onHandlePropTypeSize(pNode, pParent, pPropertyName, pSize, pCCBReader);
    }
}

void CCScrollViewLoader::onHandlePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 CCNode* pCCBFileNode, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("container")) {
        // A missing nested file leaves the view's own container.
        if (pCCBFileNode && !pCCBFileNode->getParent()) {
            static_cast<CCScrollView*>(pNode)->setContainer(pCCBFileNode);
            // Called after setContainer, so the inset is worked out with the new container in
            // place.
            static_cast<CCScrollView*>(pNode)->updateInset();
        }
    } else {
        CCNodeLoader::onHandlePropTypeCCBFile(pNode, pParent, pPropertyName, pCCBFileNode, pCCBReader);
    }
}

void CCScrollViewLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                               CCBReader* pCCBReader)
{
    if (PROPERTY_IS("clipsToBounds")) {
        static_cast<CCScrollView*>(pNode)->setClippingToBounds(pCheck);
    } else if (PROPERTY_IS("bounces")) {
        static_cast<CCScrollView*>(pNode)->setBounceable(pCheck);
    } else {
        CCNodeLoader::onHandlePropTypeCheck(pNode, pParent, pPropertyName, pCheck, pCCBReader);
    }
}

void CCScrollViewLoader::onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloat,
                                               CCBReader* pCCBReader)
{
    if (PROPERTY_IS("scale")) {
        // Sets both axes to the same factor. No cast is needed, as setScale belongs to CCNode.
        pNode->setScale(pFloat);
    } else {
        CCNodeLoader::onHandlePropTypeFloat(pNode, pParent, pPropertyName, pFloat, pCCBReader);
    }
}

void CCScrollViewLoader::onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                        int pIntegerLabeled, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("direction")) {
        // The test treats None as the lowest and Both as the highest direction, so a new
        // enumerator must lie between them. The cast to the enum comes only after it; a number
        // outside keeps the current direction.
        if (pIntegerLabeled < kCCScrollViewDirectionNone || pIntegerLabeled > kCCScrollViewDirectionBoth) {
            CCLog("CCBReader: scroll direction %d out of range", pIntegerLabeled);
        } else {
            static_cast<CCScrollView*>(pNode)->setDirection((CCScrollViewDirection)pIntegerLabeled);
        }
    } else {
        CCNodeLoader::onHandlePropTypeIntegerLabeled(pNode, pParent, pPropertyName, pIntegerLabeled, pCCBReader);
    }
}

NS_CC_EXT_END
