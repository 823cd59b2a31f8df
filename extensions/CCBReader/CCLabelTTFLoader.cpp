/*
 * Applies the properties of a TrueType label read from a layout file to a CCLabelTTF. The value
 * type selects the handler, and the property name then selects the setter. Names that are not
 * known here go on to CCNodeLoader. The two alignments share one handler and are the only values
 * checked for range before they are set.
 */
#include "CCLabelTTFLoader.h"

NS_CC_EXT_BEGIN

void CCLabelTTFLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                              ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("color")) {
        // The cast is unchecked here and in the handlers below, so pNode must be a CCLabelTTF or
        // derived from it.
        static_cast<CCLabelTTF*>(pNode)->setColor(pCCColor3B);
    } else {
        CCNodeLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                            unsigned char pByte, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("opacity")) {
        static_cast<CCLabelTTF*>(pNode)->setOpacity(pByte);
    } else {
        CCNodeLoader::onHandlePropTypeByte(pNode, pParent, pPropertyName, pByte, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                 ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCLabelTTF*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCNodeLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                               CCString* pFontTTF, CCBReader* pCCBReader)
{
    // The font name and "fontSize" arrive as separate properties in separate calls, so neither
    // handler may assume that the other has run.
    if (PROPERTY_IS("fontName")) {
        static_cast<CCLabelTTF*>(pNode)->setFontName(pFontTTF->getCString());
    } else {
        CCNodeLoader::onHandlePropTypeFontTTF(pNode, pParent, pPropertyName, pFontTTF, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeText(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pText,
                                            CCBReader* pCCBReader)
{
    if (PROPERTY_IS("string")) {
        static_cast<CCLabelTTF*>(pNode)->setString(pText->getCString());
    } else {
        CCNodeLoader::onHandlePropTypeText(pNode, pParent, pPropertyName, pText, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                  float pFloatScale, CCBReader* pCCBReader)
{
    // The size comes in as a float scale value, which is why it is handled here and not with the
    // font name.
    if (PROPERTY_IS("fontSize")) {
        static_cast<CCLabelTTF*>(pNode)->setFontSize(pFloatScale);
    } else {
        CCNodeLoader::onHandlePropTypeFloatScale(pNode, pParent, pPropertyName, pFloatScale, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                      int pIntegerLabeled, CCBReader* pCCBReader)
{
    // The result is kept because it is needed twice: to recognise the property and, after the
    // range check, to choose between the two setters.
    bool bHorizontal = PROPERTY_IS("horizontalAlignment");
    if (bHorizontal || PROPERTY_IS("verticalAlignment")) {
        // Only the three alignments exist; another number from a file is
        // refused rather than stored as an alignment.
        if (pIntegerLabeled < 0 || pIntegerLabeled > 2) {
            // The property counts as handled even so: the base loader is not called, and the label
            // keeps the alignment it had. For example, 3 for "verticalAlignment" is only logged.
            CCLog("CCBReader: alignment %d out of range for %s", pIntegerLabeled, pPropertyName->getCString());
        } else if (bHorizontal) {
            // The cast from int is valid because the value is now 0, 1 or 2, which are left,
            // centre and right.
            static_cast<CCLabelTTF*>(pNode)->setHorizontalAlignment((CCTextAlignment)pIntegerLabeled);
        } else {
            // Reached only for "verticalAlignment", where 0, 1 and 2 mean top, centre and bottom.
            static_cast<CCLabelTTF*>(pNode)->setVerticalAlignment((CCVerticalTextAlignment)pIntegerLabeled);
        }
    } else {
        CCNodeLoader::onHandlePropTypeIntegerLabeled(pNode, pParent, pPropertyName, pIntegerLabeled, pCCBReader);
    }
}

void CCLabelTTFLoader::onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                            CCBReader* pCCBReader)
{
    // These are the dimensions of the text area; a size property with another name goes to
    // CCNodeLoader.
    if (PROPERTY_IS("dimensions")) {
        static_cast<CCLabelTTF*>(pNode)->setDimensions(pSize);
    } else {
        CCNodeLoader::onHandlePropTypeSize(pNode, pParent, pPropertyName, pSize, pCCBReader);
    }
}

NS_CC_EXT_END
