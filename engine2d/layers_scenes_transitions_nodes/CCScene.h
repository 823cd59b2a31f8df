#ifndef ENGINE2D_SCENE_H
#define ENGINE2D_SCENE_H

#include "CCNode.h"

NS_CC_BEGIN

// The root node that the director runs: window-sized, placed by its lower
// left corner. Scene transitions derive from it.
class CC_DLL CCScene : public CCNode
{
public:
    CCScene();
    virtual ~CCScene();

    // False without a director; else the content size is the window size.
    bool init();
    static CCScene* create(void);

    // Whether this scene is a transition between two others: the director
    // then leaves the exit of the old scene and the entry of the new one to
    // it. Plain scenes answer false.
    virtual bool isTransitionScene() const { return false; }

    // Whether it was cleaned up since it last entered (or since it was made,
    // if it never entered). Several parts of the engine can each see a scene
    // leave for good in one change (the director's stack dropping it, a
    // transition that showed it being cleaned up): the first cleans it up,
    // and the others leave it, so that it is cleaned up once.
    bool isCleanedUp() const { return m_bCleanedUp; }
    virtual void onEnter() override;
    virtual void cleanup() override;

private:
    bool m_bCleanedUp;
};

NS_CC_END

#endif
