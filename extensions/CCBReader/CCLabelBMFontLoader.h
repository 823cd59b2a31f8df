/*
 * Declares the loader for CCLabelBMFont nodes, with one override for each value type in which the
 * label has a property of its own.
 */
#ifndef ENGINE2D_EXT_CCLABELBMFONTLOADER_H
#define ENGINE2D_EXT_CCLABELBMFONTLOADER_H

#include "CCLabelBMFont.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCLabelBMFontLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCLabelBMFontLoader);

protected:
    /* Fixes the node class that the handlers' casts depend on; change both together. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCLabelBMFont);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B,
                                        CCBReader* pCCBReader) override;
    /* Receives "opacity" as a byte, so its range is 0 to 255. */
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
    /* Serves "fntFile", a value type separate from the "fontName" of TTF labels. */
    virtual void onHandlePropTypeFntFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pFntFile,
                                         CCBReader* pCCBReader) override;
    /* Serves "string", the text that the label shows. */
    virtual void onHandlePropTypeText(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pText,
                                      CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
