#include "CCDirector.h"

#include "CCObjectHold.h"
#include "CCParticleSystem.h"
#include "CCSprite.h"

#include "CCAnimationCache.h"
#include "CCLabelBMFont.h"
#include "CCLabelTTF.h"
#include "CCSpriteFrameCache.h"
#include "CCTextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "CCAccelerometer.h"
#include "CCActionManager.h"
#include "CCApplication.h"
#include "CCCommon.h"
#include "CCArray.h"
#include "CCClock.h"
#include "CCAutoreleasePool.h"
#include "CCConfiguration.h"
#include "CCDirectorCaller.h"
#include "CCDisplayLinkDirector.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "CCGL.h"
#include "CCKeypadDispatcher.h"
#include "CCNotificationCenter.h"
#include "CCScene.h"
#include "CCScheduler.h"
#include "CCShaderCache.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "CCTransition.h"
#include "CCUserDefault.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/kazmath.h"

NS_CC_BEGIN

unsigned int g_uNumberOfDraws = 0;

namespace {

const int kStatsBufferSize = 10;

CCDirector* s_SharedDirector = NULL;

// Formats into the statistics buffer, cut to its size.
void formatStat(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, kStatsBufferSize, format, args);
    va_end(args);
}

CCPoint directorConvertToGL(const CCPoint& point)
{
    return s_SharedDirector ? s_SharedDirector->convertToGL(point) : point;
}

} // namespace

CCDirector* CCDirector::sharedDirector(void)
{
    if (!s_SharedDirector) {
        s_SharedDirector = new CCDisplayLinkDirector();
        s_SharedDirector->init();
    }
    return s_SharedDirector;
}

CCDirector::CCDirector(void)
    : m_pScheduler(NULL)
    , m_pActionManager(NULL)
    , m_pTouchDispatcher(NULL)
    , m_pKeypadDispatcher(NULL)
    , m_pAccelerometer(NULL)
    , m_bPurgeDirecotorInNextLoop(false)
    , m_bEnding(false)
    , m_bPurging(false)
    , m_nExitStatus(0)
    , m_pobOpenGLView(NULL)
    , m_dAnimationInterval(1.0 / 60)
    , m_dOldAnimationInterval(1.0 / 60)
    , m_bDisplayStats(false)
    , m_fAccumDt(0.0f)
    , m_fFrameRate(0.0f)
    , m_pFPSLabel(NULL)
    , m_pSPFLabel(NULL)
    , m_pDrawsLabel(NULL)
    , m_bPaused(false)
    , m_uTotalFrames(0)
    , m_uFrames(0)
    , m_fSecondsPerFrame(0.0f)
    , m_pRunningScene(NULL)
    , m_pNextScene(NULL)
    , m_bSendCleanupToScene(false)
    , m_pobScenesStack(NULL)
    , m_pLastUpdate(NULL)
    , m_fDeltaTime(0.0f)
    , m_eProjection(kCCDirectorProjection2D)
    , m_obWinSizeInPoints(CCSizeZero)
    , m_fContentScaleFactor(1.0f)
    , m_pszFPS(NULL)
    , m_pNotificationNode(NULL)
{
}

bool CCDirector::init(void)
{
    // Addresses kept for purgeDirector (see there).
    CCHoldMemoryReserve();
    m_pNotificationNode = NULL;
    m_pRunningScene = NULL;
    m_pNextScene = NULL;

    m_dOldAnimationInterval = m_dAnimationInterval = 1.0 / 60;
    m_pobScenesStack = new CCArray();
    m_pobScenesStack->init();

    m_eProjection = kCCDirectorProjectionDefault;

    m_uTotalFrames = m_uFrames = 0;
    m_fAccumDt = 0.0f;
    m_fFrameRate = 0.0f;
    m_fSecondsPerFrame = 0.0f;
    m_pFPSLabel = m_pSPFLabel = m_pDrawsLabel = NULL;
    m_bDisplayStats = false;
    m_pszFPS = new char[kStatsBufferSize];
    m_pszFPS[0] = '\0';
    m_pLastUpdate = new struct cc_timeval();
    m_pLastUpdate->tv_sec = 0;
    m_pLastUpdate->tv_usec = 0;

    m_bPaused = false;
    m_bPurgeDirecotorInNextLoop = false;
    m_bEnding = false;
    m_bPurging = false;
    m_obWinSizeInPoints = CCSizeZero;
    m_pobOpenGLView = NULL;
    m_fContentScaleFactor = 1.0f;

    m_pScheduler = new CCScheduler();
    m_pActionManager = new CCActionManager();
    m_pScheduler->scheduleUpdateForTarget(m_pActionManager, kCCPrioritySystem, false);
    m_pTouchDispatcher = new CCTouchDispatcher();
    m_pTouchDispatcher->init();
    m_pKeypadDispatcher = new CCKeypadDispatcher();
    m_pAccelerometer = new CCAccelerometer();

    // The platform's view and touches reach the director through these.
    CCTouch::setConvertToGL(directorConvertToGL);
    CCEGLViewProtocol::setResolutionChangedHandler([](const CCSize& designSize) {
        if (s_SharedDirector) {
            s_SharedDirector->onDesignResolutionChanged(designSize);
        }
    });
    CCDirectorCaller::setTickCallback([] {
        if (s_SharedDirector) {
            s_SharedDirector->mainLoop();
        }
    });

    CCPoolManager::sharedPoolManager()->push();
    return true;
}

CCDirector::~CCDirector(void)
{
    CC_SAFE_RELEASE_NULL(m_pFPSLabel);
    CC_SAFE_RELEASE_NULL(m_pSPFLabel);
    CC_SAFE_RELEASE_NULL(m_pDrawsLabel);
    CC_SAFE_RELEASE_NULL(m_pRunningScene);
    CC_SAFE_RELEASE_NULL(m_pNotificationNode);
    CC_SAFE_RELEASE_NULL(m_pobScenesStack);
    // The scenes' deepest parts may wait in this thread's queue, and what the
    // last handlers made (a transition made in an exit handler as the game
    // ended) waits in the pool: their destructors reach the director's
    // scheduler, action manager and dispatchers, which go only after them.
    CCObject::finishQueuedDestructions();
    CCPoolManager::sharedPoolManager()->pop();
    CCObject::finishQueuedDestructions();

    CC_SAFE_RELEASE_NULL(m_pScheduler);
    CC_SAFE_RELEASE_NULL(m_pActionManager);
    CC_SAFE_RELEASE_NULL(m_pTouchDispatcher);
    CC_SAFE_RELEASE_NULL(m_pKeypadDispatcher);
    CC_SAFE_DELETE(m_pAccelerometer);
    CCObject::finishQueuedDestructions();
    CCPoolManager::purgePoolManager();

    delete m_pLastUpdate;
    m_pLastUpdate = NULL;
    delete[] m_pszFPS;
    m_pszFPS = NULL;

    if (s_SharedDirector == this) {
        s_SharedDirector = NULL;
        CCTouch::setConvertToGL(NULL);
        CCEGLViewProtocol::setResolutionChangedHandler(NULL);
    }
}

long CCDirector::getClassTypeInfo()
{
    static const long id = (long)TypeInfo::hashClassName("CCDirector");
    return id;
}

// ---- frames

namespace {

bool drawnByBatch(CCNode* node)
{
    CCSprite* sprite = dynamic_cast<CCSprite*>(node);
    CCParticleSystem* system = dynamic_cast<CCParticleSystem*>(node);
    return (sprite && sprite->getBatchNode()) || (system && system->getBatchNode());
}

} // namespace

void CCDirector::drawScene(void)
{
    // The statistics time the frame's work on the clock that moves while it
    // is made (a frame-paced clock stands still then, and would show 0).
    const double workStart = CCClock::getSource()->workNow();
    calculateDeltaTime();

    if (!m_bPaused) {
        m_pScheduler->update(m_fDeltaTime);
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (m_pNextScene) {
        setNextScene();
    }

    kmGLPushMatrix();
    if (m_pRunningScene) {
        m_pRunningScene->visit();
    }
    // A sprite or particle system that a batch node draws has no drawing of
    // its own: as the notification node too, its batch alone draws it.
    if (m_pNotificationNode && !drawnByBatch(m_pNotificationNode)) {
        m_pNotificationNode->visit();
    }
    // The statistics count the frame's draws: the gathered quads are one.
    ccFlushGatheredQuads();
    if (m_bDisplayStats) {
        showStats();
    }
    kmGLPopMatrix();

    m_uTotalFrames++;

    if (m_pobOpenGLView) {
        m_pobOpenGLView->swapBuffers();
    }

    if (m_bDisplayStats) {
        m_fSecondsPerFrame = (float)(CCClock::getSource()->workNow() - workStart);
    }
}

void CCDirector::calculateDeltaTime(void)
{
    struct cc_timeval now;
    if (CCTime::gettimeofdayEngine2d(&now, NULL) != 0) {
        CCLog("error in gettimeofday");
        m_fDeltaTime = 0;
        return;
    }
    // Before the animation ever started there is no last frame to count
    // from: the first frame gets 0, not the time since 1970.
    if (m_pLastUpdate->tv_sec == 0 && m_pLastUpdate->tv_usec == 0) {
        m_fDeltaTime = 0;
    } else if (CCClock::getSource()->isFramePaced()) {
        // The clock moves by whole frame periods between frames only: the
        // frame period itself, not its measure in whole microseconds of the
        // time of day (which rounds differently from frame to frame and run
        // to run). A frame with no time before it (the first after the
        // animation started or resumed) still gets 0.
        const bool moved = now.tv_sec != m_pLastUpdate->tv_sec || now.tv_usec != m_pLastUpdate->tv_usec;
        m_fDeltaTime = moved ? (float)m_dAnimationInterval : 0.0f;
    } else {
        m_fDeltaTime = (now.tv_sec - m_pLastUpdate->tv_sec) + (now.tv_usec - m_pLastUpdate->tv_usec) / 1000000.0f;
        // A clock that went back gives 0; a long stall one large delta.
        if (!(m_fDeltaTime > 0)) {
            m_fDeltaTime = 0;
        }
    }
    *m_pLastUpdate = now;
}

void CCDirector::pause(void)
{
    if (m_bPaused) {
        return;
    }
    m_dOldAnimationInterval = m_dAnimationInterval;
    // Four frames a second while paused.
    setAnimationInterval(1 / 4.0);
    m_bPaused = true;
}

void CCDirector::resume(void)
{
    if (!m_bPaused) {
        return;
    }
    setAnimationInterval(m_dOldAnimationInterval);
    if (CCTime::gettimeofdayEngine2d(m_pLastUpdate, NULL) != 0) {
        CCLog("Director: Error in gettimeofday");
    }
    m_bPaused = false;
    m_fDeltaTime = 0;
}

// ---- the GL view

void CCDirector::setOpenGLView(CCEGLView* pobOpenGLView)
{
    CCAssert(pobOpenGLView, "pobOpenGLView");
    if (m_pobOpenGLView == pobOpenGLView) {
        return;
    }
    m_pobOpenGLView = pobOpenGLView;
    m_obWinSizeInPoints = m_pobOpenGLView->getDesignResolutionSize();

    createStatsLabel();
    setGLDefaultValues();

    m_pobOpenGLView->setTouchDelegate(m_pTouchDispatcher);
    m_pTouchDispatcher->setDispatchEvents(true);
}

void CCDirector::onDesignResolutionChanged(const CCSize& designSize)
{
    if (!m_pobOpenGLView) {
        return;
    }
    m_obWinSizeInPoints = designSize;
    createStatsLabel();
    setGLDefaultValues();
}

void CCDirector::setGLDefaultValues(void)
{
    CCAssert(m_pobOpenGLView, "m_pobOpenGLView");
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(m_eProjection);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void CCDirector::setAlphaBlending(bool bOn)
{
    if (bOn) {
        ccGLEnable(CC_GL_BLEND);
        ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        ccGLEnable((ccGLServerState)0);
        ccGLBlendFunc(GL_ONE, GL_ZERO);
    }
}

void CCDirector::setDepthTest(bool bOn)
{
    if (bOn) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

void CCDirector::setProjection(ccDirectorProjection kProjection)
{
    const float W = m_obWinSizeInPoints.width;
    const float H = m_obWinSizeInPoints.height;
    float dx = 0, dy = 0, fx = 1, fy = 1;

    if (m_pobOpenGLView && W > 0 && H > 0) {
        const CCSize& frame = m_pobOpenGLView->getFrameSize();
        const float scaleX = m_pobOpenGLView->getScaleX();
        const float scaleY = m_pobOpenGLView->getScaleY();
        if (frame.width > 0 && frame.height > 0 && scaleX > 0 && scaleY > 0) {
            const double frameAspect = (double)frame.width / frame.height;
            const double designAspect = (double)W / H;
            // A screen of another aspect than the design's: the viewport
            // grows along the longer side to fill it.
            if (std::fabs(frameAspect - designAspect) > 0.01) {
                if (frameAspect > designAspect) {
                    dx = (frame.width - W * scaleX) / scaleX;
                    fx = (frame.width / W) / scaleX;
                } else {
                    dy = (frame.height - H * scaleY) / scaleY;
                    fy = (frame.height / H) / scaleY;
                }
            }
        }
    }

    if (m_pobOpenGLView) {
        m_pobOpenGLView->setViewPortInPoints(-dx / 2, -dy / 2, W * fx, H * fy);
    }

    switch (kProjection) {
    case kCCDirectorProjection2D: {
        kmGLMatrixMode(KM_GL_PROJECTION);
        kmGLLoadIdentity();
        kmMat4 orthoMatrix;
        kmMat4OrthographicProjection(&orthoMatrix, -dx / 2, W + dx / 2, -dy / 2, H + dy / 2, -1024, 1024);
        kmGLMultMatrix(&orthoMatrix);
        kmGLMatrixMode(KM_GL_MODELVIEW);
        kmGLLoadIdentity();
        break;
    }
    case kCCDirectorProjection3D: {
        float zeye = getZEye();
        kmMat4 matrixPerspective, matrixLookup;
        kmGLMatrixMode(KM_GL_PROJECTION);
        kmGLLoadIdentity();
        // The design's aspect, also when the viewport was widened.
        kmMat4PerspectiveProjection(&matrixPerspective, 60, (GLfloat)W / H, 0.1f, zeye * 2);
        kmGLMultMatrix(&matrixPerspective);
        kmGLMatrixMode(KM_GL_MODELVIEW);
        kmGLLoadIdentity();
        kmVec3 eye, center, up;
        kmVec3Fill(&eye, W / 2, H / 2, zeye);
        kmVec3Fill(&center, W / 2, H / 2, 0.0f);
        kmVec3Fill(&up, 0.0f, 1.0f, 0.0f);
        kmMat4LookAt(&matrixLookup, &eye, &center, &up);
        kmGLMultMatrix(&matrixLookup);
        break;
    }
    case kCCDirectorProjectionCustom:
        // No projection delegate can be installed in this system.
        break;
    default:
        CCLog("Director: unrecognized projection");
        break;
    }

    m_eProjection = kProjection;
    ccSetProjectionMatrixDirty();
}

float CCDirector::getZEye(void)
{
    return (m_obWinSizeInPoints.height / 1.1566f);
}

// ---- sizes and coordinates

CCSize CCDirector::getWinSize(void)
{
    return m_obWinSizeInPoints;
}

CCSize CCDirector::getWinSizeInPixels()
{
    return CCSize(m_obWinSizeInPoints.width * m_fContentScaleFactor,
                  m_obWinSizeInPoints.height * m_fContentScaleFactor);
}

CCSize CCDirector::getVisibleSize()
{
    if (m_pobOpenGLView) {
        return m_pobOpenGLView->getVisibleSize();
    }
    return CCSizeZero;
}

CCPoint CCDirector::getVisibleOrigin()
{
    if (m_pobOpenGLView) {
        return m_pobOpenGLView->getVisibleOrigin();
    }
    return CCPointZero;
}

CCPoint CCDirector::convertToGL(const CCPoint& uiPoint)
{
    return CCPoint(uiPoint.x, m_obWinSizeInPoints.height - uiPoint.y);
}

CCPoint CCDirector::convertToUI(const CCPoint& glPoint)
{
    return CCPoint(glPoint.x, m_obWinSizeInPoints.height - glPoint.y);
}

// ---- scenes

void CCDirector::runWithScene(CCScene* pScene)
{
    CCAssert(pScene != NULL, "pScene != __null");
    CCAssert(m_pRunningScene == NULL, "m_pRunningScene == __null");
    pushScene(pScene);
    startAnimation();
}

void CCDirector::pushScene(CCScene* pScene)
{
    CCAssert(pScene, "pScene");
    m_bSendCleanupToScene = false;
    // A transition pushed over before its switch is made at once: the stack
    // keeps the scene it leads to, which comes back when this one is popped,
    // never half a transition.
    unsigned int count = m_pobScenesStack->count();
    if (count > 0) {
        CCScene* pTop = (CCScene*)m_pobScenesStack->objectAtIndex(count - 1);
        while (pTop->isTransitionScene() && static_cast<CCTransitionScene*>(pTop)->getInScene()) {
            pTop = static_cast<CCTransitionScene*>(pTop)->getInScene();
        }
        m_pobScenesStack->replaceObjectAtIndex(count - 1, pTop);
    }
    m_pobScenesStack->addObject(pScene);
    m_pNextScene = pScene;
}

void CCDirector::replaceScene(CCScene* pScene)
{
    CCAssert(pScene != NULL, "pScene != __null");
    unsigned int index = m_pobScenesStack->count();
    // Nothing to replace: the scene simply starts, as with runWithScene.
    if (index == 0) {
        CCLog("Director: replaceScene without a scene; running it instead");
        m_bSendCleanupToScene = false;
        m_pobScenesStack->addObject(pScene);
        m_pNextScene = pScene;
        if (!m_pRunningScene) {
            startAnimation();
        }
        return;
    }
    m_bSendCleanupToScene = true;
    CCScene* pDropped = (CCScene*)m_pobScenesStack->objectAtIndex(index - 1);
    CCObjectHold droppedHold(pDropped);
    m_pobScenesStack->replaceObjectAtIndex(index - 1, pScene);
    m_pNextScene = pScene;
    cleanupDropped(pDropped);
}

void CCDirector::popScene(void)
{
    CCAssert(m_pRunningScene != NULL, "m_pRunningScene != __null");
    // The last scene was popped already (the game is ending and the scene
    // still runs until then): nothing is left to pop.
    if (m_pobScenesStack->count() == 0) {
        CCLog("Director: popScene with no scene left on the stack; ignored");
        return;
    }
    CCScene* pDropped = (CCScene*)m_pobScenesStack->lastObject();
    CCObjectHold droppedHold(pDropped);
    m_pobScenesStack->removeLastObject();
    cleanupDropped(pDropped);
    unsigned int c = m_pobScenesStack->count();
    if (c == 0) {
        // Nothing is asked for any more: a scene asked for earlier in the
        // frame (a transition's switch) must not be made running and
        // entered after the stack dropped it; the scene running stays
        // until the game ends at the next tick.
        m_pNextScene = NULL;
        end();
    } else {
        m_bSendCleanupToScene = true;
        m_pNextScene = (CCScene*)m_pobScenesStack->objectAtIndex(c - 1);
    }
}

void CCDirector::end()
{
    if (m_bEnding) {
        return;
    }
    // Set before the hook runs: a script that ends the game again from its
    // game-over handler must not run that handler again.
    m_bEnding = true;
    m_bPurgeDirecotorInNextLoop = true;
    CCApplication::sharedApplication()->applicationWillGameOver();
}

void CCDirector::endNow(int status)
{
    m_nExitStatus = status;
    if (m_bPurging) {
        // An exit handler of the purge: the end goes on, with this status.
        return;
    }
    end();
    // The hook may have ended it now in turn (and not come back).
    if (!m_bPurging) {
        purgeDirector();
    }
}

void CCDirector::cleanupDropped(CCScene* pScene)
{
    // A scene that is not on screen (pushed over earlier, or asked for and
    // not shown yet) has left for good when the stack drops it: nothing else
    // would clean it up. The running scene is cleaned up when it leaves.
    if (pScene != m_pRunningScene && !pScene->isRunning() && !isSceneOnStack(pScene) && !pScene->isCleanedUp()) {
        pScene->cleanup();
    }
}

CCScene* CCDirector::getSceneAskedFor(void)
{
    unsigned int c = m_pobScenesStack->count();
    return c ? (CCScene*)m_pobScenesStack->objectAtIndex(c - 1) : NULL;
}

bool CCDirector::isSceneOnStack(CCScene* pScene)
{
    if (!pScene) {
        return false;
    }
    // A transition on the stack stands for the scene it leads to: that scene
    // is wanted too (it runs once the transition has switched).
    for (unsigned int i = 0; i < m_pobScenesStack->count(); ++i) {
        CCScene* pEntry = (CCScene*)m_pobScenesStack->objectAtIndex(i);
        for (;;) {
            if (pEntry == pScene) {
                return true;
            }
            if (!pEntry->isTransitionScene() || !static_cast<CCTransitionScene*>(pEntry)->getInScene()) {
                break;
            }
            pEntry = static_cast<CCTransitionScene*>(pEntry)->getInScene();
        }
    }
    return false;
}

void CCDirector::setNextScene(void)
{
    const bool runningIsTransition = m_pRunningScene && m_pRunningScene->isTransitionScene();
    const bool newIsTransition = m_pNextScene->isTransitionScene();
    // The exit handlers may pop the scene stack, which holds this scene.
    CCScene* pAsked = m_pNextScene;
    CCObjectHold nextHold(pAsked);

    // A transition exits and cleans up the scene it takes over from itself;
    // any other scene that leaves is exited here. It is cleaned up when the
    // stack no longer holds it (replaced or popped, by however many calls of
    // the frame), never while it does (pushed over: it comes back).
    const bool takenOver =
        newIsTransition && static_cast<CCTransitionScene*>(pAsked)->getOutScene() == m_pRunningScene;
    if (m_pRunningScene && !takenOver) {
        CCScene* pLeaving = m_pRunningScene;
        CCObjectHold leavingHold(pLeaving);
        pLeaving->onExit();
        if (!isSceneOnStack(pLeaving) && !pLeaving->isCleanedUp()) {
            pLeaving->cleanup();
        }
    }

    // An exit handler that popped every scene ended the game: nothing is
    // asked for any more and no scene enters. One that entered already (a
    // transition's incoming scene) leaves; the scene that left stays the
    // running one, exited, until the game ends at the next tick.
    if (!m_pNextScene && m_pobScenesStack->count() == 0) {
        if (pAsked != m_pRunningScene && pAsked->isRunning()) {
            pAsked->onExit();
            if (!isSceneOnStack(pAsked) && !pAsked->isCleanedUp()) {
                pAsked->cleanup();
            }
        }
        return;
    }
    // An exit handler may have asked for yet another scene (replaced, pushed
    // or popped): that one takes over.
    CCScene* pNext = m_pNextScene ? m_pNextScene : pAsked;
    // The scene first asked for may have entered already (a transition that
    // switched enters its incoming scene itself): it leaves again, unseen.
    if (pNext != pAsked && pAsked->isRunning() &&
        !(pNext->isTransitionScene() && static_cast<CCTransitionScene*>(pNext)->getOutScene() == pAsked)) {
        pAsked->onExit();
        if (!isSceneOnStack(pAsked) && !pAsked->isCleanedUp()) {
            pAsked->cleanup();
        }
    }
    if (m_pRunningScene) {
        m_pRunningScene->release();
    }
    m_pRunningScene = pNext;
    pNext->retain();
    m_pNextScene = NULL;

    // A transition that switched has already entered the scene that takes
    // over from it. One replaced while it ran has not (and its incoming
    // scene left with it): the new scene enters as after any other scene.
    if (m_pRunningScene && (!runningIsTransition || !m_pRunningScene->isRunning())) {
        m_pRunningScene->onEnter();
        m_pRunningScene->onEnterTransitionDidFinish();
    }
}

void CCDirector::purgeCachedData(void)
{
    CCLabelBMFont::purgeCachedData();
    CCTextureCache::sharedTextureCache()->removeUnusedTextures();
    CCFileUtils::sharedFileUtils()->purgeCachedEntries();
}

void CCDirector::purgeDirector()
{
    m_bPurging = true;
    // A game that ran its memory full still ends whole (its scenes hear of
    // it, the user defaults are written): what it allocates from here on
    // comes out of the addresses held back since the start.
    CCReleaseMemoryReserve();
    getScheduler()->unscheduleAllSelectors();
    m_pTouchDispatcher->removeAllDelegates();

    if (m_pRunningScene) {
        // It may have left already: the game was ended from its exit
        // handlers while it was being replaced.
        if (m_pRunningScene->isRunning()) {
            m_pRunningScene->onExit();
            m_pRunningScene->cleanup();
        }
        m_pRunningScene->release();
    }
    m_pRunningScene = NULL;
    m_pNextScene = NULL;
    m_pobScenesStack->removeAllObjects();

    // Whatever the game left running ends with it. A node outside the
    // running scene (never added, in a scene still on the stack, the
    // notification node) keeps its actions and schedules, and it holds the
    // action manager and the scheduler that hold it: without this nothing
    // would ever free either. The exit handlers above may also have started
    // actions, schedules or touch handlers after the first sweep.
    releaseLeftoverWork();

    stopAnimation();

    CC_SAFE_RELEASE_NULL(m_pFPSLabel);
    CC_SAFE_RELEASE_NULL(m_pSPFLabel);
    CC_SAFE_RELEASE_NULL(m_pDrawsLabel);

    // The caches and singletons of the engine.
    CCLabelBMFont::purgeCachedData();
    CCAnimationCache::purgeSharedAnimationCache();
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
    CCShaderCache::purgeSharedShaderCache();
    CCFileUtils::purgeFileUtils();
    CCConfiguration::purgeConfiguration();
    CCUserDefault::purgeSharedUserDefault();
    CCNotificationCenter::purgeNotificationCenter();
    ccGLInvalidateStateCache();

    if (m_pobOpenGLView) {
        m_pobOpenGLView->end();
        m_pobOpenGLView = NULL;
    }

    const int status = m_nExitStatus;
    release();
    // The exit handlers tear down the C library's and TLS libraries' state:
    // no thread of the application may still be using it then.
    if (CCApplication* app = CCApplication::peekSharedApplication()) {
        app->applicationWillExit();
    }
    exit(status);
}

void CCDirector::releaseLeftoverWork()
{
    if (m_pActionManager) {
        m_pActionManager->removeAllActions();
    }
    getScheduler()->unscheduleAllSelectors();
    if (m_pTouchDispatcher) {
        m_pTouchDispatcher->removeAllDelegates();
    }
}

// ---- statistics

void CCDirector::showStats(void)
{
    m_uFrames++;
    m_fAccumDt += m_fDeltaTime;

    if (m_pFPSLabel && m_pSPFLabel && m_pDrawsLabel) {
        if (m_fAccumDt > 0.1f) {
            // One small buffer for the three texts: each is cut to fit.
            formatStat(m_pszFPS, "%.3f", m_fSecondsPerFrame);
            m_pSPFLabel->setString(m_pszFPS);

            m_fFrameRate = m_uFrames / m_fAccumDt;
            m_uFrames = 0;
            m_fAccumDt = 0;

            formatStat(m_pszFPS, "%.1f", m_fFrameRate);
            m_pFPSLabel->setString(m_pszFPS);

            formatStat(m_pszFPS, "%4lu", (unsigned long)g_uNumberOfDraws);
            m_pDrawsLabel->setString(m_pszFPS);
        }
        m_pDrawsLabel->visit();
        m_pFPSLabel->visit();
        m_pSPFLabel->visit();
        // Their own draws count for nobody.
        ccFlushGatheredQuads();
    }
    g_uNumberOfDraws = 0;
}

void CCDirector::createStatsLabel(void)
{
    if (m_pFPSLabel && m_pSPFLabel) {
        CC_SAFE_RELEASE_NULL(m_pFPSLabel);
        CC_SAFE_RELEASE_NULL(m_pSPFLabel);
        CC_SAFE_RELEASE_NULL(m_pDrawsLabel);
        CCFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    int fontSize = (int)(24.0f * std::min(m_obWinSizeInPoints.width, m_obWinSizeInPoints.height) / 320.0f);

    m_pFPSLabel = CCLabelTTF::create("00.0", "Arial", (float)fontSize);
    m_pSPFLabel = CCLabelTTF::create("0.000", "Arial", (float)fontSize);
    m_pDrawsLabel = CCLabelTTF::create("000", "Arial", (float)fontSize);
    CC_SAFE_RETAIN(m_pFPSLabel);
    CC_SAFE_RETAIN(m_pSPFLabel);
    CC_SAFE_RETAIN(m_pDrawsLabel);

    // Stacked at the bottom left of the visible area: draw count on top,
    // frames per second lowest.
    const CCPoint origin = getVisibleOrigin();
    CCLabelTTF* labels[3] = {m_pDrawsLabel, m_pSPFLabel, m_pFPSLabel};
    const float rows[3] = {5, 3, 1};
    for (int i = 0; i < 3; i++) {
        if (labels[i]) {
            const CCSize& size = labels[i]->getContentSize();
            labels[i]->setPosition(CCPoint(origin.x + size.width / 2, origin.y + rows[i] * size.height / 2));
        }
    }
}

void CCDirector::setNotificationNode(CCNode* node)
{
    ccSetRetained(m_pNotificationNode, node);
}

// ---- services

void CCDirector::setScheduler(CCScheduler* pScheduler)
{
    if (m_pScheduler != pScheduler) {
        ccSetRetained(m_pScheduler, pScheduler);
    }
}

void CCDirector::setActionManager(CCActionManager* pActionManager)
{
    if (m_pActionManager != pActionManager) {
        ccSetRetained(m_pActionManager, pActionManager);
    }
}

void CCDirector::setTouchDispatcher(CCTouchDispatcher* pTouchDispatcher)
{
    if (m_pTouchDispatcher != pTouchDispatcher) {
        ccSetRetained(m_pTouchDispatcher, pTouchDispatcher);
    }
}

void CCDirector::setKeypadDispatcher(CCKeypadDispatcher* pKeypadDispatcher)
{
    ccSetRetained(m_pKeypadDispatcher, pKeypadDispatcher);
}

void CCDirector::setAccelerometer(CCAccelerometer* pAccelerometer)
{
    if (m_pAccelerometer != pAccelerometer) {
        CC_SAFE_DELETE(m_pAccelerometer);
        m_pAccelerometer = pAccelerometer;
    }
}

NS_CC_END
