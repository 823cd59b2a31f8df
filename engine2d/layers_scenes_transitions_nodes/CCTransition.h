#ifndef ENGINE2D_TRANSITION_H
#define ENGINE2D_TRANSITION_H

// Scene transitions: a temporary scene that the director runs in place of
// the current one while it animates the change to a new scene. It holds the
// outgoing scene (the one running when it was made) and the incoming one,
// draws both in its draw order, moves them with actions and, when its last
// action calls finish(), makes the director switch to the incoming scene.
// From its creation until that switch, touches are not dispatched.

#include "CCScene.h"

#include <vector>
#include "ccTypes.h"

NS_CC_BEGIN

class CCAction;
class CCActionInterval;
class CCCallFunc;
class CCNode;

// Second base of the transitions that ease their actions.
class CC_DLL CCTransitionEaseScene
{
public:
    virtual ~CCTransitionEaseScene() {}
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action) = 0;
};

// Horizontal and vertical names share the stored value. Scripts may pass
// any integer (any value but the "over" one turns the other way), hence the
// fixed underlying type.
typedef enum : int {
    kOrientationLeftOver = 0,
    kOrientationRightOver = 1,
    kOrientationUpOver = 0,
    kOrientationDownOver = 1,
} tOrientation;

class CC_DLL CCTransitionScene : public CCScene
{
public:
    CCTransitionScene();
    virtual ~CCTransitionScene();

    virtual void draw();
    // Drawing, entering, leaving and cleaning up go on into the transition's
    // two scenes, which may hold transitions in turn: a transition reached
    // with too little C stack left for one more tree (see CCStackRoom.h) is
    // left out, with a log line.
    virtual void visit();
    virtual void onEnter();
    virtual void onExit();
    virtual void cleanup();
    virtual bool isTransitionScene() const { return true; }

    // Asserts a scene other than the running one.
    static CCTransitionScene* create(float t, CCScene* scene);
    virtual bool initWithDuration(float t, CCScene* scene);

    // Resets both scenes and schedules the switch to the incoming one.
    void finish(void);
    // Shows the incoming scene and hides the outgoing one.
    void hideOutShowIn(void);
    // The scheduled switch.
    void setNewScene(float dt);
    // Every frame while it runs: once the actions it ran on its scenes are
    // all gone (a game stopped them) without having finished it, it finishes.
    void watchSceneActions(float dt);

    CCScene* getInScene(void) { return m_pInScene; }
    CCScene* getOutScene(void) { return m_pOutScene; }
    float getDuration(void) { return m_fDuration; }
    bool isInSceneOnTop(void) { return m_bIsInSceneOnTop; }

    // Whether transitions that were created have not yet switched (or died):
    // touches are off while one has.
    static int transitionsHoldingTouches(void);
    // Transitions alive now. While there is none, the scene graph is a plain
    // tree (no node is drawn but by its parent).
    static int liveTransitions(void);
    // The transitions alive now (valid until one is made or destroyed).
    static const std::vector<CCTransitionScene*>& liveTransitionList(void);

protected:
    // Sets the draw order: the incoming scene on top.
    virtual void sceneOrder();
    // Takes back this transition's hold on touch dispatch.
    void releaseTouches(void);
    // After the base's onEnter: whether the transition starts (its classes
    // then set up their scenes and actions). Not when a handler exited it as
    // it entered, nor when the game moved on from it meanwhile.
    bool startStands() const { return enterStands() && !m_bAbandoned; }
    // Whether an action this transition ran on the scene (one of its two,
    // or itself) still runs there.
    bool runsActionOn(CCScene* pScene);
    // Puts both scenes where they stand at rest: unmoved, unscaled,
    // unturned, the camera back in place.
    void restScenes(void);
    // Left before its switch: stops the actions it runs on its scenes and
    // puts both at rest as the finish does (visible, unmoved, no grid).
    void settleScenes(void);

    CCScene* m_pInScene;
    CCScene* m_pOutScene;
    float m_fDuration;
    bool m_bIsInSceneOnTop;
    bool m_bIsSendCleanupToScene;
    bool m_bHoldsTouches;
    // Whether the switch to the incoming scene was made.
    bool m_bSwitched;
    bool m_bFinished;
    bool m_bSawSceneActions;
    // Left behind as it entered: the exit handlers of a transition it
    // stopped moved the game on. It shows nothing and leaves the scene it
    // leads to alone.
    bool m_bAbandoned;
    // This transition's place in the list of live ones.
    size_t m_uLiveSlot;
};

class CC_DLL CCTransitionSceneOriented : public CCTransitionScene
{
public:
    CCTransitionSceneOriented() : m_eOrientation(kOrientationLeftOver) {}

    // Null when the base initialisation fails.
    static CCTransitionSceneOriented* create(float t, CCScene* scene, tOrientation orientation);
    virtual bool initWithDuration(float t, CCScene* scene, tOrientation orientation);
    using CCTransitionScene::initWithDuration;

    tOrientation getOrientation(void) { return m_eOrientation; }

protected:
    tOrientation m_eOrientation;
};

// The outgoing scene spins away and shrinks; the incoming one spins in.
class CC_DLL CCTransitionRotoZoom : public CCTransitionScene
{
public:
    virtual void onEnter();
    static CCTransitionRotoZoom* create(float t, CCScene* scene);
};

// The outgoing scene jumps away, the incoming one jumps in.
class CC_DLL CCTransitionJumpZoom : public CCTransitionScene
{
public:
    virtual void onEnter();
    static CCTransitionJumpZoom* create(float t, CCScene* scene);
};

// The incoming scene moves in from the left over the outgoing one.
class CC_DLL CCTransitionMoveInL : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual void initScenes(void);
    virtual CCActionInterval* action(void);
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    virtual void onEnter();
    static CCTransitionMoveInL* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionMoveInR : public CCTransitionMoveInL
{
public:
    virtual void initScenes();
    static CCTransitionMoveInR* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionMoveInT : public CCTransitionMoveInL
{
public:
    virtual void initScenes();
    static CCTransitionMoveInT* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionMoveInB : public CCTransitionMoveInL
{
public:
    virtual void initScenes();
    static CCTransitionMoveInB* create(float t, CCScene* scene);
};

// The incoming scene slides in from the left, pushing the outgoing one out.
class CC_DLL CCTransitionSlideInL : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual void initScenes(void);
    virtual CCActionInterval* action(void);
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    virtual void onEnter();
    static CCTransitionSlideInL* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

class CC_DLL CCTransitionSlideInR : public CCTransitionSlideInL
{
public:
    virtual void initScenes(void);
    virtual CCActionInterval* action(void);
    static CCTransitionSlideInR* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

class CC_DLL CCTransitionSlideInB : public CCTransitionSlideInL
{
public:
    virtual void initScenes(void);
    virtual CCActionInterval* action(void);
    static CCTransitionSlideInB* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

class CC_DLL CCTransitionSlideInT : public CCTransitionSlideInL
{
public:
    virtual void initScenes(void);
    virtual CCActionInterval* action(void);
    static CCTransitionSlideInT* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

// The outgoing scene shrinks while the incoming one grows.
class CC_DLL CCTransitionShrinkGrow : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual void onEnter();
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    static CCTransitionShrinkGrow* create(float t, CCScene* scene);
};

// The outgoing scene turns away about the vertical axis, the incoming one
// turns in.
class CC_DLL CCTransitionFlipX : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionFlipX* create(float t, CCScene* s, tOrientation o);
    static CCTransitionFlipX* create(float t, CCScene* s);
};

class CC_DLL CCTransitionFlipY : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionFlipY* create(float t, CCScene* s, tOrientation o);
    static CCTransitionFlipY* create(float t, CCScene* s);
};

class CC_DLL CCTransitionFlipAngular : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionFlipAngular* create(float t, CCScene* s, tOrientation o);
    static CCTransitionFlipAngular* create(float t, CCScene* s);
};

// The flips with the scenes zoomed out while they turn.
class CC_DLL CCTransitionZoomFlipX : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionZoomFlipX* create(float t, CCScene* s, tOrientation o);
    static CCTransitionZoomFlipX* create(float t, CCScene* s);
};

class CC_DLL CCTransitionZoomFlipY : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionZoomFlipY* create(float t, CCScene* s, tOrientation o);
    static CCTransitionZoomFlipY* create(float t, CCScene* s);
};

class CC_DLL CCTransitionZoomFlipAngular : public CCTransitionSceneOriented
{
public:
    virtual void onEnter();
    static CCTransitionZoomFlipAngular* create(float t, CCScene* s, tOrientation o);
    static CCTransitionZoomFlipAngular* create(float t, CCScene* s);
};

// Tag of the colour layer of the fade and cross-fade (0xFADEFADE as a node
// tag).
const int kSceneFade = (int)0xFADEFADE;

// Fades out to a colour, swaps the scenes, and fades in again.
class CC_DLL CCTransitionFade : public CCTransitionScene
{
public:
    CCTransitionFade() { m_tColor.r = m_tColor.g = m_tColor.b = m_tColor.a = 0; }

    // Null when the base initialisation fails.
    static CCTransitionFade* create(float duration, CCScene* scene, const ccColor3B& color);
    // Through black.
    static CCTransitionFade* create(float duration, CCScene* scene);

    virtual bool initWithDuration(float t, CCScene* scene, const ccColor3B& color);
    virtual bool initWithDuration(float t, CCScene* scene);

    virtual void onEnter();
    virtual void onExit();

    const ccColor4B& getColor(void) { return m_tColor; }

protected:
    ccColor4B m_tColor;
};

// Cross-fades captured images of the two scenes; the scenes themselves are
// not drawn. A capture that cannot be made switches at once.
class CC_DLL CCTransitionCrossFade : public CCTransitionScene
{
public:
    virtual void draw();
    virtual void onEnter();
    virtual void onExit();

    static CCTransitionCrossFade* create(float t, CCScene* scene);
};

// The tiles of the outgoing scene switch off in a fixed pseudo-random order.
class CC_DLL CCTransitionTurnOffTiles : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual void onEnter();
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    static CCTransitionTurnOffTiles* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

// The columns slide apart showing the outgoing scene and together again
// showing the incoming one.
class CC_DLL CCTransitionSplitCols : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual CCActionInterval* action(void);
    virtual void onEnter();
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    static CCTransitionSplitCols* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionSplitRows : public CCTransitionSplitCols
{
public:
    virtual CCActionInterval* action(void);
    static CCTransitionSplitRows* create(float t, CCScene* scene);
};

// The tiles of the outgoing scene shrink away towards the top right.
class CC_DLL CCTransitionFadeTR : public CCTransitionScene, public CCTransitionEaseScene
{
public:
    virtual CCActionInterval* actionWithSize(const ccGridSize& size);
    virtual void onEnter();
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action);
    static CCTransitionFadeTR* create(float t, CCScene* scene);

protected:
    virtual void sceneOrder();
};

class CC_DLL CCTransitionFadeBL : public CCTransitionFadeTR
{
public:
    virtual CCActionInterval* actionWithSize(const ccGridSize& size);
    static CCTransitionFadeBL* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionFadeUp : public CCTransitionFadeTR
{
public:
    virtual CCActionInterval* actionWithSize(const ccGridSize& size);
    static CCTransitionFadeUp* create(float t, CCScene* scene);
};

class CC_DLL CCTransitionFadeDown : public CCTransitionFadeTR
{
public:
    virtual CCActionInterval* actionWithSize(const ccGridSize& size);
    static CCTransitionFadeDown* create(float t, CCScene* scene);
};

// The tile grid of the tile transitions: int(12 * W / H) columns, 12 rows.
CC_DLL ccGridSize ccTransitionTileGridSize(void);

// The steps the transitions' actions end with: a call of the transition's
// finish, or of its hideOutShowIn, on that transition.
CC_DLL CCCallFunc* ccTransitionCallFinish(CCTransitionScene* pTransition);
// Runs one of a transition's own actions on one of its two scenes (or on the
// transition itself), marked as that transition's: a transition left before
// its switch stops exactly these (the game's own actions on the scene run
// on), and watches them.
CC_DLL void ccTransitionRunOnScene(CCTransitionScene* pTransition, CCScene* pScene, CCAction* pAction);
CC_DLL CCCallFunc* ccTransitionCallHideOutShowIn(CCTransitionScene* pTransition);

NS_CC_END

#endif
