/*
 * Applies the properties that controls have in common: the event target and the enabled and
 * selected flags. Names that are not known here go on to CCNodeLoader, so a derived loader reaches
 * both levels by calling its base handler.
 */
#include "CCControlLoader.h"

NS_CC_EXT_BEGIN

void CCControlLoader::onHandlePropTypeBlockCCControl(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                     BlockCCControlData* pBlockCCControlData, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("ccControl")) {
        // Target, handler and event mask are read from the block straight away, so it must not be
        // NULL when the property is "ccControl".
        static_cast<CCControl*>(pNode)->addTargetWithActionForControlEvents(
            pBlockCCControlData->mTarget, pBlockCCControlData->mSELCCControlHandler,
            pBlockCCControlData->mControlEvents);
    } else {
        CCNodeLoader::onHandlePropTypeBlockCCControl(pNode, pParent, pPropertyName, pBlockCCControlData, pCCBReader);
    }
}

void CCControlLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                            CCBReader* pCCBReader)
{
    if (PROPERTY_IS("enabled")) {
        static_cast<CCControl*>(pNode)->setEnabled(pCheck);
    } else if (PROPERTY_IS("selected")) {
        static_cast<CCControl*>(pNode)->setSelected(pCheck);
    } else {
        CCNodeLoader::onHandlePropTypeCheck(pNode, pParent, pPropertyName, pCheck, pCCBReader);
    }
}

NS_CC_EXT_END
