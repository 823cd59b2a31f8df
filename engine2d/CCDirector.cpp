#include "CCDirector.h"

#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCScheduler.h"

NS_CC_BEGIN

unsigned int g_uNumberOfDraws = 0;

static CCDirector* s_SharedDirector = NULL;

CCDirector* CCDirector::sharedDirector(void)
{
    if (!s_SharedDirector) {
        s_SharedDirector = new CCDirector();
        s_SharedDirector->init();
    }
    return s_SharedDirector;
}

CCDirector::CCDirector(void)
: m_pScheduler(NULL)
, m_pActionManager(NULL)
, m_fContentScaleFactor(1.0f)
{
}

CCDirector::~CCDirector(void)
{
    CC_SAFE_RELEASE(m_pScheduler);
    CC_SAFE_RELEASE(m_pActionManager);
    if (s_SharedDirector == this) {
        s_SharedDirector = NULL;
    }
}

bool CCDirector::init(void)
{
    m_fContentScaleFactor = 1.0f;

    m_pScheduler = new CCScheduler();
    m_pActionManager = new CCActionManager();
    m_pScheduler->scheduleUpdateForTarget(m_pActionManager, kCCPrioritySystem, false);

    CCPoolManager::sharedPoolManager()->push();
    return true;
}

void CCDirector::setScheduler(CCScheduler* pScheduler)
{
    if (m_pScheduler != pScheduler) {
        CC_SAFE_RETAIN(pScheduler);
        CC_SAFE_RELEASE(m_pScheduler);
        m_pScheduler = pScheduler;
    }
}

void CCDirector::setActionManager(CCActionManager* pActionManager)
{
    if (m_pActionManager != pActionManager) {
        CC_SAFE_RETAIN(pActionManager);
        CC_SAFE_RELEASE(m_pActionManager);
        m_pActionManager = pActionManager;
    }
}

NS_CC_END
