/*
 * Turns a tap on a piece of rich text into a script event. A touch that ends close to its start
 * and inside the label is joined with the link held by the cell in the node's user data, and both
 * go through the script engine to the handler id. That user data must be a RichCell or NULL.
 */
#include "CRichLabel.h"

#include "CCScriptSupport.h"
#include "CCTouch.h"
#include "RichCell.h"

USING_NS_CC;

CRichLabel::CRichLabel()
{
}

CRichLabel::~CRichLabel()
{
}

CRichLabel* CRichLabel::create(const char* text, const char* fontName, float fontSize, const CCSize& dimensions,
                               CCTextAlignment hAlignment, CCVerticalTextAlignment vAlignment)
{
    CRichLabel* label = new CRichLabel();
    if (label->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment)) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
}

void CRichLabel::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (m_nScriptClickHandler == 0) {
        return;
    }
    m_obTouchEndLocation = pTouch->getLocation();
    const float dx = m_obTouchBeginLocation.x - m_obTouchEndLocation.x;
    const float dy = m_obTouchBeginLocation.y - m_obTouchEndLocation.y;
    // Written as a negated range test so that a NaN distance counts as no tap. From x 100, an end
    // at 109 passes and one at 110 does not.
    if (!(dx > -10 && dx < 10 && dy > -10 && dy < 10) || !touchInRect(pTouch)) {
        return;
    }
    std::string link;
    const RichCell* cell = static_cast<const RichCell*>(getUserData());
    if (cell != NULL && cell->kind == kRichCellLink) {
        link = static_cast<const RichCellLink*>(cell)->link;
    }
    executeScriptClickHandler(this, m_obTouchEndLocation.x, m_obTouchEndLocation.y, link);
}

int CRichLabel::executeScriptClickHandler(CCLabelTTF* label, float x, float y, const std::string& link)
{
    if (m_nScriptClickHandler == 0) {
        return 0;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (engine == NULL) {
        return 0;
    }
    // The handler may clear the view and so destroy this label.
    retain();
    // Kept in a local because release() may destroy the label.
    int ret = engine->executeRichLabelClickEvent(m_nScriptClickHandler, label, x, y, link);
    release();
    return ret;
}
