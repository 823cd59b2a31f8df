#ifndef ENGINE2D_EXT_EDIT_BOX_DELEGATE_H
#define ENGINE2D_EXT_EDIT_BOX_DELEGATE_H

#include <string>

#include "CCPlatformMacros.h"

NS_CC_EXT_BEGIN

class CCEditBox;

// Receives the editing events of an edit box. Every end of editing (return
// key, closeKeyboard, the box leaving the scene) reports
// editBoxEditingDidEnd followed by editBoxReturn.
class CC_DLL CCEditBoxDelegate
{
public:
    virtual ~CCEditBoxDelegate() {}
    virtual void editBoxEditingDidBegin(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }
    virtual void editBoxEditingDidEnd(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }
    virtual void editBoxTextChanged(CCEditBox* editBox, const std::string& text)
    {
        CC_UNUSED_PARAM(editBox);
        CC_UNUSED_PARAM(text);
    }
    virtual void editBoxReturn(CCEditBox* editBox) { CC_UNUSED_PARAM(editBox); }
};

NS_CC_EXT_END

#endif
