/*
 * Handles what menu items share, a callback and an enabled flag, and passes other names to the
 * node loader.
 */
#include "CCMenuItemLoader.h"

NS_CC_EXT_BEGIN

void CCMenuItemLoader::onHandlePropTypeBlock(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                             BlockData* pBlockData, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("block")) {
        // Null when no handler was resolved; the item then keeps its target. The caller deletes
        // the block afterwards, so copy its values and not the pointer.
        if (pBlockData) {
            static_cast<CCMenuItem*>(pNode)->setTarget(pBlockData->mTarget, pBlockData->mSELMenuHandler);
        }
    } else {
        CCNodeLoader::onHandlePropTypeBlock(pNode, pParent, pPropertyName, pBlockData, pCCBReader);
    }
}

void CCMenuItemLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                             CCBReader* pCCBReader)
{
    if (PROPERTY_IS("isEnabled")) {
        static_cast<CCMenuItem*>(pNode)->setEnabled(pCheck);
    } else {
        CCNodeLoader::onHandlePropTypeCheck(pNode, pParent, pPropertyName, pCheck, pCCBReader);
    }
}

NS_CC_EXT_END
