#include "CCDisplayLinkDirector.h"

#include "CCApplication.h"
#include "CCCommon.h"
#include "CCAutoreleasePool.h"
#include "CCHeapAccount.h"

NS_CC_BEGIN

void CCDisplayLinkDirector::startAnimation(void)
{
    if (CCTime::gettimeofdayEngine2d(m_pLastUpdate, NULL) != 0) {
        CCLog("DisplayLinkDirector: Error on gettimeofday");
    }
    m_bInvalid = false;
    CCApplication::sharedApplication()->setAnimationInterval(m_dAnimationInterval);
}

void CCDisplayLinkDirector::mainLoop(void)
{
    // Every tick, also while stopped: the game's hook runs the network pump.
    CCApplication::sharedApplication()->applicationMainLoop();

    if (m_bPurgeDirecotorInNextLoop) {
        m_bPurgeDirecotorInNextLoop = false;
        purgeDirector();
    } else if (!m_bInvalid) {
        drawScene();
        CCPoolManager::sharedPoolManager()->pop();
    }
    // What the frame (and the network thread) freed in bulk goes back to
    // the system once it adds up.
    HeapAccount::returnFreedPages();
}

void CCDisplayLinkDirector::stopAnimation(void)
{
    m_bInvalid = true;
}

void CCDisplayLinkDirector::setAnimationInterval(double dValue)
{
    m_dAnimationInterval = dValue;
    if (!m_bInvalid) {
        stopAnimation();
        startAnimation();
    }
}

NS_CC_END
