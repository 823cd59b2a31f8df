/*
 * Declares a loader that creates a CCMenuItemImage and takes its sprite frames; callback blocks
 * and the enabled flag are left to the menu item loader it derives from.
 */
#ifndef ENGINE2D_EXT_CCMENUITEMIMAGELOADER_H
#define ENGINE2D_EXT_CCMENUITEMIMAGELOADER_H

#include "CCMenuItemLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCMenuItemImageLoader : public CCMenuItemLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCMenuItemImageLoader);

protected:
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCMenuItemImage);
    virtual void onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                             CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
