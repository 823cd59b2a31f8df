// The scene stack against a small model of it, under random schedules of
// replaceScene, pushScene and popScene, plain or through a transition of
// every class the engine has, made at random frames from the frame loop and
// from inside the scenes' enter, exit and transition-finished handlers.
//
// The model holds the stack of scenes asked for (a transition stands for the
// scene it leads to) and, per scene, what it was sent. After every frame:
//  - no scene is entered twice without an exit between, or cleaned up twice,
//    or entered again after its cleanup;
// and once every change asked for has had its time (the transition's
// duration and the frames the switch takes):
//  - the running scene is the one asked for last (the model's top), it is
//    the scene drawn (its colour is read back) and a touch reaches it alone;
//  - every other scene on the model's stack is alive, has left as often as
//    it entered and was never cleaned up (pushed over);
//  - every scene no longer on the stack that ever entered has left as often
//    as it entered, was cleaned up once, and has been freed;
//  - no transition is alive and touches are dispatched.
// Touches injected through the dispatcher at random frames, across the
// changes, reach each scene's two layers (one targeted, one standard): a
// layer gets the later phases of a touch only after its began, and by the
// end every touch whose began reached a layer has been ended or cancelled
// there exactly once.
// Seeds are fixed; a failure prints the seed and the schedule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCLayerColor.h"
#include "CCScene.h"
#include "CCScheduler.h"
#include "CCScriptSupport.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "CCTransition.h"
#include "CCTransitionPageTurn.h"
#include "CCTransitionProgress.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

const double kFrame = 1.0 / 60;

// What one scene was sent; kept outside the scene so that it outlives it.
struct Record
{
    int entered = 0, exited = 0, cleaned = 0, finished = 0, touched = 0;
    bool alive = true;
    bool reenteredAfterCleanup = false;
};

// Never cleared: a scene that outlives its schedule (a failing one) still
// has its record.
std::deque<Record> g_records;
// Run from inside a handler, once: the next handler call that finds it set.
std::function<void()> g_handlerOp;
// Every handler call of every scene, in order: (scene, 'E'nter, e'X'it,
// 'F'inished, 'C'leanup), and (-1, 'O') where a change was made.
std::vector<std::pair<int, char>> g_events;

void runHandlerOp()
{
    if (g_handlerOp) {
        std::function<void()> op;
        op.swap(g_handlerOp);
        op();
    }
}

// Changes waiting for one scene's enter ('E') or exit ('X') handler.
struct BoundOp
{
    int scene;
    char event;
    // After this frame the change is made from the frame loop.
    int deadline;
    std::function<void()> op;
};
std::vector<BoundOp> g_boundOps;

void runBoundOps(int scene, char event)
{
    for (size_t i = 0; i < g_boundOps.size(); ++i) {
        if (g_boundOps[i].scene == scene && g_boundOps[i].event == event) {
            std::function<void()> op;
            op.swap(g_boundOps[i].op);
            g_boundOps.erase(g_boundOps.begin() + (long)i);
            op();
            return;
        }
    }
}

// What one layer was told of one touch.
struct TouchLog
{
    int began = 0, moved = 0, finished = 0;
};
// By layer (a serial of its own: layers are freed, their logs stay) and
// touch; a touch object's address is used again only once every layer has
// let go of it, after its end.
std::map<std::pair<int, CCTouch*>, TouchLog> g_touchLogs;
int g_layerSerials = 0;
// The first delivery against ownership.
std::string g_touchFailure;

void logTouch(int layer, CCTouch* touch, int phase)
{
    TouchLog& log = g_touchLogs[std::make_pair(layer, touch)];
    const bool open = log.began > log.finished;
    if (phase == CCTOUCHBEGAN) {
        if (open && g_touchFailure.empty()) {
            g_touchFailure = "a layer was told a touch it holds began again";
        }
        ++log.began;
        return;
    }
    if (!open) {
        if (g_touchFailure.empty()) {
            g_touchFailure = std::string("layer ") + std::to_string(layer) + " got phase " + std::to_string(phase) +
                             " of a touch whose began it never got (or that it was told had ended)";
        }
        return;
    }
    if (phase == CCTOUCHMOVED) {
        ++log.moved;
    } else {
        ++log.finished;
    }
}

void logTouches(int layer, CCSet* touches, int phase)
{
    for (CCSetIterator it = touches->begin(); it != touches->end(); ++it) {
        logTouch(layer, (CCTouch*)*it, phase);
    }
}

ccColor4B colourOf(int id)
{
    // Distinct, opaque, far apart in at least one channel.
    return ccc4((GLubyte)(40 + (id * 53) % 200), (GLubyte)(40 + (id * 97) % 200), (GLubyte)(40 + (id * 29) % 200),
                255);
}

class TouchLayer : public CCLayerColor
{
public:
    Record* record = nullptr;
    const int serial = ++g_layerSerials;
    void ccTouchesBegan(CCSet* touches, CCEvent*) override
    {
        ++record->touched;
        logTouches(serial, touches, CCTOUCHBEGAN);
    }
    void ccTouchesMoved(CCSet* touches, CCEvent*) override { logTouches(serial, touches, CCTOUCHMOVED); }
    void ccTouchesEnded(CCSet* touches, CCEvent*) override { logTouches(serial, touches, CCTOUCHENDED); }
    void ccTouchesCancelled(CCSet* touches, CCEvent*) override { logTouches(serial, touches, CCTOUCHCANCELLED); }
};

// Claims every touch, one at a time, and lets it pass on.
class ClaimingLayer : public CCLayer
{
public:
    const int serial = ++g_layerSerials;
    void registerWithTouchDispatcher() override
    {
        CCDirector::sharedDirector()->getTouchDispatcher()->addTargetedDelegate(this, 0, false);
    }
    bool ccTouchBegan(CCTouch* touch, CCEvent*) override
    {
        logTouch(serial, touch, CCTOUCHBEGAN);
        return true;
    }
    void ccTouchMoved(CCTouch* touch, CCEvent*) override { logTouch(serial, touch, CCTOUCHMOVED); }
    void ccTouchEnded(CCTouch* touch, CCEvent*) override { logTouch(serial, touch, CCTOUCHENDED); }
    void ccTouchCancelled(CCTouch* touch, CCEvent*) override { logTouch(serial, touch, CCTOUCHCANCELLED); }
};

class ProbeScene : public CCScene
{
public:
    static ProbeScene* create(int id)
    {
        ProbeScene* s = new ProbeScene();
        s->init();
        s->m_id = id;
        TouchLayer* layer = new TouchLayer();
        layer->initWithColor(colourOf(id));
        layer->record = &g_records[id];
        layer->setTouchEnabled(true);
        layer->autorelease();
        s->addChild(layer);
        ClaimingLayer* claiming = new ClaimingLayer();
        claiming->init();
        claiming->setTouchEnabled(true);
        claiming->autorelease();
        s->addChild(claiming);
        s->autorelease();
        return s;
    }
    ~ProbeScene() override { rec().alive = false; }
    void onEnter() override
    {
        Record& r = rec();
        if (r.cleaned) {
            r.reenteredAfterCleanup = true;
        }
        ++r.entered;
        g_events.emplace_back(m_id, 'E');
        CCScene::onEnter();
        runHandlerOp();
        runBoundOps(m_id, 'E');
    }
    void onExit() override
    {
        ++rec().exited;
        g_events.emplace_back(m_id, 'X');
        CCScene::onExit();
        runHandlerOp();
        runBoundOps(m_id, 'X');
    }
    void onEnterTransitionDidFinish() override
    {
        ++rec().finished;
        g_events.emplace_back(m_id, 'F');
        CCScene::onEnterTransitionDidFinish();
        runHandlerOp();
    }
    void cleanup() override
    {
        ++rec().cleaned;
        g_events.emplace_back(m_id, 'C');
        CCScene::cleanup();
        runHandlerOp();
    }
    int id() const { return m_id; }

private:
    Record& rec() { return g_records[m_id]; }
    int m_id = 0;
};

// Reads the centre of the frame after the running scene has drawn.
class CentreGrabber : public CCNode
{
public:
    GLTestContext::Rgba pixel{0, 0, 0, 0};
    void visit() override { pixel = GLTestContext::get().readPixel(GLTestContext::kWidth / 2, GLTestContext::kHeight / 2); }
};

typedef std::function<CCScene*(float, CCScene*)> Maker;

struct TransitionClass
{
    const char* name;
    Maker make;
};

#define TRANSITION(T) {#T, [](float d, CCScene* s) -> CCScene* { return T::create(d, s); }}
#define ORIENTED(T, o) {#T, [](float d, CCScene* s) -> CCScene* { return T::create(d, s, o); }}

const std::vector<TransitionClass>& transitionClasses()
{
    static const std::vector<TransitionClass> classes = {
        TRANSITION(CCTransitionScene),
        ORIENTED(CCTransitionSceneOriented, kOrientationLeftOver),
        TRANSITION(CCTransitionRotoZoom),
        TRANSITION(CCTransitionJumpZoom),
        TRANSITION(CCTransitionMoveInL),
        TRANSITION(CCTransitionMoveInR),
        TRANSITION(CCTransitionMoveInT),
        TRANSITION(CCTransitionMoveInB),
        TRANSITION(CCTransitionSlideInL),
        TRANSITION(CCTransitionSlideInR),
        TRANSITION(CCTransitionSlideInT),
        TRANSITION(CCTransitionSlideInB),
        TRANSITION(CCTransitionShrinkGrow),
        ORIENTED(CCTransitionFlipX, kOrientationRightOver),
        ORIENTED(CCTransitionFlipY, kOrientationDownOver),
        ORIENTED(CCTransitionFlipAngular, kOrientationLeftOver),
        ORIENTED(CCTransitionZoomFlipX, kOrientationLeftOver),
        ORIENTED(CCTransitionZoomFlipY, kOrientationUpOver),
        ORIENTED(CCTransitionZoomFlipAngular, kOrientationRightOver),
        TRANSITION(CCTransitionFade),
        TRANSITION(CCTransitionCrossFade),
        TRANSITION(CCTransitionTurnOffTiles),
        TRANSITION(CCTransitionSplitCols),
        TRANSITION(CCTransitionSplitRows),
        TRANSITION(CCTransitionFadeTR),
        TRANSITION(CCTransitionFadeBL),
        TRANSITION(CCTransitionFadeUp),
        TRANSITION(CCTransitionFadeDown),
        ORIENTED(CCTransitionPageTurn, false),
        ORIENTED(CCTransitionPageTurn, true),
        TRANSITION(CCTransitionProgress),
        TRANSITION(CCTransitionProgressRadialCCW),
        TRANSITION(CCTransitionProgressRadialCW),
        TRANSITION(CCTransitionProgressHorizontal),
        TRANSITION(CCTransitionProgressVertical),
        TRANSITION(CCTransitionProgressInOut),
        TRANSITION(CCTransitionProgressOutIn),
    };
    return classes;
}

const float kDurations[] = {0.0f, 0.001f, 1.0f / 60, 0.05f, 0.2f, 0.5f};
// Below zero, infinite or not a number: a switch at once, as 0 gives.
const float kOddDurations[] = {-1.0f, -0.001f, -1e-9f, 1e-30f, NAN, INFINITY};

// kEnd ends the game (the scripts' endToLua); kPopAll pops every scene, the
// last pop ending it.
enum OpKind { kReplace, kPush, kPop, kEnd, kPopAll };
// From the frame loop (between two frames); from the next scene handler
// (enter, exit, transition finished or cleanup) that runs; from a script's
// timer at that frame (script timers run after every other timer of the
// frame, so after a transition's switch); from a script's timer at the first
// frame, from that one on, in which a transition has just asked for its
// switch (the transition's finishing frame); from the enter handler of the
// scene the change before asked for (its incoming scene); from the exit
// handler of the scene the change before left (run when a transition that
// shows it is stopped, or when it leaves).
enum Trigger { kFromFrame, kFromHandler, kFromScript, kOnSwitch, kOnEnterOfAsked, kOnExitOfLeft };

// A touch phase injected through the dispatcher before a frame: 'b'egan (a
// new touch for the finger), 'm'oved, 'e'nded, 'c'ancelled.
struct TouchOp
{
    int frame;
    int finger;
    char phase;
};

struct Op
{
    int frame;
    OpKind kind;
    int transition; // -1: plain
    float duration;
    Trigger trigger;
    // -1: a new scene; n: the scene n places below the top of the stack
    // (again, when the stack is that deep).
    int reuse = -1;
};

std::string describe(const Op& op)
{
    std::ostringstream s;
    static const char* const triggers[] = {" ",
                                           " (next handler) ",
                                           " (script timer) ",
                                           " (script timer, on a switch) ",
                                           " (enter handler of the scene asked for last) ",
                                           " (exit handler of the scene left last) "};
    s << "frame " << op.frame << triggers[op.trigger]
      << (op.kind == kReplace ? "replace"
          : op.kind == kPush  ? "push"
          : op.kind == kPop   ? "pop"
          : op.kind == kEnd   ? "end the game"
                              : "pop every scene");
    const bool toScene = op.kind == kReplace || op.kind == kPush;
    if (toScene && op.transition >= 0) {
        s << " through " << transitionClasses()[op.transition].name << "(" << op.duration << ")";
    }
    if (toScene && op.reuse >= 0) {
        s << " of the scene " << op.reuse << " below the top";
    }
    return s.str();
}

class SceneStackModel
{
public:
    explicit SceneStackModel(DirectorHarness& h) : harness(h) {}

    // Runs one schedule; returns an empty string or what went wrong.
    // Ending: the schedule ends the game at a random moment; the tick after
    // exits the process, so run returns only when something went wrong.
    std::string run(unsigned seed, int frames, int opCount, const std::vector<Op>* fixed = nullptr,
                    bool ending = false)
    {
        base = records.size();
        g_handlerOp = nullptr;
        g_boundOps.clear();
        g_touchFailure.clear();
        layerBase = g_layerSerials;
        lastAsked = lastLeft = -1;
        g_events.clear();
        pins.clear();
        stack.clear();
        schedule.clear();
        executed.clear();
        reuseFailure.clear();
        quietFrom = 0;
        ended = false;
        this->seed = seed;

        std::mt19937 rng(seed);
        if (fixed) {
            schedule = *fixed;
        } else {
            for (int i = 0; i < opCount; ++i) {
                Op op;
                op.frame = 1 + (int)(rng() % (unsigned)frames);
                unsigned k = rng() % 10;
                op.kind = k < 5 ? kReplace : k < 8 ? kPush : kPop;
                op.transition = rng() % 3 == 0 ? -1 : (int)(rng() % transitionClasses().size());
                op.duration = kDurations[rng() % (sizeof kDurations / sizeof kDurations[0])];
                unsigned t = rng() % 8;
                op.trigger = t < 2 ? kFromHandler : t < 3 ? kFromScript : t < 4 ? kOnSwitch : kFromFrame;
                op.reuse = rng() % 4 == 0 ? (int)(rng() % 3) : -1;
                if (extended) {
                    if (rng() % 4 == 0) {
                        op.duration = kOddDurations[rng() % (sizeof kOddDurations / sizeof kOddDurations[0])];
                    }
                    if (rng() % 3 == 0) {
                        op.trigger = rng() % 2 ? kOnEnterOfAsked : kOnExitOfLeft;
                    }
                }
                schedule.push_back(op);
            }
            if (extended) {
                // Fingers put down and lifted (or cancelled) at random
                // frames, some moved in between, a few down at once.
                const int fingers = 1 + (int)(rng() % 4);
                for (int f = 0; f < fingers; ++f) {
                    int at = 1 + (int)(rng() % (unsigned)frames);
                    const int presses = 1 + (int)(rng() % 3);
                    for (int p = 0; p < presses; ++p) {
                        touchOps.push_back({at, f, 'b'});
                        int up = at + 1 + (int)(rng() % 40);
                        if (rng() % 2) {
                            touchOps.push_back({at + (up - at) / 2, f, 'm'});
                        }
                        touchOps.push_back({up, f, rng() % 8 == 0 ? 'c' : 'e'});
                        at = up + 1 + (int)(rng() % 10);
                    }
                }
                std::stable_sort(touchOps.begin(), touchOps.end(),
                                 [](const TouchOp& a, const TouchOp& b) { return a.frame < b.frame; });
            }
            if (ending) {
                // Anywhere in the schedule, or after it has settled.
                Op op;
                op.frame = 1 + (int)(rng() % (unsigned)(frames + 30));
                op.kind = rng() % 2 ? kEnd : kPopAll;
                op.transition = -1;
                op.duration = 0;
                unsigned t = rng() % 4;
                op.trigger = t == 0 ? kFromFrame : t == 1 ? kFromHandler : t == 2 ? kFromScript : kOnSwitch;
                schedule.push_back(op);
            }
            std::stable_sort(schedule.begin(), schedule.end(),
                             [](const Op& a, const Op& b) { return a.frame < b.frame; });
        }

        // The root, shown and settled.
        int root = newScene();
        harness.show(sceneFor(root));
        stack.push_back(root);

        CCDirector* d = harness.director();
        std::string failure;
        size_t next = 0, nextTouch = 0;
        scriptOps.clear();
        int lastFrame = frames + settleFrames(0.5f) + 2;
        if (!touchOps.empty()) {
            lastFrame = std::max(lastFrame, touchOps.back().frame + 1);
        }
        for (frame = 1; failure.empty() && (frame <= std::max(lastFrame, quietFrom + 1) ||
                                            ((!scriptOps.empty() || !g_boundOps.empty()) &&
                                             frame <= lastFrame + kSwitchWait + 1));
             ++frame) {
            while (next < schedule.size() && schedule[next].frame == frame) {
                const Op op = schedule[next++];
                if (op.trigger == kFromHandler) {
                    g_handlerOp = [this, op] { apply(op); };
                } else if (op.trigger == kFromScript || op.trigger == kOnSwitch) {
                    scriptOps.push_back(op);
                } else if (op.trigger == kOnEnterOfAsked || op.trigger == kOnExitOfLeft) {
                    const bool enter = op.trigger == kOnEnterOfAsked;
                    g_boundOps.push_back(
                        {enter ? lastAsked : lastLeft, enter ? 'E' : 'X', frame + kSwitchWait, [this, op] { apply(op); }});
                } else {
                    apply(op);
                }
            }
            // A scene whose handler never ran (it never entered, or never
            // left): the change is made from the frame loop.
            for (size_t i = 0; i < g_boundOps.size(); ++i) {
                if (frame > g_boundOps[i].deadline) {
                    std::function<void()> op;
                    op.swap(g_boundOps[i].op);
                    g_boundOps.erase(g_boundOps.begin() + (long)i);
                    executed.push_back("(its handler never ran: made from the frame loop)");
                    op();
                    break;
                }
            }
            while (nextTouch < touchOps.size() && touchOps[nextTouch].frame == frame) {
                injectTouch(touchOps[nextTouch++]);
            }
            harness.tick(kFrame);
            failure = checkAlways();
            if (failure.empty()) {
                failure = reuseFailure;
            }
            if (failure.empty() && !g_touchFailure.empty()) {
                failure = g_touchFailure;
            }
            if (failure.empty() && !ended && frame >= quietFrom && !g_handlerOp && scriptOps.empty() &&
                g_boundOps.empty()) {
                failure = checkSettled(d);
            }
        }
        if (ending && failure.empty()) {
            // The change that was to end it never ran (no handler came):
            // the game ends from the frame loop.
            if (!ended) {
                executed.push_back("end the game [after the schedule]");
                ended = true;
                d->end();
            }
            harness.tick(kFrame);
            failure = "the game did not end at the tick after end()";
        }
        g_handlerOp = nullptr;
        if (failure.empty()) {
            failure = checkOrder();
        }
        if (failure.empty() && !scriptOps.empty()) {
            failure = "a script timer's change was never made";
        }
        if (failure.empty() && !g_boundOps.empty()) {
            failure = "a handler's change was never made";
        }
        scriptOps.clear();
        g_boundOps.clear();
        // The fingers still down are lifted.
        for (const auto& down : fingersDown) {
            injectTouch({frame, down.first, 'e'});
        }
        if (failure.empty()) {
            failure = tearDown();
        }
        if (failure.empty()) {
            failure = checkTouchesFinished();
        }
        for (CCTouch* t : touchesMade) {
            t->release();
        }
        touchesMade.clear();
        fingersDown.clear();
        touchOps.clear();
        if (!failure.empty()) {
            return describeFailure(failure);
        }
        return "";
    }

    std::string describeFailure(const std::string& failure) const
    {
        std::ostringstream s;
        s << "seed " << seed << ", frame " << frame - 1 << ": " << failure << "\nschedule (as made):";
        for (const std::string& e : executed) {
            s << "\n  " << e;
        }
        s << "\nstack (model):";
        for (int id : stack) {
            s << " " << id;
        }
        return s.str();
    }

    // Where nothing else happened between a change and its end, the pairs
    // of calls the engine orders keep their order: a plain change exits
    // (and cleans up, when it replaces) the scene leaving before the new one
    // enters; a transition enters the incoming scene, then exits the
    // outgoing one, then tells the incoming one that it has finished.
    std::string checkOrder() const
    {
        for (const Pin& p : pins) {
            size_t end = p.at;
            bool simple = true;
            for (size_t i = p.at; i < g_events.size(); ++i) {
                if (g_events[i].first == -1) {
                    simple = false;
                    break;
                }
                if (g_events[i] == std::make_pair(p.next, 'F')) {
                    end = i;
                    break;
                }
            }
            if (!simple || end == p.at) {
                continue;
            }
            auto first = [&](int id, char ev) -> size_t {
                for (size_t i = p.at; i <= end; ++i) {
                    if (g_events[i] == std::make_pair(id, ev)) {
                        return i;
                    }
                }
                return SIZE_MAX;
            };
            const size_t exitPrev = first(p.prev, 'X'), cleanPrev = first(p.prev, 'C'), enterNext = first(p.next, 'E');
            bool ok;
            if (p.transition) {
                ok = enterNext < exitPrev && exitPrev < end;
            } else {
                ok = exitPrev < enterNext && (cleanPrev == SIZE_MAX || (exitPrev < cleanPrev && cleanPrev < enterNext));
            }
            if (!ok) {
                std::ostringstream s;
                s << "out of order after \"" << p.what << "\" (scene " << p.prev << " leaving, " << p.next
                  << " coming):";
                for (size_t i = p.at; i <= end; ++i) {
                    s << " " << g_events[i].first << g_events[i].second;
                }
                return s.str();
            }
        }
        return "";
    }

private:
    int newScene()
    {
        int id = (int)records.size();
        records.emplace_back();
        scenes.resize(records.size(), nullptr);
        return id;
    }
    CCScene* sceneFor(int id)
    {
        ProbeScene* s = ProbeScene::create(id);
        scenes[id] = s;
        return s;
    }
    static int settleFrames(float duration)
    {
        // Below zero, infinite or not a number: at once, as 0.
        duration = duration > 0 && std::isfinite(duration) ? std::min(duration, 1.0f) : 0.0f;
        // The transition enters at the next frame, its actions end after the
        // duration, the switch is a timer that fires on the frame after, and
        // the director makes it at the next frame.
        return (int)std::ceil(duration / kFrame) + 4;
    }

    // Applies the op to the director and to the model, when it runs.
    void apply(const Op& op, const char* how = "")
    {
        CCDirector* d = harness.director();
        std::ostringstream made;
        made << describe(op) << " [made at frame " << frame << how << "]";
        if (ended && (op.kind == kEnd || op.kind == kPopAll)) {
            executed.push_back(made.str() + " skipped: ended already");
            return;
        }
        g_events.emplace_back(-1, 'O');
        // The scene running settled, with no change pending: the change's
        // calls are checked for their order.
        CCScene* running = d->getRunningScene();
        const bool calm = running && !running->isTransitionScene() && !stack.empty() &&
                          running == scenes[stack.back()] && d->getSceneAskedFor() == running &&
                          op.trigger == kFromFrame && !g_handlerOp;
        if (op.kind == kEnd || op.kind == kPopAll) {
            ended = true;
            executed.push_back(made.str());
            if (op.kind == kEnd) {
                d->end();
            } else {
                stack.clear();
                while (d->getSceneAskedFor()) {
                    d->popScene();
                }
            }
            return;
        }
        if (op.kind == kPop) {
            if (stack.size() < 2) {
                executed.push_back(made.str() + " skipped: would end the game");
                return;
            }
            if (calm && scenes[stack[stack.size() - 2]] != running) {
                pins.push_back({g_events.size(), stack.back(), stack[stack.size() - 2], false, made.str()});
            }
            // The model first: the call may run handlers that make the
            // next change from inside it.
            lastLeft = stack.back();
            stack.pop_back();
            lastAsked = stack.back();
            quietFrom = std::max(quietFrom, frame + settleFrames(0));
            executed.push_back(made.str());
            d->popScene();
            return;
        }
        int id;
        CCScene* target;
        if (op.reuse >= 0 && (size_t)op.reuse < stack.size()) {
            id = stack[stack.size() - 1 - op.reuse];
            if (!records[id].alive) {
                reuseFailure = "scene " + std::to_string(id) + " was freed while on the stack";
                executed.push_back(made.str() + " skipped: the scene was freed");
                return;
            }
            target = scenes[id];
            // A transition needs a scene other than the one running.
            if (op.transition >= 0 && d->getRunningScene() == target) {
                executed.push_back(made.str() + " skipped: the scene runs");
                return;
            }
        } else {
            id = newScene();
            target = sceneFor(id);
        }
        CCScene* asked = target;
        float settle = 0;
        if (op.transition >= 0) {
            asked = transitionClasses()[op.transition].make(op.duration, target);
            settle = op.duration;
        }
        made << " -> scene " << id;
        executed.push_back(made.str());
        if (calm && target != running) {
            pins.push_back({g_events.size(), stack.back(), id, op.transition >= 0, made.str()});
        }
        quietFrom = std::max(quietFrom, frame + settleFrames(settle));
        lastLeft = stack.empty() ? -1 : stack.back();
        lastAsked = id;
        if (op.kind == kReplace) {
            // With nothing left to replace (the last scene was popped), the
            // director runs the scene instead.
            if (stack.empty()) {
                stack.push_back(id);
            } else {
                stack.back() = id;
            }
            d->replaceScene(asked);
        } else {
            stack.push_back(id);
            d->pushScene(asked);
        }
    }

    std::string checkAlways()
    {
        for (size_t id = base; id < records.size(); ++id) {
            const Record& r = records[id];
            std::ostringstream s;
            if (r.entered - r.exited < 0 || r.entered - r.exited > 1) {
                s << "scene " << id << " entered " << r.entered << " times, exited " << r.exited;
            } else if (r.cleaned > 1) {
                s << "scene " << id << " cleaned up " << r.cleaned << " times";
            } else if (r.reenteredAfterCleanup) {
                s << "scene " << id << " entered again after its cleanup";
            }
            if (!s.str().empty()) {
                return s.str();
            }
        }
        return "";
    }

    std::string checkSettled(CCDirector* d)
    {
        std::ostringstream s;
        const int top = stack.back();
        if (d->getRunningScene() != scenes[top] || !records[top].alive) {
            s << "the running scene is not scene " << top << ", the one asked for last";
            return s.str();
        }
        if (CCTransitionScene::liveTransitions() != 0) {
            s << CCTransitionScene::liveTransitions() << " transitions still alive";
            return s.str();
        }
        if (!d->getTouchDispatcher()->isDispatchEvents()) {
            return "touches are not dispatched";
        }
        const ccColor4B c = colourOf(top);
        if (!colorNear(grabber->pixel, GLTestContext::Rgba{c.r, c.g, c.b, 255}, 3)) {
            s << "scene " << top << " is not what is drawn: " << grabber->pixel;
            return s.str();
        }
        std::vector<int> before(records.size());
        for (size_t i = base; i < records.size(); ++i) {
            before[i] = records[i].touched;
        }
        touch();
        for (size_t i = base; i < records.size(); ++i) {
            int got = records[i].touched - before[i];
            if (got != ((int)i == top ? 1 : 0)) {
                s << "a touch reached scene " << i << " " << got << " times (scene " << top << " runs)";
                return s.str();
            }
        }
        for (size_t i = base; i < records.size(); ++i) {
            const Record& r = records[i];
            const bool onStack = std::find(stack.begin(), stack.end(), (int)i) != stack.end();
            if ((int)i == top) {
                if (r.entered != r.exited + 1 || r.cleaned != 0 || r.finished < 1) {
                    s << "the running scene " << i << ": entered " << r.entered << ", exited " << r.exited
                      << ", cleaned " << r.cleaned << ", finished " << r.finished;
                }
            } else if (onStack) {
                if (!r.alive || r.entered != r.exited || r.cleaned != 0) {
                    s << "pushed-over scene " << i << ": alive " << r.alive << ", entered " << r.entered
                      << ", exited " << r.exited << ", cleaned " << r.cleaned;
                }
            } else {
                if (r.alive) {
                    s << "scene " << i << " left the stack and is still alive";
                } else if (r.entered != r.exited || (r.entered > 0 && r.cleaned != 1)) {
                    s << "scene " << i << " left: entered " << r.entered << ", exited " << r.exited << ", cleaned "
                      << r.cleaned;
                }
            }
            if (!s.str().empty()) {
                return s.str();
            }
        }
        return "";
    }

public:
    // The script timer of the frame: makes the changes due from it.
    void onScriptTimer()
    {
        CCDirector* d = harness.director();
        CCScene* running = d->getRunningScene();
        const bool switching = running && running->isTransitionScene() &&
                               d->getSceneAskedFor() == static_cast<CCTransitionScene*>(running)->getInScene();
        std::vector<Op> due;
        for (auto it = scriptOps.begin(); it != scriptOps.end();) {
            // A change waiting for a switch that never comes is made anyway.
            if (it->frame <= frame &&
                (it->trigger == kFromScript || switching || frame > it->frame + kSwitchWait)) {
                due.push_back(*it);
                it = scriptOps.erase(it);
            } else {
                ++it;
            }
        }
        for (const Op& op : due) {
            apply(op, switching ? " on a switch" : "");
        }
    }

private:
    void touch()
    {
        CCEGLView* view = harness.view();
        int ids[1] = {0};
        float xs[1] = {(float)view->getFrameSize().width / 2};
        float ys[1] = {(float)view->getFrameSize().height / 2};
        view->handleTouchesBegin(1, ids, xs, ys);
        view->handleTouchesEnd(1, ids, xs, ys);
    }

    // Back to one fresh scene: everything of the schedule is freed.
    std::string tearDown()
    {
        CCDirector* d = harness.director();
        while (stack.size() > 1) {
            d->popScene();
            stack.pop_back();
            harness.tick(kFrame);
        }
        int id = newScene();
        d->replaceScene(sceneFor(id));
        stack.back() = id;
        harness.ticks(2, kFrame);
        std::ostringstream s;
        for (size_t i = base; i + 1 < records.size(); ++i) {
            if (records[i].alive) {
                s << "scene " << i << " outlived its schedule";
                return s.str();
            }
        }
        return "";
    }

    // One phase of one finger, through the dispatcher (which drops it
    // while touches are off).
    void injectTouch(const TouchOp& t)
    {
        CCTouch* touch;
        if (t.phase == 'b') {
            if (fingersDown.count(t.finger)) {
                return;
            }
            touch = new CCTouch();
            touchesMade.push_back(touch);
            fingersDown[t.finger] = touch;
        } else {
            auto it = fingersDown.find(t.finger);
            if (it == fingersDown.end()) {
                return;
            }
            touch = it->second;
            if (t.phase != 'm') {
                fingersDown.erase(it);
            }
        }
        CCEGLView* view = harness.view();
        touch->setTouchInfo(t.finger, (float)view->getFrameSize().width / 2 + (float)t.finger,
                            (float)view->getFrameSize().height / 2);
        CCSet* set = new CCSet();
        set->addObject(touch);
        CCTouchDispatcher* dispatcher = harness.director()->getTouchDispatcher();
        switch (t.phase) {
        case 'b': dispatcher->touchesBegan(set, NULL); break;
        case 'm': dispatcher->touchesMoved(set, NULL); break;
        case 'e': dispatcher->touchesEnded(set, NULL); break;
        default: dispatcher->touchesCancelled(set, NULL); break;
        }
        set->release();
    }

    // Once every finger is up and every scene of the schedule has left:
    // each touch whose began reached a layer was ended or cancelled there
    // once.
    std::string checkTouchesFinished() const
    {
        if (!g_touchFailure.empty()) {
            return g_touchFailure;
        }
        for (const auto& entry : g_touchLogs) {
            if (entry.first.first <= layerBase) {
                continue;
            }
            const TouchLog& log = entry.second;
            if (log.began != log.finished) {
                std::ostringstream s;
                s << "layer " << entry.first.first << " was told of a touch's began " << log.began
                  << " times and of its end " << log.finished << " times";
                return s.str();
            }
        }
        return "";
    }

public:
    CentreGrabber* grabber = nullptr;
    // Odd durations, changes from the incoming scene's enter handler and
    // the left scene's exit handler, and touches in random schedules.
    bool extended = false;
    // Touches of a fixed schedule (run with a fixed list of changes).
    std::vector<TouchOp> touchOps;

private:
    DirectorHarness& harness;
    std::deque<Record>& records = g_records;
    size_t base = 0;
    std::vector<CCScene*> scenes;
    std::vector<int> stack;
    std::vector<Op> schedule;
    // Waiting for the script timer.
    std::vector<Op> scriptOps;
    static const int kSwitchWait = 40;
    std::vector<std::string> executed;
    std::string reuseFailure;
    // The scene the last change asked for, and the one it left.
    int lastAsked = -1, lastLeft = -1;
    int layerBase = 0;
    std::map<int, CCTouch*> fingersDown;
    std::vector<CCTouch*> touchesMade;
    int frame = 0;
    int quietFrom = 0;
    unsigned seed = 0;
    bool ended = false;
    // A change made on a settled scene: its calls' order is checked.
    struct Pin
    {
        size_t at;
        int prev, next;
        bool transition;
        std::string what;
    };
    std::vector<Pin> pins;

public:
    size_t firstRecord() const { return base; }
};

class SceneStackModelTest : public ::testing::Test
{
protected:
    SceneStackModelTest()
    {
        grabber = new CentreGrabber();
        harness.director()->setNotificationNode(grabber);
        grabber->release();
        // A script timer that runs every frame, after every other timer.
        engine = new RecordingScriptEngine();
        CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        engine->setHook([this](const ScriptCall& call) {
            if (call.op == "executeSchedule" && model) {
                model->onScriptTimer();
            }
        });
        scriptEntry = harness.director()->getScheduler()->scheduleScriptFunc(1, 0, false);
    }
    ~SceneStackModelTest() override
    {
        harness.director()->getScheduler()->unscheduleScriptEntry(scriptEntry);
        harness.director()->setNotificationNode(NULL);
        harness.tick(kFrame);
        CCScriptEngineManager::purgeSharedManager();
    }

    std::string runOne(unsigned seed, int frames, int ops, const std::vector<Op>* fixed = nullptr,
                       bool extended = false, const std::vector<TouchOp>& touches = {})
    {
        SceneStackModel m(harness);
        m.grabber = grabber;
        m.extended = extended;
        m.touchOps = touches;
        model = &m;
        std::string failure = m.run(seed, frames, ops, fixed);
        model = nullptr;
        engine->clear();
        return failure;
    }

    DirectorHarness harness;
    CentreGrabber* grabber;
    RecordingScriptEngine* engine;
    unsigned int scriptEntry;
    SceneStackModel* model = nullptr;
};

int classIndex(const char* name)
{
    for (size_t i = 0; i < transitionClasses().size(); ++i) {
        if (std::string(transitionClasses()[i].name) == name) {
            return (int)i;
        }
    }
    return -1;
}

} // namespace

// A fade to one scene, then, while it runs, a change through each class to
// another: the change finishes on the scene asked for last, at any moment of
// the fade (before it entered, in its middle, around its end).
TEST_F(SceneStackModelTest, ChangeDuringAFadeFinishesForEveryClass)
{
    const int fade = classIndex("CCTransitionFade");
    for (int second : {5, 12, 37}) {
        for (size_t t = 0; t < transitionClasses().size(); ++t) {
            std::vector<Op> ops = {{5, kReplace, fade, 0.5f, kFromFrame},
                                   {second, kReplace, (int)t, 0.5f, kFromFrame}};
            std::string failure = runOne(0, 60, 0, &ops);
            EXPECT_EQ("", failure) << transitionClasses()[t].name << " at frame " << second;
        }
    }
}

// The same second change made from a script timer on the fade's finishing
// frame, after the fade has asked for its switch and before the director
// made it; and a change pushed or popped there.
TEST_F(SceneStackModelTest, ChangeOnAFadesFinishingFrameFinishesForEveryClass)
{
    const int fade = classIndex("CCTransitionFade");
    for (OpKind kind : {kReplace, kPush}) {
        for (size_t t = 0; t < transitionClasses().size(); ++t) {
            std::vector<Op> ops = {{5, kReplace, fade, 0.2f, kFromFrame}, {6, kind, (int)t, 0.2f, kOnSwitch}};
            std::string failure = runOne(0, 60, 0, &ops);
            EXPECT_EQ("", failure) << transitionClasses()[t].name;
        }
    }
    std::vector<Op> ops = {{3, kPush, -1, 0, kFromFrame}, {5, kReplace, fade, 0.2f, kFromFrame},
                           {6, kPop, -1, 0, kOnSwitch}};
    EXPECT_EQ("", runOne(0, 60, 0, &ops));
}

// Random schedules: every class, plain changes, durations from 0 up, made
// from the frame loop and from handlers, checked after every frame.
TEST_F(SceneStackModelTest, RandomSchedulesEndAsTheModelSays)
{
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::string failure = runOne(seed, 50, 2 + seed % 7);
        ASSERT_EQ("", failure);
    }
}

// Durations below zero, infinite or not a number switch at once, as 0 does,
// for every class.
TEST_F(SceneStackModelTest, OddDurationsSwitchAtOnceForEveryClass)
{
    for (size_t t = 0; t < transitionClasses().size(); ++t) {
        for (float d : {-1.0f, -0.001f, -1e-9f, 0.0f, 1e-30f, NAN, INFINITY, -INFINITY}) {
            std::vector<Op> ops = {{5, kReplace, (int)t, d, kFromFrame}};
            ASSERT_EQ("", runOne(0, 10, 0, &ops)) << transitionClasses()[t].name << " of " << d << " s";
        }
    }
}

// A short transition of each class, then a fade made from its incoming
// scene's enter handler, or one frame later: the fade's scene runs, and the
// first transition, its scenes and the fade are freed.
TEST_F(SceneStackModelTest, ASecondChangeFromTheIncomingScenesEnterOrAFrameLaterFreesEverything)
{
    const int fade = classIndex("CCTransitionFade");
    for (size_t t = 0; t < transitionClasses().size(); ++t) {
        for (Trigger second : {kOnEnterOfAsked, kFromFrame}) {
            std::vector<Op> ops = {{5, kReplace, (int)t, 0.05f, kFromFrame},
                                   {second == kFromFrame ? 6 : 5, kReplace, fade, 0.2f, second}};
            EXPECT_EQ("", runOne(0, 20, 0, &ops))
                << transitionClasses()[t].name << (second == kFromFrame ? ", a frame later" : ", from the enter");
        }
    }
}

// A pushed scene A is replaced through a fade to S; while it runs, a second
// transition of each class to S replaces it, which stops the fade; A's exit
// handler, run by that stop, pops back, replaces with another scene or
// pushes one. S leaves once, is not entered again after its cleanup, and
// the game ends on the scene asked for last.
TEST_F(SceneStackModelTest, AChangeFromTheExitHandlerOfAStoppedTransitionHolds)
{
    const int fade = classIndex("CCTransitionFade");
    for (OpKind fromExit : {kPop, kReplace, kPush}) {
        for (size_t t = 0; t < transitionClasses().size(); ++t) {
            Op back{10, fromExit, -1, 0, kOnExitOfLeft};
            Op second{10, kReplace, (int)t, 0.5f, kFromFrame};
            second.reuse = 0;
            std::vector<Op> ops = {{3, kPush, -1, 0, kFromFrame}, {6, kReplace, fade, 0.5f, kFromFrame}, back, second};
            EXPECT_EQ("", runOne(0, 20, 0, &ops)) << transitionClasses()[t].name << ", " << describe(back);
        }
    }
}

// A finger down on one scene while the game changes to another (plainly,
// through a fade, by a push or a pop), lifted before, during or after the
// change: the layers that saw it begin get its end or its cancel once, the
// other scene's layers nothing of it.
TEST_F(SceneStackModelTest, ATouchBelongsToTheSceneItBeganOn)
{
    const int fade = classIndex("CCTransitionFade");
    struct Row
    {
        std::vector<Op> ops;
        std::vector<TouchOp> touches;
    };
    const std::vector<Row> rows = {
        {{{10, kReplace, -1, 0, kFromFrame}}, {{5, 0, 'b'}, {20, 0, 'e'}}},
        {{{10, kReplace, -1, 0, kFromFrame}}, {{5, 0, 'b'}, {8, 0, 'm'}, {12, 0, 'm'}, {20, 0, 'c'}}},
        {{{10, kReplace, fade, 0.2f, kFromFrame}}, {{5, 0, 'b'}, {14, 0, 'e'}}},
        {{{10, kReplace, fade, 0.2f, kFromFrame}}, {{5, 0, 'b'}, {40, 0, 'e'}}},
        {{{10, kReplace, fade, 0.2f, kFromFrame}}, {{5, 0, 'b'}, {6, 1, 'b'}, {40, 0, 'e'}, {41, 1, 'm'}, {42, 1, 'e'}}},
        {{{10, kPush, -1, 0, kFromFrame}, {30, kPop, -1, 0, kFromFrame}}, {{5, 0, 'b'}, {20, 0, 'e'}}},
        {{{10, kPush, -1, 0, kFromFrame}, {30, kPop, -1, 0, kFromFrame}},
         {{5, 0, 'b'}, {20, 1, 'b'}, {35, 1, 'e'}, {36, 0, 'e'}}},
        {{{10, kPush, fade, 0.2f, kFromFrame}, {40, kPop, -1, 0, kFromFrame}}, {{15, 0, 'b'}, {45, 0, 'e'}}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ("", runOne(0, 50, 0, &rows[i].ops, false, rows[i].touches)) << "row " << i;
    }
}

// Random schedules as above, with durations below zero and not a number,
// changes made from the enter handler of the scene asked for last and from
// the exit handler of the scene left last, and fingers put down, moved and
// lifted at random frames.
TEST_F(SceneStackModelTest, RandomSchedulesWithHandlerChangesOddDurationsAndTouches)
{
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::string failure = runOne(seed, 50, 2 + seed % 7, nullptr, true);
        ASSERT_EQ("", failure);
    }
}

// A scene pushed over through a transition shorter than a frame, of each
// class, then popped back to: the last steps of the transition's actions on
// it (zoomed out, turned away, moved off) came after the finish put it at
// rest, and it came back drawn wrong or not at all. The second schedule is
// the random one that found it: a page turn to a scene, a zoom flip pushed
// over it, two replacements made in one frame and a pop.
TEST_F(SceneStackModelTest, AScenePoppedBackToAfterAShortPushIsDrawn)
{
    for (size_t t = 0; t < transitionClasses().size(); ++t) {
        for (float d : {0.001f, 1.0f / 60, 0.02f}) {
            std::vector<Op> ops = {{5, kPush, (int)t, d, kFromFrame}, {15, kPop, -1, 0, kFromFrame}};
            EXPECT_EQ("", runOne(0, 20, 0, &ops)) << transitionClasses()[t].name << " of " << d << " s";
        }
    }
    EXPECT_EQ("", runOne(53, 50, 2 + 53 % 7, nullptr, true));
}

// Schedules of the random kind above, past the first hundred seeds: a scene
// pushed over through a transition that is replaced through another, then
// the stack dropping that scene (a pop or a replace made by an exit handler
// the newer transition's leaving ran) was cleaned up by the director and
// again by the transition that had shown it.
TEST_F(SceneStackModelTest, AScenePushedOverThroughAReplacedTransitionIsCleanedUpOnce)
{
    for (unsigned seed : {109u, 136u, 879u}) {
        EXPECT_EQ("", runOne(seed, 50, 2 + seed % 7));
    }
}

namespace {

// The model of the child process that ends the game: read at its exit.
const SceneStackModel* g_ending = nullptr;

// At the process's exit (the director's purge ends it): every scene that
// entered has left as often, none was cleaned up twice or entered after its
// clean-up, no transition and no scene is alive, and the pinned orders held.
void endingVerdict()
{
    if (!g_ending) {
        return;
    }
    std::ostringstream s;
    for (size_t id = g_ending->firstRecord(); id < g_records.size() && s.str().empty(); ++id) {
        const Record& r = g_records[id];
        if (r.entered != r.exited) {
            s << "scene " << id << " entered " << r.entered << " times, exited " << r.exited;
        } else if (r.cleaned > 1) {
            s << "scene " << id << " cleaned up " << r.cleaned << " times";
        } else if (r.reenteredAfterCleanup) {
            s << "scene " << id << " entered again after its cleanup";
        } else if (r.alive) {
            s << "scene " << id << " is still alive";
        }
    }
    if (s.str().empty() && CCTransitionScene::liveTransitions() != 0) {
        s << CCTransitionScene::liveTransitions() << " transitions still alive";
    }
    if (s.str().empty()) {
        s << g_ending->checkOrder();
    }
    if (s.str().empty()) {
        fputs("verdict: ok\n", stderr);
    } else {
        fprintf(stderr, "verdict: %s\n", g_ending->describeFailure(s.str()).c_str());
    }
}

} // namespace

// Random schedules that end the game at a random moment (from the frame
// loop, from the next handler, from a script timer, on a transition's
// finishing frame; by ending it or by popping every scene), each in a
// process of its own: the tick after exits it, and at its exit every scene
// has been sent what the model says.
TEST_F(SceneStackModelTest, EndingTheGameAtAnyMomentLeavesEveryScene)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Among them, schedules that popped every scene on a transition's
    // finishing frame and from an exit handler of a change being made.
    for (unsigned seed : {1u, 2u, 3u, 16u, 25u, 29u, 34u, 45u, 48u, 79u}) {
        EXPECT_EXIT(
            {
                SceneStackModel m(harness);
                m.grabber = grabber;
                model = &m;
                g_ending = &m;
                atexit(endingVerdict);
                std::string failure = m.run(seed, 40, 2 + seed % 6, nullptr, true);
                g_ending = nullptr;
                fprintf(stderr, "%s\n", failure.c_str());
                _exit(2);
            },
            ::testing::ExitedWithCode(0), "verdict: ok\n")
            << "seed " << seed;
    }
}
