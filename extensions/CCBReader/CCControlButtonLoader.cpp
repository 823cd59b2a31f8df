/*
 * Applies the properties of a button read from a layout file to a CCControlButton. Names that
 * exist once per control state carry a suffix such as "title|1"; stateOf splits off the state, and
 * setForState passes the value and state to the matching setter. The remaining button names are
 * compared whole. A name that a handler does not know goes on unchanged to the same handler of
 * CCControlLoader.
 */
#include "CCControlButtonLoader.h"

NS_CC_EXT_BEGIN

// The control state that a "|1", "|2" or "|3" suffix of a property named
// base addresses, or 0 when the name is not base with such a suffix.
static CCControlState stateOf(CCString* pPropertyName, const char* base)
{
    std::string name(pPropertyName->getCString());
    std::string prefix = std::string(base) + "|";
    // The length is tested first, so exactly one character may follow the bar. For base "title"
    // the prefix "title|" has 6 characters and "title|2" has 7, which passes; "titleTTF|1" has 10
    // and is refused.
    if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    // The index is that of the last character: in "title|2" it is 6, where '2' selects the
    // highlighted state.
    switch (name[prefix.size()]) {
    case '1': return CCControlStateNormal;
    case '2': return CCControlStateHighlighted;
    case '3': return CCControlStateDisabled;
    // An unknown digit, as in "title|4", counts as no match, so the property goes to the base
    // loader instead of to some default state.
    default: return 0;
    }
}

// Hands a per-state property to the button's setter for that state; false,
// with nothing set, when the name is not base with a state suffix.
template <class V>
static bool setForState(CCNode* pNode, CCString* pPropertyName, const char* base,
                        void (CCControlButton::*setter)(V, CCControlState), V value)
{
    // V is deduced from both the setter and the value, so the two types must agree exactly. The
    // state 0 can stand for "no match" only while no real control state has that value.
    CCControlState state = stateOf(pPropertyName, base);
    if (!state) {
        return false;
    }
    (static_cast<CCControlButton*>(pNode)->*setter)(value, state);
    return true;
}

void CCControlButtonLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                                  CCBReader* pCCBReader)
{
    if (PROPERTY_IS("zoomOnTouchDown")) {
        static_cast<CCControlButton*>(pNode)->setZoomOnTouchDown(pCheck);
    } else {
        CCControlLoader::onHandlePropTypeCheck(pNode, pParent, pPropertyName, pCheck, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeString(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                   CCString* pString, CCBReader* pCCBReader)
{
    // Calls stateOf directly rather than setForState, because the value has to be wrapped in a new
    // string object once the name is known to match.
    CCControlState state = stateOf(pPropertyName, "title");
    if (state) {
        // The button gets an autoreleased copy of the text, separate from pString.
        static_cast<CCControlButton*>(pNode)->setTitleForState(CCString::create(pString->getCString()), state);
    } else {
        CCControlLoader::onHandlePropTypeString(pNode, pParent, pPropertyName, pString, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                    CCString* pFontTTF, CCBReader* pCCBReader)
{
    // The base name "titleTTF" does not catch "titleTTFSize|1", since stateOf requires the bar
    // right after the base name.
    if (!setForState(pNode, pPropertyName, "titleTTF", &CCControlButton::setTitleTTFForState, pFontTTF->getCString())) {
        CCControlLoader::onHandlePropTypeFontTTF(pNode, pParent, pPropertyName, pFontTTF, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                       float pFloatScale, CCBReader* pCCBReader)
{
    if (!setForState(pNode, pPropertyName, "titleTTFSize", &CCControlButton::setTitleTTFSizeForState, pFloatScale)) {
        CCControlLoader::onHandlePropTypeFloatScale(pNode, pParent, pPropertyName, pFloatScale, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                  CCPoint pPoint, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("labelAnchorPoint")) {
        static_cast<CCControlButton*>(pNode)->setLabelAnchorPoint(pPoint);
    } else {
        CCControlLoader::onHandlePropTypePoint(pNode, pParent, pPropertyName, pPoint, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                                 CCBReader* pCCBReader)
{
    // The name is spelled with a single r here, unlike the setter; it must stay equal to the name
    // in the layout files or the size is no longer applied.
    if (PROPERTY_IS("preferedSize")) {
        static_cast<CCControlButton*>(pNode)->setPreferredSize(pSize);
    } else {
        CCControlLoader::onHandlePropTypeSize(pNode, pParent, pPropertyName, pSize, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                        CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader)
{
    CCControlState state = stateOf(pPropertyName, "backgroundSpriteFrame");
    if (state) {
        // With a NULL frame the button keeps its present background for that state. The property
        // still counts as handled and is not passed to the base loader.
        if (pCCSpriteFrame) {
            static_cast<CCControlButton*>(pNode)->setBackgroundSpriteFrameForState(pCCSpriteFrame, state);
        }
    } else {
        CCControlLoader::onHandlePropTypeSpriteFrame(pNode, pParent, pPropertyName, pCCSpriteFrame, pCCBReader);
    }
}

void CCControlButtonLoader::onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                   ccColor3B pCCColor3B, CCBReader* pCCBReader)
{
    if (!setForState(pNode, pPropertyName, "titleColor", &CCControlButton::setTitleColorForState, pCCColor3B)) {
        CCControlLoader::onHandlePropTypeColor3(pNode, pParent, pPropertyName, pCCColor3B, pCCBReader);
    }
}

NS_CC_EXT_END
