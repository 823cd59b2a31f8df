#ifndef ENGINE2D_EXT_EDIT_BOX_DELEGATE_H
#define ENGINE2D_EXT_EDIT_BOX_DELEGATE_H

#include <string>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_EXT_BEGIN

class CCEditBox;

// Receives the editing events of an edit box. Every end of editing (return
// key, closeKeyboard, the box leaving the scene) reports
// editBoxEditingDidEnd followed by editBoxReturn.
//
// A box does not keep its delegate alive (a box may be its delegate's child,
// or two boxes each other's delegate): the delegate knows the boxes it
// serves, and a delegate that is destroyed leaves them without one.
class CC_DLL CCEditBoxDelegate
{
public:
    CCEditBoxDelegate() {}
    // A copy serves no box.
    CCEditBoxDelegate(const CCEditBoxDelegate&) {}
    CCEditBoxDelegate& operator=(const CCEditBoxDelegate&) { return *this; }
    virtual ~CCEditBoxDelegate();
    virtual void editBoxEditingDidBegin(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }
    virtual void editBoxEditingDidEnd(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }
    virtual void editBoxTextChanged(CCEditBox* editBox, const std::string& text)
    {
        CC_UNUSED_PARAM(editBox);
        CC_UNUSED_PARAM(text);
    }
    virtual void editBoxReturn(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }

private:
    friend class CCEditBox;
    // The boxes whose delegate this is, each once.
    std::vector<CCEditBox*> m_vServedBoxes;
};

NS_CC_EXT_END

#endif
