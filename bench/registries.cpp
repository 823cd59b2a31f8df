// The engine's registries and containers that a game fills with its own
// objects, filled and emptied at 1,000, 10,000 and 100,000 items: what each
// costs per item, against an anchor doing the same inserts and removals by
// hand with the standard library (a hash map, a sorted map, a stable sort),
// in interleaved rounds, medians. A registry that walks itself per insert or
// removal shows as a time per item that grows tenfold with the count; a
// linear one stays flat, as the anchor does.
//
//   bench_registries [rounds [case]]
//
// Cases: observers (the notification centre: adds, then removals in a
// shuffled order), atlases (texture atlases made and freed, each registered
// with the centre), script-entries (scheduled, unscheduled in a shuffled
// order, one tick that drops them), updates (per-frame updates at random
// priorities registered and unregistered), reorder (batch sprites each given
// a random z, then one sort), touch (targeted touch delegates at one
// priority registered, then a touch offered to all, half of them removed
// in a shuffled order, the touch offered to the rest, the rest removed),
// actions (actions run
// on one node, then stopped in a shuffled order), children (plain nodes
// added to one node, then removed one by one in a shuffled order),
// batch-removal (sprites of one batch removed one by one in a shuffled
// order), batch-fade-out (the same, each sprite faded just before it
// goes); all with the next frame's visit.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCGLExtensions.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCDirector.h"
#include "CCNotificationCenter.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "CCScheduler.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTextureAtlas.h"

using namespace engine2d;

namespace {

class Target : public CCObject
{
public:
    void heard(CCObject*) {}
    void update(float) override {}
};

std::vector<Target*> makeTargets(int n)
{
    std::vector<Target*> out;
    for (int i = 0; i < n; i++) {
        out.push_back(new Target());
    }
    return out;
}

void freeTargets(std::vector<Target*>& targets)
{
    for (Target* t : targets) {
        t->release();
    }
    targets.clear();
}

std::vector<int> shuffled(int n, unsigned int seed)
{
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// ---- the cases: each returns the wall-clock ms of the engine's side
// (anchor false) or of the hand-written one (anchor true).

double observers(int n, bool anchor)
{
    std::vector<Target*> targets = makeTargets(n);
    std::vector<int> order = shuffled(n, (unsigned)n);
    double ms;
    if (anchor) {
        // Add order kept in a vector, an index by target for the duplicate
        // check and the removal (a tombstone), as one would by hand.
        std::vector<Target*> list;
        std::unordered_map<CCObject*, size_t> index;
        bench::Stopwatch w;
        for (Target* t : targets) {
            if (index.emplace(t, list.size()).second) {
                list.push_back(t);
            }
        }
        for (int i : order) {
            auto it = index.find(targets[i]);
            list[it->second] = nullptr;
            index.erase(it);
        }
        w.stop();
        ms = w.wallMs();
    } else {
        CCNotificationCenter* center = CCNotificationCenter::sharedNotificationCenter();
        bench::Stopwatch w;
        for (Target* t : targets) {
            center->addObserver(t, callfuncO_selector(Target::heard), "bench", NULL);
        }
        for (int i : order) {
            center->removeObserver(targets[i], "bench");
        }
        w.stop();
        ms = w.wallMs();
    }
    freeTargets(targets);
    return ms;
}

double atlases(CCTexture2D* tex, int n, bool anchor)
{
    bench::Stopwatch w;
    if (anchor) {
        // The GL objects an atlas of one quad makes, by hand, without the
        // engine's object or its registration.
        std::vector<GLuint> buffers(2 * (size_t)n), arrays(n);
        for (int i = 0; i < n; i++) {
            ccGLGenVertexArrays(1, &arrays[i]);
            glGenBuffers(2, &buffers[2 * (size_t)i]);
            ccGLBindVertexArray(arrays[i]);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * (size_t)i]);
            glBufferData(GL_ARRAY_BUFFER, sizeof(ccV3F_C4B_T2F_Quad), NULL, GL_DYNAMIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * (size_t)i + 1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, 6 * sizeof(GLushort), NULL, GL_STATIC_DRAW);
            ccGLBindVertexArray(0);
        }
        for (int i = 0; i < n; i++) {
            glDeleteBuffers(2, &buffers[2 * (size_t)i]);
            ccGLDeleteVertexArrays(1, &arrays[i]);
        }
    } else {
        std::vector<CCTextureAtlas*> made;
        made.reserve(n);
        for (int i = 0; i < n; i++) {
            CCTextureAtlas* a = new CCTextureAtlas();
            a->initWithTexture(tex, 1);
            made.push_back(a);
        }
        for (CCTextureAtlas* a : made) {
            a->release();
        }
    }
    w.stop();
    return w.wallMs();
}

double scriptEntries(int n, bool anchor)
{
    std::vector<int> order = shuffled(n, (unsigned)n + 1);
    bench::Stopwatch w;
    if (anchor) {
        std::vector<unsigned int> entries;
        std::unordered_map<unsigned int, size_t> byId;
        for (int i = 0; i < n; i++) {
            byId.emplace(i + 1, entries.size());
            entries.push_back(i + 1);
        }
        for (int i : order) {
            entries[byId.at(i + 1)] = 0;
        }
        entries.erase(std::remove(entries.begin(), entries.end(), 0u), entries.end());
        byId.clear();
    } else {
        CCScheduler* s = new CCScheduler();
        std::vector<unsigned int> ids;
        ids.reserve(n);
        for (int i = 0; i < n; i++) {
            ids.push_back(s->scheduleScriptFunc(0, 1.0f, true));
        }
        for (int i : order) {
            s->unscheduleScriptEntry(ids[i]);
        }
        s->update(0.0f);
        s->release();
    }
    w.stop();
    return w.wallMs();
}

double updates(int n, bool anchor)
{
    std::vector<Target*> targets = makeTargets(n);
    std::vector<int> order = shuffled(n, (unsigned)n + 2);
    std::mt19937 rng((unsigned)n);
    std::vector<int> priority(n);
    for (int& p : priority) {
        p = (int)(rng() % 101) - 50;
    }
    bench::Stopwatch w;
    if (anchor) {
        std::multimap<int, Target*> sorted;
        std::unordered_map<Target*, std::multimap<int, Target*>::iterator> index;
        for (int i = 0; i < n; i++) {
            index.emplace(targets[i], sorted.emplace(priority[i], targets[i]));
        }
        for (int i : order) {
            auto it = index.find(targets[i]);
            sorted.erase(it->second);
            index.erase(it);
        }
    } else {
        CCScheduler* s = new CCScheduler();
        for (int i = 0; i < n; i++) {
            s->scheduleUpdateForTarget(targets[i], priority[i], false);
        }
        for (int i : order) {
            s->unscheduleUpdateForTarget(targets[i]);
        }
        s->release();
    }
    w.stop();
    freeTargets(targets);
    return w.wallMs();
}

double reorder(CCTexture2D* tex, int n, bool anchor)
{
    std::mt19937 rng((unsigned)n + 3);
    std::vector<int> z(n);
    for (int& v : z) {
        v = (int)(rng() % 100);
    }
    if (anchor) {
        // The same keys by hand: each item takes its z and an arrival, then
        // one stable sort.
        struct Item
        {
            int z;
            unsigned int arrival;
        };
        std::vector<Item> items(n, Item{0, 0});
        bench::Stopwatch w;
        unsigned int arrival = 1;
        for (int i = 0; i < n; i++) {
            items[i].z = z[i];
            items[i].arrival = arrival++;
        }
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.z < b.z || (a.z == b.z && a.arrival < b.arrival);
        });
        w.stop();
        return w.wallMs();
    }
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n);
    batch->retain();
    std::vector<CCSprite*> sprites;
    for (int i = 0; i < n; i++) {
        CCSprite* s = CCSprite::createWithTexture(tex);
        batch->addChild(s, 0);
        sprites.push_back(s);
    }
    batch->sortAllChildren();
    bench::Stopwatch w;
    for (int i = 0; i < n; i++) {
        batch->reorderChild(sprites[i], z[i]);
    }
    batch->sortAllChildren();
    w.stop();
    batch->release();
    return w.wallMs();
}

class Delegate : public CCObject, public CCTouchDelegate
{
public:
    bool ccTouchBegan(CCTouch*, CCEvent*) override { return false; }
    void ccTouchMoved(CCTouch*, CCEvent*) override {}
    void ccTouchEnded(CCTouch*, CCEvent*) override {}
    void ccTouchCancelled(CCTouch*, CCEvent*) override {}
};

double touch(int n, bool anchor)
{
    std::vector<Delegate*> delegates;
    for (int i = 0; i < n; i++) {
        delegates.push_back(new Delegate());
    }
    std::vector<int> order = shuffled(n, (unsigned)n + 4);
    CCTouch* finger = new CCTouch();
    CCSet touches;
    touches.addObject(finger);
    bench::Stopwatch w;
    if (anchor) {
        // Newest first among equals: a sorted map keyed by priority and a
        // falling arrival, walked once per phase.
        std::map<std::pair<int, int>, Delegate*> sorted;
        std::unordered_map<Delegate*, std::map<std::pair<int, int>, Delegate*>::iterator> index;
        for (int i = 0; i < n; i++) {
            index.emplace(delegates[i], sorted.emplace(std::make_pair(0, -i), delegates[i]).first);
        }
        for (int phase = 0; phase < 2; phase++) {
            for (auto& kv : sorted) {
                kv.second->ccTouchBegan(finger, NULL);
            }
            for (int k = 0; k < n / 2; k++) {
                auto it = index.find(delegates[order[phase * (n / 2) + k]]);
                sorted.erase(it->second);
                index.erase(it);
            }
        }
    } else {
        CCTouchDispatcher* dispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
        for (Delegate* d : delegates) {
            dispatcher->addTargetedDelegate(d, 0, true);
        }
        for (int phase = 0; phase < 2; phase++) {
            dispatcher->touches(&touches, NULL, CCTOUCHBEGAN);
            for (int k = 0; k < n / 2; k++) {
                dispatcher->removeDelegate(delegates[order[phase * (n / 2) + k]]);
            }
        }
    }
    w.stop();
    touches.removeAllObjects();
    finger->release();
    for (Delegate* d : delegates) {
        d->release();
    }
    return w.wallMs();
}

// n children that makeChild gives added to the parent, then removed one by
// one in a shuffled order (the engine's side), or the same removals from a
// hand-written index by item leaving an empty slot each (the anchor).
// fadeNext: the next sprite to go is faded before it goes, as a game fades
// sprites out and removes each when its fade ends, all in one frame.
double removeOneByOne(int n, bool anchor, CCNode* parent, const std::function<CCNode*()>& makeChild,
                      bool fadeNext = false)
{
    std::vector<int> order = shuffled(n, (unsigned)n + 6);
    if (anchor) {
        std::vector<CCNode*> items(n, nullptr);
        bench::Stopwatch w;
        std::unordered_map<CCNode**, size_t> index;
        for (int i = 0; i < n; i++) {
            index.emplace(&items[i], (size_t)i);
        }
        for (int i : order) {
            auto it = index.find(&items[i]);
            items[it->second] = nullptr;
            index.erase(it);
        }
        w.stop();
        return w.wallMs();
    }
    parent->retain();
    std::vector<CCNode*> made;
    for (int i = 0; i < n; i++) {
        made.push_back(makeChild());
        parent->addChild(made.back());
    }
    bench::Stopwatch w;
    for (size_t k = 0; k < order.size(); k++) {
        if (fadeNext) {
            ((CCSprite*)made[order[k]])->setOpacity(128);
        }
        parent->removeChild(made[order[k]], true);
    }
    // The next frame, timed too: what a removal leaves to do is done by then.
    parent->visit();
    w.stop();
    parent->release();
    return w.wallMs();
}

double actions(int n, bool anchor)
{
    std::vector<CCAction*> made;
    for (int i = 0; i < n; i++) {
        CCAction* a = CCDelayTime::create(100.0f);
        a->retain();
        made.push_back(a);
    }
    std::vector<int> order = shuffled(n, (unsigned)n + 5);
    CCNode* node = CCNode::create();
    node->retain();
    bench::Stopwatch w;
    if (anchor) {
        std::vector<CCAction*> list;
        std::unordered_map<CCAction*, size_t> index;
        for (CCAction* a : made) {
            index.emplace(a, list.size());
            list.push_back(a);
        }
        for (int i : order) {
            auto it = index.find(made[i]);
            list[it->second] = nullptr;
            index.erase(it);
        }
    } else {
        CCActionManager* manager = CCDirector::sharedDirector()->getActionManager();
        for (CCAction* a : made) {
            manager->addAction(a, node, false);
        }
        for (int i : order) {
            manager->removeAction(made[i]);
        }
    }
    w.stop();
    node->release();
    for (CCAction* a : made) {
        a->release();
    }
    return w.wallMs();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const char* only = argc > 2 ? argv[2] : NULL;
    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    CCTexture2D* tex = host.texture();
    struct Case
    {
        const char* name;
        std::function<double(int, bool)> run;
    } cases[] = {
        {"observers", observers},
        {"atlases", [tex](int n, bool a) { return atlases(tex, n, a); }},
        {"script-entries", scriptEntries},
        {"updates", updates},
        {"reorder", [tex](int n, bool a) { return reorder(tex, n, a); }},
        {"touch", touch},
        {"actions", actions},
        {"children", [](int n, bool a) { return removeOneByOne(n, a, CCNode::create(), [] { return CCNode::create(); }); }},
        {"batch-removal",
         [tex](int n, bool a) {
             return removeOneByOne(n, a, CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n),
                                   [tex] { return CCSprite::createWithTexture(tex); });
         }},
        {"batch-fade-out",
         [tex](int n, bool a) {
             return removeOneByOne(n, a, CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n),
                                   [tex] { return CCSprite::createWithTexture(tex); }, true);
         }},
    };
    const int counts[] = {1000, 10000, 100000};
    printf("%-15s %8s %12s %12s %8s %10s\n", "case", "items", "engine ns", "anchor ns", "ratio", "growth");
    for (const Case& c : cases) {
        if (only && strcmp(only, c.name) != 0) {
            continue;
        }
        double first = 0;
        for (int n : counts) {
            std::vector<double> engineMs, anchorMs;
            for (int r = 0; r < rounds; r++) {
                // Interleaved, the order turning each round.
                for (int k = 0; k < 2; k++) {
                    const bool anchorNow = (k == 0) == (r % 2 == 1);
                    (anchorNow ? anchorMs : engineMs).push_back(c.run(n, anchorNow));
                    host.stepFrame();
                }
            }
            const double e = bench::median(engineMs) * 1e6 / n, a = bench::median(anchorMs) * 1e6 / n;
            if (first == 0) {
                first = e;
            }
            // growth: ns per item against the 1,000 items' (1.0: linear).
            printf("%-15s %8d %12.1f %12.1f %8.2f %10.2f\n", c.name, n, e, a, e / a, e / first);
            fflush(stdout);
        }
    }
    return 0;
}
