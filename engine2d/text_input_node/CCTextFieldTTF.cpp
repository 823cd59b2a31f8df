/*
 * Joins the label, the input text and the keyboard. Typed text and deletions change m_pInputText;
 * setString hands the label either that text or the placeholder and recounts the characters.
 * Attaching and detaching go through the dispatcher first, and only its success moves the GL
 * view's keyboard. Since the delegate's answers may release the field, attaching, detaching,
 * inserting and deleting hold a reference until they finish.
 */
#include "CCTextFieldTTF.h"

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCIMEDispatcher.h"

NS_CC_BEGIN

static void setKeyboardShown(bool bShown)
{
    CCEGLViewProtocol* pView = CCDirector::sharedDirector()->getOpenGLView();
    // Without a GL view the request is dropped.
    if (pView) {
        pView->setIMEKeyboardState(bShown);
    }
}

CCTextFieldTTF::CCTextFieldTTF()
    : m_pDelegate(NULL)
    , m_nCharCount(0)
{
    m_ColorSpaceHolder = ccc3(127, 127, 127);
}

CCTextFieldTTF::~CCTextFieldTTF()
{
    CCIMEDispatcher* pDispatcher = CCIMEDispatcher::sharedDispatcher();
    // Read before removeDelegate, which clears the attachment: asked afterwards, this would be
    // false even for the attached field.
    const bool bAttached = pDispatcher->getAttachedDelegate() == static_cast<CCIMEDelegate*>(this);
    // Out of the list first: the keyboard's hide notices must not reach a
    // field being destroyed.
    pDispatcher->removeDelegate(this);
    // The view is told directly: detachWithIME would ask the delegate, which may refuse, and would
    // retain a field already being destroyed.
    if (bAttached) {
        setKeyboardShown(false);
    }
}

CCTextFieldTTF* CCTextFieldTTF::textFieldWithPlaceHolder(const char* placeholder, const CCSize& dimensions,
                                                         CCTextAlignment alignment, const char* fontName,
                                                         float fontSize)
{
    CCTextFieldTTF* pRet = new CCTextFieldTTF();
    // Starts with an empty text; setPlaceHolder below then puts the placeholder on the label, as
    // there is no input yet.
    if (pRet->initWithPlaceHolder("", dimensions, alignment, fontName, fontSize)) {
        // The caller gets an autoreleased field and must retain it, or add it to a parent, to keep
        // it.
        pRet->autorelease();
        if (placeholder) {
            pRet->setPlaceHolder(placeholder);
        }
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

CCTextFieldTTF* CCTextFieldTTF::textFieldWithPlaceHolder(const char* placeholder, const char* fontName,
                                                         float fontSize)
{
    CCTextFieldTTF* pRet = new CCTextFieldTTF();
    if (pRet->CCLabelTTF::initWithString("", fontName, fontSize)) {
        pRet->autorelease();
        if (placeholder) {
            pRet->setPlaceHolder(placeholder);
        }
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

bool CCTextFieldTTF::initWithPlaceHolder(const char* placeholder, const CCSize& dimensions,
                                         CCTextAlignment alignment, const char* fontName, float fontSize)
{
    // Null keeps the placeholder already held, unlike setPlaceHolder, where null empties it.
    if (placeholder) {
        m_pPlaceHolder = placeholder;
    }
    return CCLabelTTF::initWithString(m_pPlaceHolder.c_str(), fontName, fontSize, dimensions, alignment);
}

bool CCTextFieldTTF::initWithPlaceHolder(const char* placeholder, const char* fontName, float fontSize)
{
    if (placeholder) {
        m_pPlaceHolder = placeholder;
    }
    return CCLabelTTF::initWithString(m_pPlaceHolder.c_str(), fontName, fontSize);
}

// ---- keyboard

// The delegate's answers may run scripts that remove and release this
// field: it lives until the keyboard state is set.
bool CCTextFieldTTF::attachWithIME()
{
    retain();
    bool bRet = CCIMEDelegate::attachWithIME();
    if (bRet) {
        setKeyboardShown(true);
    }
    release();
    return bRet;
}

bool CCTextFieldTTF::detachWithIME()
{
    retain();
    bool bRet = CCIMEDelegate::detachWithIME();
    if (bRet) {
        setKeyboardShown(false);
    }
    release();
    return bRet;
}

bool CCTextFieldTTF::canAttachWithIME()
{
    // The delegate's true means refusal, hence the negation. Without a delegate the field agrees,
    // where the base class would refuse.
    return m_pDelegate ? !m_pDelegate->onTextFieldAttachWithIME(this) : true;
}

bool CCTextFieldTTF::canDetachWithIME()
{
    return m_pDelegate ? !m_pDelegate->onTextFieldDetachWithIME(this) : true;
}

int CCTextFieldTTF::utf8CharCount(const char* text, size_t len)
{
    int n = 0;
    for (size_t i = 0; i < len; ++i) {
        // Continuation bytes have the form 10xxxxxx. Of the bytes E4 BD A0 only E4 fails to match
        // it, so the three count as one character.
        if ((text[i] & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// The delegate may release the field: it lives until the call returns.
void CCTextFieldTTF::insertText(const char* text, int len)
{
    if (!text || len <= 0) {
        return;
    }
    std::string sInsert(text, (size_t)len);
    const size_t nPos = sInsert.find('\n');
    // Everything from the first newline on is cut: "ab\ncd" inserts "ab", then the newline is
    // handled below, and "cd" is dropped.
    if (nPos != std::string::npos) {
        sInsert.erase(nPos);
    }
    this->retain();
    bool bDone = false;
    // Input that starts with a newline leaves nothing to insert, so the delegate is asked about
    // the newline alone.
    if (!sInsert.empty()) {
        if (m_pDelegate && m_pDelegate->onTextFieldInsertText(this, sInsert.c_str(), (int)sInsert.size())) {
            bDone = true;   // refused: a newline in the input is not handled either
        } else {
            std::string sText(m_pInputText);
            sText.append(sInsert);
            // Goes through setString so that the label and the character count follow the new
            // text.
            setString(sText.c_str());
        }
    }
    if (!bDone && nPos != std::string::npos) {
        if (!m_pDelegate || !m_pDelegate->onTextFieldInsertText(this, "\n", 1)) {
            // Detaching asks the delegate once more, through canDetachWithIME, so it can still
            // keep the keyboard open.
            detachWithIME();
        }
    }
    this->release();
}

void CCTextFieldTTF::deleteBackward()
{
    const size_t nStrLen = m_pInputText.length();
    // A shown placeholder is not input: there is nothing to delete, and the delegate is not asked.
    if (!nStrLen) {
        return;
    }
    size_t nDeleteLen = 1;
    // Steps back over continuation bytes to the start of the last character. For "a" followed by
    // E4 BD A0 (4 bytes), A0 and BD raise nDeleteLen to 3 and E4 stops the loop, leaving "a". The
    // length test ends the walk at the first byte of the text.
    while (nStrLen > nDeleteLen && ((m_pInputText[nStrLen - nDeleteLen] & 0xC0) == 0x80)) {
        ++nDeleteLen;
    }
    this->retain();
    const std::string sDeleted = m_pInputText.substr(nStrLen - nDeleteLen);
    if (m_pDelegate && m_pDelegate->onTextFieldDeleteBackward(this, sDeleted.c_str(), (int)nDeleteLen)) {
        this->release();
        return;
    }
    // The last character is going: the text and count are emptied here, and the label gets the
    // placeholder directly.
    if (nStrLen <= nDeleteLen) {
        m_pInputText.clear();
        m_nCharCount = 0;
        CCLabelTTF::setString(m_pPlaceHolder.c_str());
    } else {
        std::string sText(m_pInputText.c_str(), nStrLen - nDeleteLen);
        setString(sText.c_str());
    }
    this->release();
}

const char* CCTextFieldTTF::getContentText()
{
    return m_pInputText.c_str();
}

// ---- text

void CCTextFieldTTF::setString(const char* text)
{
    m_pInputText = text ? text : "";
    if (m_pInputText.empty()) {
        CCLabelTTF::setString(m_pPlaceHolder.c_str());
    } else {
        CCLabelTTF::setString(m_pInputText.c_str());
    }
    m_nCharCount = utf8CharCount(m_pInputText.data(), m_pInputText.size());
}

const char* CCTextFieldTTF::getString()
{
    // While the placeholder is on the label this is "", not the text shown. The pointer holds only
    // until the input text changes.
    return m_pInputText.c_str();
}

void CCTextFieldTTF::setPlaceHolder(const char* text)
{
    m_pPlaceHolder = text ? text : "";
    // With input present the new placeholder is only stored; it appears once the text becomes
    // empty.
    if (m_pInputText.empty()) {
        CCLabelTTF::setString(m_pPlaceHolder.c_str());
    }
}

const char* CCTextFieldTTF::getPlaceHolder()
{
    return m_pPlaceHolder.c_str();
}

void CCTextFieldTTF::draw()
{
    if (m_pDelegate && m_pDelegate->onDraw(this)) {
        return;
    }
    if (!m_pInputText.empty()) {
        CCLabelTTF::draw();
        return;
    }
    // The placeholder: drawn in its own colour, the node keeps its colour.
    ccColor3B color = getColor();
    setColor(m_ColorSpaceHolder);
    CCLabelTTF::draw();
    // Without this, text typed later would be drawn in the placeholder's colour.
    setColor(color);
}

NS_CC_END
