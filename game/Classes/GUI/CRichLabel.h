#ifndef GAME_GUI_CRICHLABEL_H
#define GAME_GUI_CRICHLABEL_H

// A text label of the rich-text view. A link label (touch switched on, a
// click handler set) reports a tap to its script handler with the tap's
// location and the link of the cell it shows (its user data).

#include <string>

#include "CCLabelTTF.h"

class CRichLabel : public engine2d::CCLabelTTF
{
public:
    CRichLabel();
    virtual ~CRichLabel();

    static CRichLabel* create(const char* text, const char* fontName, float fontSize,
                              const engine2d::CCSize& dimensions, engine2d::CCTextAlignment hAlignment,
                              engine2d::CCVerticalTextAlignment vAlignment);

    // A tap: the touch ended less than 10 points (on each axis) from where
    // it began, inside the label.
    virtual void ccTouchEnded(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent);

    // Raises the rich-label click event with the handler id, the label, the
    // location and the link text; 0 without a handler.
    int executeScriptClickHandler(CCLabelTTF* label, float x, float y, const std::string& link);

    // Drops the click handler id without releasing it: the id belongs to
    // the rich-text view, which shares it among its links.
    void forgetScriptClickHandler() { m_nScriptClickHandler = 0; }
};

#endif
