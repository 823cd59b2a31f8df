/*
 * Declares the shared layer between CCNodeLoader and the loaders of concrete controls.
 */
#ifndef ENGINE2D_EXT_CCCONTROLLOADER_H
#define ENGINE2D_EXT_CCCONTROLLOADER_H

#include "CCControl.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

// Base of the control loaders (never registered itself).
class CC_DLL CCControlLoader : public CCNodeLoader
{
protected:
    // Registers a target and its handler for the control events given in the data block.
    virtual void onHandlePropTypeBlockCCControl(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                BlockCCControlData* pBlockCCControlData, CCBReader* pCCBReader) override;
    // Derived loaders should pass unknown names here, or "enabled" and "selected" are lost for
    // their nodes.
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                       CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
