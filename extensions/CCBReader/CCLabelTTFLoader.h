/*
 * Declares the loader for CCLabelTTF nodes. Its overrides cover the value types in which such a
 * label has its own properties; value types without an override here are served by CCNodeLoader
 * directly.
 */
#ifndef ENGINE2D_EXT_CCLABELTTFLOADER_H
#define ENGINE2D_EXT_CCLABELTTFLOADER_H

#include "CCLabelTTF.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCLabelTTFLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCLabelTTFLoader);

protected:
    /* The node class named here has to fit the casts to CCLabelTTF in the handlers. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCLabelTTF);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
    /* Serves "fontName"; the size of the font comes through onHandlePropTypeFloatScale. */
    virtual void onHandlePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pFontTTF,
                                         CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeText(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pText,
                                      CCBReader* pCCBReader) override;
    /* Serves "fontSize", taking the float as it is given, without scaling it here. */
    virtual void onHandlePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloatScale,
                                            CCBReader* pCCBReader) override;
    /* Serves both alignments; a number outside 0 to 2 is logged and dropped. */
    virtual void onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                int pIntegerLabeled, CCBReader* pCCBReader) override;
    /* Serves "dimensions" and passes other sizes on to CCNodeLoader. */
    virtual void onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                      CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
