#ifndef ENGINE2D_DIRECTOR_H
#define ENGINE2D_DIRECTOR_H

// The director: owner of the engine-wide services that every node reaches
// (the scheduler and the action manager). The frame loop, scenes, projection
// and GL view join it in the same class.

#include "CCObject.h"

NS_CC_BEGIN

class CCScheduler;
class CCActionManager;

// GL draw calls issued in the current frame; every drawing node adds one per
// draw call.
extern unsigned int CC_DLL g_uNumberOfDraws;

class CC_DLL CCDirector : public CCObject
{
public:
    CCDirector(void);
    virtual ~CCDirector(void);

    // The singleton, created and initialised on first use.
    static CCDirector* sharedDirector(void);

    // Creates the scheduler and the action manager and registers the action
    // manager's update at the lowest priority, so that actions advance
    // before every other per-frame update. Pushes a first autorelease pool.
    virtual bool init(void);

    virtual CCScheduler* getScheduler(void) { return m_pScheduler; }
    virtual void setScheduler(CCScheduler* pScheduler);
    virtual CCActionManager* getActionManager(void) { return m_pActionManager; }
    virtual void setActionManager(CCActionManager* pActionManager);

    // Points to pixels; this system has no high-density mode.
    float getContentScaleFactor(void) { return m_fContentScaleFactor; }
    // Stays 1.0 in the client; tests set other factors to check the point and
    // pixel conversions of textures and frames.
    void setContentScaleFactor(float scaleFactor) { m_fContentScaleFactor = scaleFactor; }

protected:
    CCScheduler* m_pScheduler;
    CCActionManager* m_pActionManager;
    float m_fContentScaleFactor;
};

NS_CC_END

#endif
