#ifndef GAME_GUI_MYCCEDITBOX_H
#define GAME_GUI_MYCCEDITBOX_H

// The edit box that scripts use: its own delegate, it turns the four editing
// events into calls of one script handler with the event code. Scripts read
// the text with getText.

#include "CCEditBox.h"

// The codes the script handler receives.
enum kBoxEditingType
{
    kBoxEditingTypeBegin = 0,
    kBoxEditingTypeEnd = 1,
    kBoxEditingTypeChanged = 2,
    kBoxEditingTypeReturn = 3,
};

class MyCCEditBox : public engine2d::extension::CCEditBox, public engine2d::extension::CCEditBoxDelegate
{
public:
    MyCCEditBox();
    virtual ~MyCCEditBox();

    static MyCCEditBox* create(const engine2d::CCSize& size, engine2d::extension::CCScale9Sprite* pNormal9SpriteBg,
                               engine2d::extension::CCScale9Sprite* pPressed9SpriteBg = NULL,
                               engine2d::extension::CCScale9Sprite* pDisabled9SpriteBg = NULL);

    // The edit-event handler (not the node-event one): the previous handler
    // is released first.
    virtual void registerScriptHandler(int nHandler);
    virtual void unregisterScriptHandler(void);
    int getEditHandler() const { return m_nScriptHandler; }
    void executeEditBoxHandler(engine2d::extension::CCEditBox* pEditBox, int nEvent);

    virtual void editBoxEditingDidBegin(engine2d::extension::CCEditBox* editBox);
    virtual void editBoxEditingDidEnd(engine2d::extension::CCEditBox* editBox);
    virtual void editBoxTextChanged(engine2d::extension::CCEditBox* editBox, const std::string& text);
    virtual void editBoxReturn(engine2d::extension::CCEditBox* editBox);

private:
    int m_nScriptHandler;
};

#endif
