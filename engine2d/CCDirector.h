#ifndef ENGINE2D_DIRECTOR_H
#define ENGINE2D_DIRECTOR_H

// The director runs the frames: it owns the scene stack and the running
// scene, the frame clock and delta time, the projection and viewport, the
// window size in points, and the engine-wide services that every node
// reaches through it (scheduler, action manager, touch and keypad
// dispatchers, accelerometer).
//
// The frame driver calls mainLoop once per tick on the main thread:
// the application's main-loop hook (every tick), then a pending end (purge
// and exit), or nothing while the animation is stopped, or one drawn frame
// followed by draining the autorelease pool. A frame: delta time, scheduler
// tick (not while paused), clear, pending scene switch, visit the scene and
// the notification node, statistics, swap.
//
// CCDirector is abstract; the singleton is a CCDisplayLinkDirector.

#include "CCGeometry.h"
#include "CCObject.h"
#include "CCTime.h"
#include "CCTypeInfo.h"

NS_CC_BEGIN

class CCScheduler;
class CCActionManager;
class CCTouchDispatcher;
class CCKeypadDispatcher;
class CCAccelerometer;
class CCEGLView;
class CCScene;
class CCNode;
class CCLabelTTF;
class CCArray;

// Any int is a value of the type (scripts may pass any number; an unknown
// mode is stored and changes no matrix), hence the fixed underlying type.
typedef enum : int {
    // Orthographic, the window's size in points.
    kCCDirectorProjection2D,
    // Perspective with a 60-degree field of view, eye at the window's centre.
    kCCDirectorProjection3D,
    // Set by a projection delegate; none can be installed, so only recorded.
    kCCDirectorProjectionCustom,
    kCCDirectorProjectionDefault = kCCDirectorProjection2D,
} ccDirectorProjection;

// GL draw calls in the current frame; every draw call adds one. The
// statistics show it and reset it each frame.
extern unsigned int CC_DLL g_uNumberOfDraws;

class CC_DLL CCDirector : public CCObject, public TypeInfo
{
public:
    CCDirector(void);
    virtual ~CCDirector(void);

    // The singleton (a CCDisplayLinkDirector), created and initialised on
    // first use.
    static CCDirector* sharedDirector(void);

    virtual bool init(void);
    virtual long getClassTypeInfo() override;

    // ---- frames
    virtual void setAnimationInterval(double dValue) = 0;
    virtual void stopAnimation(void) = 0;
    virtual void startAnimation(void) = 0;
    virtual void mainLoop(void) = 0;
    double getAnimationInterval(void) { return m_dAnimationInterval; }

    // One frame; see the top of this file.
    void drawScene(void);

    // Frames are still drawn while paused, four a second, but the scheduler
    // does not tick: actions, timers and updates stand still.
    void pause(void);
    // The first delta after resuming counts from the resume.
    void resume(void);
    bool isPaused(void) { return m_bPaused; }
    unsigned int getTotalFrames(void) { return m_uTotalFrames; }
    float getDeltaTime(void) { return m_fDeltaTime; }
    float getSecondsPerFrame(void) { return m_fSecondsPerFrame; }

    // ---- statistics
    bool isDisplayStats(void) { return m_bDisplayStats; }
    void setDisplayStats(bool bDisplayStats) { m_bDisplayStats = bDisplayStats; }
    // The three statistics labels (NULL before a view is attached).
    CCLabelTTF* getFPSLabel(void) { return m_pFPSLabel; }
    CCLabelTTF* getSPFLabel(void) { return m_pSPFLabel; }
    CCLabelTTF* getDrawsLabel(void) { return m_pDrawsLabel; }

    // ---- the GL view
    CCEGLView* getOpenGLView(void) { return m_pobOpenGLView; }
    // Asserts a view. Takes its design size as the window size, applies the
    // default GL state and hands it the touch dispatcher.
    void setOpenGLView(CCEGLView* pobOpenGLView);
    // Asserts a view: blending on, depth test off, the current projection,
    // clear colour opaque black.
    void setGLDefaultValues(void);
    void setAlphaBlending(bool bOn);
    void setDepthTest(bool bOn);
    // Sets the viewport (widened to the screen's aspect when it differs from
    // the design's) and the matrices of the mode; stores any mode value.
    void setProjection(ccDirectorProjection kProjection);
    ccDirectorProjection getProjection(void) { return m_eProjection; }
    // The eye distance of the 3D projection.
    float getZEye(void);

    // ---- sizes and coordinates
    CCSize getWinSize(void);
    CCSize getWinSizeInPixels(void);
    CCSize getVisibleSize();
    CCPoint getVisibleOrigin();
    // Both flip y against the window height.
    CCPoint convertToGL(const CCPoint& obPoint);
    CCPoint convertToUI(const CCPoint& obPoint);
    // Points to pixels; this system has no high-density mode.
    float getContentScaleFactor(void) { return m_fContentScaleFactor; }

    // ---- scenes
    // Asserts a scene and that none runs yet; pushes it and starts the
    // animation.
    void runWithScene(CCScene* pScene);
    // Asserts a scene. The running scene is exited (not cleaned up) at the
    // next frame and the pushed one entered.
    void pushScene(CCScene* pScene);
    // Asserts a scene. Replaces the top of the stack; the old scene is exited
    // and cleaned up at the next frame. With an empty stack it runs the scene
    // as runWithScene would.
    void replaceScene(CCScene* pScene);
    // Asserts a running scene. Popping the last scene ends the program;
    // popping again before it has ended does nothing (a line in the log).
    void popScene(void);
    CCScene* getRunningScene(void) { return m_pRunningScene; }
    // The scene asked for last (the top of the stack), or null.
    CCScene* getSceneAskedFor(void);
    // Whether the stack holds the scene, or a transition on it leads to the
    // scene: a scene that leaves while the stack still wants it comes back
    // later and is not cleaned up.
    bool isSceneOnStack(CCScene* pScene);
    // Whether the next frame switches to another scene.
    bool isSendCleanupToScene(void) { return m_bSendCleanupToScene; }

    // The end of the program at the next tick: the application's will-game-
    // over hook now; purge and exit (status 0 unless set below) at the next
    // tick. Only the
    // first call does anything: the game ends once, however many handlers of
    // a frame ask for it, and a call from inside the hook (or from the exit
    // handlers of the purge) changes nothing.
    void end(void);
    // The end of the program now, from inside a frame (a script's os.exit):
    // the will-game-over hook (unless end() ran already), then the purge
    // and the exit with this status, without coming back. From inside the
    // purge (a scene's exit handler) it only sets the status the process
    // exits with.
    void endNow(int status);
    // The game has ended: the next main loop purges the director and ends
    // the process (what must happen before, say writing the last frame
    // drawn, happens now).
    bool isEndPending(void) const { return m_bPurgeDirecotorInNextLoop; }
    // The status the process exits with after the purge (0 by default): the
    // client's end of a run whose results could not be written is a failure.
    void setExitStatus(int status) { m_nExitStatus = status; }
    // Label cache, unused textures, file-utility lookups.
    void purgeCachedData(void);

    // Visited after the running scene every frame (retained).
    CCNode* getNotificationNode() { return m_pNotificationNode; }
    void setNotificationNode(CCNode* node);

    // ---- services
    virtual CCScheduler* getScheduler(void) { return m_pScheduler; }
    virtual void setScheduler(CCScheduler* pScheduler);
    virtual CCActionManager* getActionManager(void) { return m_pActionManager; }
    virtual void setActionManager(CCActionManager* pActionManager);
    virtual CCTouchDispatcher* getTouchDispatcher(void) { return m_pTouchDispatcher; }
    virtual void setTouchDispatcher(CCTouchDispatcher* pTouchDispatcher);
    virtual CCKeypadDispatcher* getKeypadDispatcher(void) { return m_pKeypadDispatcher; }
    virtual void setKeypadDispatcher(CCKeypadDispatcher* pKeypadDispatcher);
    virtual CCAccelerometer* getAccelerometer(void) { return m_pAccelerometer; }
    virtual void setAccelerometer(CCAccelerometer* pAccelerometer);
    // Stays 1.0 in the client; tests set other factors to check the point and
    // pixel conversions of textures and frames.
    void setContentScaleFactor(float scaleFactor) { m_fContentScaleFactor = scaleFactor; }

    // Part of the end of the game: removes every action of every target,
    // every scheduled selector, update and script function, and every touch
    // handler, so that nothing the game made stays alive through the action
    // manager, the scheduler or the touch dispatcher. Calls no script.
    void releaseLeftoverWork(void);

protected:
    // Stops everything, purges the caches and singletons, ends the view,
    // releases the director and exits the process with the exit status.
    void purgeDirector(void);
    void setNextScene(void);
    // Cleans up a scene the stack no longer holds unless it is on screen.
    void cleanupDropped(CCScene* pScene);
    void showStats(void);
    void createStatsLabel(void);
    void calculateDeltaTime(void);
    // When the GL view's design resolution changes.
    void onDesignResolutionChanged(const CCSize& designSize);

    CCScheduler* m_pScheduler;
    CCActionManager* m_pActionManager;
    CCTouchDispatcher* m_pTouchDispatcher;
    CCKeypadDispatcher* m_pKeypadDispatcher;
    CCAccelerometer* m_pAccelerometer;

    bool m_bPurgeDirecotorInNextLoop;
    // Set by the first end() and never cleared: the process exits with the
    // purge.
    bool m_bEnding;
    // Set as the purge starts: the process ends with it.
    bool m_bPurging;
    int m_nExitStatus;
    // The platform's view, a process-wide object that the director does not
    // delete.
    CCEGLView* m_pobOpenGLView;

    double m_dAnimationInterval;
    double m_dOldAnimationInterval;

    bool m_bDisplayStats;
    float m_fAccumDt;
    float m_fFrameRate;
    // The statistics, bottom left: frames per second, seconds per frame,
    // draw calls per frame (retained; NULL until a view is attached).
    CCLabelTTF* m_pFPSLabel;
    CCLabelTTF* m_pSPFLabel;
    CCLabelTTF* m_pDrawsLabel;

    bool m_bPaused;
    unsigned int m_uTotalFrames;
    unsigned int m_uFrames;
    float m_fSecondsPerFrame;

    CCScene* m_pRunningScene;
    CCScene* m_pNextScene;
    bool m_bSendCleanupToScene;
    CCArray* m_pobScenesStack;

    struct cc_timeval* m_pLastUpdate;
    float m_fDeltaTime;

    ccDirectorProjection m_eProjection;
    CCSize m_obWinSizeInPoints;
    float m_fContentScaleFactor;
    char* m_pszFPS;
    CCNode* m_pNotificationNode;
};

NS_CC_END

#endif
