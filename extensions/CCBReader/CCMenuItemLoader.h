/*
 * Declares the handlers that menu item loaders share, for callback blocks and boolean flags. It
 * creates no node itself, so a derived loader must supply the CCMenuItem that both handlers cast
 * to.
 */
#ifndef ENGINE2D_EXT_CCMENUITEMLOADER_H
#define ENGINE2D_EXT_CCMENUITEMLOADER_H

#include "CCMenuItem.h"
#include "CCMenuItemImage.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

// Base of the menu-item loaders (never registered itself).
class CC_DLL CCMenuItemLoader : public CCNodeLoader
{
protected:
    virtual void onHandlePropTypeBlock(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, BlockData* pBlockData,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                       CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
