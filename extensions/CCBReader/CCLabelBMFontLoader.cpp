/*
 * Applies the properties of a bitmap font label read from a layout file to a CCLabelBMFont. Each
 * handler serves one value type and compares the property name with the single name it knows. On a
 * match it calls the label's setter; otherwise the call goes on with the same arguments to
 * CCNodeLoader.
 */
#include "CCLabelBMFontLoader.h"

NS_CC_EXT_BEGIN

void CCLabelBMFontLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("color")) {
        // The cast is unchecked and relies on pNode being the CCLabelBMFont that this loader
        // creates; the same holds for the other handlers here.
        static_cast<CCLabelBMFont*>(pNode)->setColor(pCCColor3B);
    } else {
        CCNodeLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCLabelBMFontLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                               unsigned char pByte, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("opacity")) {
        static_cast<CCLabelBMFont*>(pNode)->setOpacity(pByte);
    } else {
        CCNodeLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCLabelBMFontLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                    ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCLabelBMFont*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCNodeLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

void CCLabelBMFontLoader::onHandlePropTypeFntFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                  CCString* pFntFile, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("fntFile")) {
        // The font is given as the name of an fnt file, whereas CCLabelTTFLoader takes a font name
        // and a size.
        static_cast<CCLabelBMFont*>(pNode)->setFntFile(pFntFile->getCString());
    } else {
        CCNodeLoader::onHandlePropTypeFntFile(pNode, pParent, pPropertyName, pFntFile, pCCBReader);
    }
}

void CCLabelBMFontLoader::onHandlePropTypeText(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                               CCString* pText, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("string")) {
        // pText must not be NULL, since its characters are read before the label sees them.
        static_cast<CCLabelBMFont*>(pNode)->setString(pText->getCString());
    } else {
        CCNodeLoader::onHandlePropTypeText(pNode, pParent, pPropertyName, pText, pCCBReader);
    }
}

NS_CC_EXT_END
