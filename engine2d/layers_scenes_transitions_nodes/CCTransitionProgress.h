#ifndef ENGINE2D_TRANSITION_PROGRESS_H
#define ENGINE2D_TRANSITION_PROGRESS_H

// Captures one scene into a render texture and reveals or covers the other
// through a progress timer over both: radial wipes, bar wipes, and a
// rectangle growing from or shrinking into the centre.

#include "CCTransition.h"

NS_CC_BEGIN

class CCProgressTimer;
class CCRenderTexture;

// Tag of the progress node, a child of the transition.
const int kCCSceneRadial = 0xc001;

// The base captures the outgoing scene and runs from 100 to 0. It has no
// progress node of its own: run by itself it switches at once.
class CC_DLL CCTransitionProgress : public CCTransitionScene
{
public:
    CCTransitionProgress() : m_fTo(0), m_fFrom(0), m_pSceneToBeModified(NULL) {}

    virtual void onEnter();
    virtual void onExit();

    static CCTransitionProgress* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
    virtual void setupTransition();
    virtual void sceneOrder();

    float m_fTo;
    float m_fFrom;
    CCScene* m_pSceneToBeModified;
};

class CC_DLL CCTransitionProgressRadialCCW : public CCTransitionProgress
{
public:
    static CCTransitionProgressRadialCCW* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
};

class CC_DLL CCTransitionProgressRadialCW : public CCTransitionProgress
{
public:
    static CCTransitionProgressRadialCW* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
};

class CC_DLL CCTransitionProgressHorizontal : public CCTransitionProgress
{
public:
    static CCTransitionProgressHorizontal* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
};

class CC_DLL CCTransitionProgressVertical : public CCTransitionProgress
{
public:
    static CCTransitionProgressVertical* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
};

// The image of the incoming scene grows from the centre over the outgoing
// one.
class CC_DLL CCTransitionProgressInOut : public CCTransitionProgress
{
public:
    static CCTransitionProgressInOut* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
    virtual void sceneOrder();
    virtual void setupTransition();
};

class CC_DLL CCTransitionProgressOutIn : public CCTransitionProgress
{
public:
    static CCTransitionProgressOutIn* create(float t, CCScene* scene);

protected:
    virtual CCProgressTimer* progressTimerNodeWithRenderTexture(CCRenderTexture* texture);
};

NS_CC_END

#endif
