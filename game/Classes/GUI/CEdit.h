#ifndef GAME_GUI_CEDIT_H
#define GAME_GUI_CEDIT_H

// The game's lightweight edit field: an engine text field drawn in the
// scene. A tap on it opens the keyboard, a tap elsewhere closes it; it
// limits the number of characters, can mask its text for passwords, and
// reports the editing events (0 began, 1 ended, 2 changed, 3 return) to one
// script handler.
//
// The field keeps the typed text itself and shows it, or in password mode
// one "*" per byte of it. While the field is in the running scene it is a
// targeted touch delegate of priority 0 that does not swallow touches.

#include <string>

#include "CCTextFieldTTF.h"

class CEdit : public engine2d::CCTextFieldTTF, public engine2d::CCTextFieldDelegate
{
public:
    CEdit();
    virtual ~CEdit();

    static CEdit* create(const char* placeholder, const char* fontName, float fontSize);
    static CEdit* textFieldWithPlaceHolder(const char* placeholder, const char* fontName, float fontSize);

    // 0 or less: no limit. The limit counts the characters the field shows.
    void setCharLimit(int n) { m_nCharLimit = n; }
    int getCharLimit() const { return m_nCharLimit; }
    // Applies to text typed from now on.
    void setPassword(bool b) { m_bPassword = b; }
    bool isPassword() const { return m_bPassword; }
    // The typed text, unmasked.
    const std::string& getKeptText() const { return m_strText; }

    void openIME();
    void closeIME();

    engine2d::CCRect getRect();
    bool isInTextField(engine2d::CCTouch* pTouch);

    virtual void registerScriptHandler(int nHandler);
    virtual void unregisterScriptHandler(void);
    int getEditHandler() const { return m_nEditHandler; }
    void executeCEditHandler(int nEvent);

    // The kept text becomes text, shown unmasked.
    virtual void setString(const char* text);

    virtual void onEnter();
    virtual void onExit();

    virtual bool ccTouchBegan(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent);
    virtual void ccTouchEnded(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent);

    // ---- its own text-field delegate
    virtual bool onTextFieldAttachWithIME(engine2d::CCTextFieldTTF* sender);
    virtual bool onTextFieldDetachWithIME(engine2d::CCTextFieldTTF* sender);
    virtual bool onTextFieldInsertText(engine2d::CCTextFieldTTF* sender, const char* text, int nLen);
    virtual bool onTextFieldDeleteBackward(engine2d::CCTextFieldTTF* sender, const char* delText, int nLen);

private:
    // The kept text, masked in password mode.
    void showKeptText();

    engine2d::CCPoint m_obTouchBegin;
    std::string m_strText;
    int m_nCharLimit;
    bool m_bPassword;
    int m_nEditHandler;
};

#endif
