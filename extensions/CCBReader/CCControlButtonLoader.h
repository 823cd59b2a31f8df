/*
 * Declares the loader for CCControlButton nodes. It overrides the handlers for those value types
 * in which a button has properties of its own, and inherits the others from CCControlLoader.
 */
#ifndef ENGINE2D_EXT_CCCONTROLBUTTONLOADER_H
#define ENGINE2D_EXT_CCCONTROLBUTTONLOADER_H

#include "CCControlButton.h"
#include "CCControlLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCControlButtonLoader : public CCControlLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCControlButtonLoader);

protected:
    /* The handlers cast pNode to CCControlButton without a check, so the class named here must be
       that class or one derived from it. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCControlButton);
    /* Takes "zoomOnTouchDown"; "enabled" and "selected" are left to CCControlLoader. */
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeString(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pString,
                                        CCBReader* pCCBReader) override;
    /* Takes the font name of a title, one property per state, "titleTTF|1" to "titleTTF|3". */
    virtual void onHandlePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pFontTTF,
                                         CCBReader* pCCBReader) override;
    /* Takes the title font size per state, so "titleTTFSize|3" sets the size for the disabled
       state. */
    virtual void onHandlePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloatScale,
                                            CCBReader* pCCBReader) override;
    virtual void onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPoint,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                      CCBReader* pCCBReader) override;
    /* Takes the background per state; a NULL frame leaves the button as it is. */
    virtual void onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                             CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
