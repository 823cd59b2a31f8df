/*
 * Runs the script-driven edit box: the editing callbacks funnel into executeEditBoxHandler, which
 * passes an event code to the one handler id held in m_nScriptHandler. That id is 0 when no
 * handler is registered, and the box gives it back to the script engine when it is replaced,
 * unregistered or destroyed.
 */
#include "MyCCEditBox.h"

#include "CCScale9Sprite.h"
#include "CCScriptSupport.h"

USING_NS_CC;
USING_NS_CC_EXT;

MyCCEditBox::MyCCEditBox()
: m_nScriptHandler(0)
{
}

MyCCEditBox::~MyCCEditBox()
{
    unregisterScriptHandler();
}

MyCCEditBox* MyCCEditBox::create(const CCSize& size, CCScale9Sprite* pNormal9SpriteBg,
                                 CCScale9Sprite* pPressed9SpriteBg, CCScale9Sprite* pDisabled9SpriteBg)
{
    MyCCEditBox* box = new MyCCEditBox();
    const bool ok = box->initWithSizeAndBackgroundSprite(size, pNormal9SpriteBg);
    box->setDelegate(box);
    if (!ok) {
        // The box is not autoreleased until set-up has succeeded, so on failure it is deleted
        // directly and the caller gets NULL.
        delete box;
        return NULL;
    }
    // The pressed and disabled sprites are optional; a NULL one leaves that state's background
    // unset here.
    if (pPressed9SpriteBg) {
        box->setBackgroundSpriteForState(pPressed9SpriteBg, CCControlStateHighlighted);
    }
    if (pDisabled9SpriteBg) {
        box->setBackgroundSpriteForState(pDisabled9SpriteBg, CCControlStateDisabled);
    }
    box->autorelease();
    return box;
}

void MyCCEditBox::registerScriptHandler(int nHandler)
{
    unregisterScriptHandler();
    m_nScriptHandler = nHandler;
}

void MyCCEditBox::unregisterScriptHandler(void)
{
    if (m_nScriptHandler) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine()) {
            engine->removeScriptHandler(m_nScriptHandler);
        }
        // Zeroed even when there is no engine to tell, so a later call, such as the destructor's,
        // does not release the same id twice.
        m_nScriptHandler = 0;
    }
}

void MyCCEditBox::executeEditBoxHandler(CCEditBox* pEditBox, int nEvent)
{
    CC_UNUSED_PARAM(pEditBox);
    if (!m_nScriptHandler) {
        return;
    }
    if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine()) {
        // The handler may remove the box.
        retain();
        engine->executeEditBoxEvent(m_nScriptHandler, nEvent);
        release();
    }
}

void MyCCEditBox::editBoxEditingDidBegin(CCEditBox* editBox)
{
    executeEditBoxHandler(editBox, kBoxEditingTypeBegin);
}

void MyCCEditBox::editBoxEditingDidEnd(CCEditBox* editBox)
{
    executeEditBoxHandler(editBox, kBoxEditingTypeEnd);
}

void MyCCEditBox::editBoxTextChanged(CCEditBox* editBox, const std::string& text)
{
    CC_UNUSED_PARAM(text);
    executeEditBoxHandler(editBox, kBoxEditingTypeChanged);
}

void MyCCEditBox::editBoxReturn(CCEditBox* editBox)
{
    executeEditBoxHandler(editBox, kBoxEditingTypeReturn);
}
