#ifndef ENGINE2D_DISPLAY_LINK_DIRECTOR_H
#define ENGINE2D_DISPLAY_LINK_DIRECTOR_H

#include "CCDirector.h"

NS_CC_BEGIN

// The director driven by the platform's frame driver. While the animation is
// stopped (invalid) the driver still calls mainLoop, which then only runs the
// application's main-loop hook.
class CC_DLL CCDisplayLinkDirector : public CCDirector
{
public:
    CCDisplayLinkDirector(void)
        : m_bInvalid(false)
    {
    }

    virtual void mainLoop(void) override;
    // Stores the interval; a running animation restarts at once with it.
    virtual void setAnimationInterval(double dValue) override;
    // Counts delta time from now and re-arms the frame driver at the interval.
    virtual void startAnimation(void) override;
    virtual void stopAnimation() override;

    bool isAnimationStopped(void) const { return m_bInvalid; }

protected:
    bool m_bInvalid;
};

NS_CC_END

#endif
