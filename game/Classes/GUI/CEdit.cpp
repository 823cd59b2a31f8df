#include "CEdit.h"

#include <cmath>
#include <cstdlib>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCScriptSupport.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"

USING_NS_CC;

namespace {

// The edit event codes the script handler receives.
enum { kBegin = 0, kEnd = 1, kChanged = 2, kReturn = 3 };

} // namespace

CEdit::CEdit()
: m_obTouchBegin(0, 0)
, m_nCharLimit(0)
, m_bPassword(false)
, m_nEditHandler(0)
{
}

CEdit::~CEdit()
{
    unregisterScriptHandler();
}

CEdit* CEdit::create(const char* placeholder, const char* fontName, float fontSize)
{
    CEdit* edit = new CEdit();
    if (!edit->initWithString("", fontName, fontSize)) {
        delete edit;
        return NULL;
    }
    edit->autorelease();
    if (placeholder) {
        edit->setPlaceHolder(placeholder);
    }
    return edit;
}

CEdit* CEdit::textFieldWithPlaceHolder(const char* placeholder, const char* fontName, float fontSize)
{
    return create(placeholder, fontName, fontSize);
}

void CEdit::openIME()
{
    // The handlers may remove and release this field.
    retain();
    attachWithIME();
    executeCEditHandler(kBegin);
    release();
}

void CEdit::closeIME()
{
    detachWithIME();
}

CCRect CEdit::getRect()
{
    const CCSize& size = getContentSize();
    // A script may give the field a negative or NaN size.
    return CCRectSpanning(0, 0, size.width, size.height);
}

bool CEdit::isInTextField(CCTouch* pTouch)
{
    CCPoint p = convertTouchToNodeSpace(pTouch);
    CCLog("x=%f,y=%f", p.x, p.y);
    return getRect().containsPoint(p);
}

void CEdit::registerScriptHandler(int nHandler)
{
    unregisterScriptHandler();
    m_nEditHandler = nHandler;
}

void CEdit::unregisterScriptHandler(void)
{
    if (m_nEditHandler) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine()) {
            engine->removeScriptHandler(m_nEditHandler);
        }
        m_nEditHandler = 0;
    }
}

void CEdit::executeCEditHandler(int nEvent)
{
    if (!m_nEditHandler) {
        return;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (engine) {
        // The handler may remove the field.
        retain();
        engine->executeEditBoxEvent(m_nEditHandler, nEvent);
        release();
    }
}

void CEdit::setString(const char* text)
{
    m_strText = text ? text : "";
    CCTextFieldTTF::setString(m_strText.c_str());
}

void CEdit::showKeptText()
{
    if (m_bPassword) {
        CCTextFieldTTF::setString(std::string(m_strText.size(), '*').c_str());
    } else {
        CCTextFieldTTF::setString(m_strText.c_str());
    }
}

void CEdit::onEnter()
{
    CCTextFieldTTF::onEnter();
    // A handler removed or exited the field while it entered.
    if (!enterStands()) {
        return;
    }
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    setDelegate(this);
    // Entered again without an exit (a script calling onEnter itself), or
    // registered already as a touch-enabled sprite: the field keeps its one
    // handler.
    if (pDispatcher->willHaveHandler(this)) {
        CCLog("CEdit: the field is already registered with the touch dispatcher");
        return;
    }
    pDispatcher->addTargetedDelegate(this, 0, false);
}

void CEdit::onExit()
{
    // Entered by a script's own onEnter, the field may be held by nothing
    // but its touch handler.
    retain();
    CCTextFieldTTF::onExit();
    CCDirector::sharedDirector()->getTouchDispatcher()->removeDelegate(this);
    release();
}

bool CEdit::ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    for (CCNode* n = this; n != NULL; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    m_obTouchBegin = pTouch->getLocation();
    return true;
}

void CEdit::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    const CCPoint end = pTouch->getLocation();
    // A tap moves less than 16 points (whole points, the fraction dropped),
    // compared in floats: a touch far outside (or a NaN) must not overflow
    // an int.
    const float dx = end.x - m_obTouchBegin.x;
    const float dy = end.y - m_obTouchBegin.y;
    if (!(std::fabs(dx) < 16.0f && std::fabs(dy) < 16.0f)) {
        m_obTouchBegin = CCPoint(-1, -1);
        return;
    }
    if (isInTextField(pTouch)) {
        openIME();
    } else {
        detachWithIME();
    }
}

bool CEdit::onTextFieldAttachWithIME(CCTextFieldTTF* sender)
{
    CC_UNUSED_PARAM(sender);
    return false;
}

bool CEdit::onTextFieldDetachWithIME(CCTextFieldTTF* sender)
{
    CC_UNUSED_PARAM(sender);
    // The first handler may remove and release this field.
    retain();
    executeCEditHandler(kReturn);
    executeCEditHandler(kEnd);
    release();
    return false;
}

bool CEdit::onTextFieldInsertText(CCTextFieldTTF* sender, const char* text, int nLen)
{
    CC_UNUSED_PARAM(sender);
    if (nLen == 1 && text[0] == '\n') {
        return false; // the return key: the text field lets the keyboard go
    }
    if (m_nCharLimit > 0 && getCharCount() >= m_nCharLimit) {
        return true;
    }
    m_strText.append(text, (size_t)nLen);
    showKeptText();
    executeCEditHandler(kChanged);
    return true;
}

bool CEdit::onTextFieldDeleteBackward(CCTextFieldTTF* sender, const char* delText, int nLen)
{
    CC_UNUSED_PARAM(sender);
    CC_UNUSED_PARAM(delText);
    CC_UNUSED_PARAM(nLen);
    if (m_strText.empty()) {
        return true;
    }
    // The last whole character goes: in password mode the field deletes one
    // "*" (one byte), and cutting that many bytes would leave the lead bytes
    // of a longer character in the kept text.
    size_t start = m_strText.size() - 1;
    while (start > 0 && ((unsigned char)m_strText[start] & 0xC0) == 0x80) {
        start--;
    }
    m_strText.erase(start);
    showKeptText();
    executeCEditHandler(kChanged);
    // Shown already (the placeholder when nothing is left): the field does
    // not delete again.
    return true;
}
