/*
 * Supplies the state and callbacks that more specific menu items build on. Initialising centres
 * the anchor, stores the target and its selector, and enables the item, which a bare constructor
 * leaves disabled. Activation runs the native selector first and the script engine second, and
 * does nothing while the item is disabled. Selection is a plain flag here, and setting it does not
 * depend on the enabled flag. The target is a bare pointer, so it must outlive the item or be
 * replaced through setTarget.
 */
#include "CCMenuItem.h"

#include "CCScriptSupport.h"

NS_CC_BEGIN

CCMenuItem::CCMenuItem()
    : m_bSelected(false)
    , m_bEnabled(false)
    , m_pListener(NULL)
    , m_pfnSelector(NULL)
    , m_nScriptTapHandler(0)
{
}

CCMenuItem::~CCMenuItem()
{
    unregisterScriptTapHandler();
}

CCMenuItem* CCMenuItem::create()
{
    return CCMenuItem::create(NULL, NULL);
}

CCMenuItem* CCMenuItem::create(CCObject* rec, SEL_MenuHandler selector)
{
    CCMenuItem* pRet = new CCMenuItem();
    pRet->initWithTarget(rec, selector);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItem::initWithTarget(CCObject* rec, SEL_MenuHandler selector)
{
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    m_pListener = rec;
    m_pfnSelector = selector;
    m_bEnabled = true;
    m_bSelected = false;
    return true;
}

// An item at (100, 50) sized 40 by 20 with anchor (0.5, 0.5) starts at (80, 40).
CCRect CCMenuItem::rect()
{
    // Scripts may give an item a negative or NaN size.
    return CCRectSpanning(m_obPosition.x - m_obContentSize.width * m_obAnchorPoint.x,
                          m_obPosition.y - m_obContentSize.height * m_obAnchorPoint.y,
                          m_obContentSize.width, m_obContentSize.height);
}

void CCMenuItem::selected()
{
    m_bSelected = true;
}

void CCMenuItem::unselected()
{
    m_bSelected = false;
}

void CCMenuItem::registerScriptTapHandler(int nHandler)
{
    unregisterScriptTapHandler();
    m_nScriptTapHandler = nHandler;
}

void CCMenuItem::unregisterScriptTapHandler()
{
    // Zero means that no handler is registered. The id is cleared even when there is no engine, so
    // a second call, such as the destructor's, does nothing.
    if (m_nScriptTapHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScriptTapHandler);
        }
        m_nScriptTapHandler = 0;
    }
}

// The callback or the script may remove the item from its menu (or the menu
// from the scene): the item stays alive until both have run.
void CCMenuItem::activate()
{
    if (!m_bEnabled) {
        return;
    }
    this->retain();
    if (m_pListener && m_pfnSelector) {
        CCObject* pListener = m_pListener;
        SEL_MenuHandler pfnSelector = m_pfnSelector;
        (pListener->*pfnSelector)(this);
    }
    if (kScriptTypeNone != m_eScriptType) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeMenuItemEvent(this);
        }
    }
    this->release();
}

bool CCMenuItem::isEnabled()
{
    return m_bEnabled;
}

void CCMenuItem::setEnabled(bool enabled)
{
    m_bEnabled = enabled;
}

bool CCMenuItem::isSelected()
{
    return m_bSelected;
}

void CCMenuItem::setTarget(CCObject* rec, SEL_MenuHandler selector)
{
    m_pListener = rec;
    m_pfnSelector = selector;
}

NS_CC_END
