// The engine's registries and containers that a game fills with its own
// objects, filled and emptied at 1,000 to 1,000,000 items: what each costs
// per item, against an anchor doing the same inserts and removals by hand
// with the standard library (a hash map, a sorted map, a stable sort), and
// against a plain Lua table of the same count (filled, then each item read
// and cleared in the case's order), in interleaved rounds, medians. A
// registry that walks itself per insert or removal shows as a time per item
// that grows tenfold with the count; a linear one stays flat, as the
// anchors do.
//
//   bench_registries [rounds [case [largest count]]]
//
// Cases: observers (the notification centre: adds, then removals in a
// shuffled order), atlases (texture atlases made and freed, each registered
// with the centre), script-entries (scheduled, unscheduled in a shuffled
// order, one tick that drops them), updates (per-frame updates at random
// priorities registered and unregistered), reorder (batch sprites each given
// a random z, then one sort), touch (targeted touch delegates at one
// priority registered, then a touch offered to all, half of them removed
// in a shuffled order, the touch offered to the rest, the rest removed),
// actions (actions run on one node, then stopped in a shuffled order),
// children (plain nodes added to one node, then removed one by one in a
// shuffled order), children-front (the same, removed from the first on),
// children-tag (each child found by its tag, then removed by its tag, both
// in a shuffled order), batch-removal (sprites of one batch removed one by
// one in a shuffled order), batch-front (the same, from the first on),
// batch-fade-out (the same, each sprite faded just before it goes);
// all with the next frame's visit. actions-tag (actions of one node with
// tags of their own, stopped by tag in a shuffled order), tile-edit (a full
// square layer of the count's cells: a thousand cells at random emptied,
// given a tile again and emptied again, ns per edit), tile-frame (the frame
// that draws the layer after those edits, ns per cell), texture-keys (textures cached under keys of their own, each
// looked up by its key, then removed by it, both in a shuffled order),
// node-reach (the memory's share: plain nodes each reached once in a
// shuffled order, each found through the one before, so that no reach
// overlaps another; the anchor walks plain blocks of a node's size alike:
// what one access costs to a node the caches may not hold, a floor under
// every case above that reads or writes the item itself).
// The first cases stop at 100,000 items; the later ones go on to 1,000,000.
// The last column is the growth against the 10,000 items' figure (1.0:
// linear; the Lua table's grows about 1 to 1.5 times to 1,000,000).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchHost.h"
#include "BenchLua.h"
#include "BenchTiming.h"
#include "CCGLExtensions.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCDirector.h"
#include "CCNotificationCenter.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "CCScheduler.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTextureAtlas.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCImage.h"
#include "CCTMXLayer.h"
#include "CCTMXTiledMap.h"
#include "../tests/engine2d/tilemap/TMXFixtures.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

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

std::vector<int> inOrder(int n)
{
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) {
        order[i] = i;
    }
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
                      bool fadeNext = false, bool front = false)
{
    std::vector<int> order = front ? inOrder(n) : shuffled(n, (unsigned)n + 6);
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

// n actions run on one node, then stopped in a shuffled order: each by
// itself, or (byTag) each given a tag of its own and stopped by its tag;
// the anchor clears them through a hash map of action to slot.
double actions(int n, bool anchor, bool byTag)
{
    std::vector<CCAction*> made;
    for (int i = 0; i < n; i++) {
        CCAction* a = CCDelayTime::create(100.0f);
        a->setTag(byTag ? i + 1 : kCCActionTagInvalid);
        a->retain();
        made.push_back(a);
    }
    std::vector<int> order = shuffled(n, (unsigned)n + (byTag ? 9 : 5));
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
            if (byTag) {
                node->stopActionByTag(i + 1);
            } else {
                manager->removeAction(made[i]);
            }
        }
    }
    w.stop();
    node->release();
    for (CCAction* a : made) {
        a->release();
    }
    return w.wallMs();
}

// n children with tags of their own: each found by its tag, then removed
// by it, both in a shuffled order, then the next frame's visit; the anchor
// finds and clears them through a hash map of tag to child.
double childrenByTag(int n, bool anchor)
{
    std::vector<int> finds = shuffled(n, (unsigned)n + 7), removals = shuffled(n, (unsigned)n + 8);
    if (anchor) {
        std::vector<CCNode*> items(n, nullptr);
        bench::Stopwatch w;
        std::unordered_map<int, size_t> byTag;
        for (int i = 0; i < n; i++) {
            byTag.emplace(i + 1, (size_t)i);
        }
        size_t found = 0;
        for (int i : finds) {
            found += byTag.find(i + 1)->second;
        }
        for (int i : removals) {
            auto it = byTag.find(i + 1);
            items[it->second] = nullptr;
            byTag.erase(it);
        }
        w.stop();
        if (found == 0 && n > 1) {
            abort();
        }
        return w.wallMs();
    }
    CCNode* parent = CCNode::create();
    parent->retain();
    for (int i = 0; i < n; i++) {
        parent->addChild(CCNode::create(), 0, i + 1);
    }
    bench::Stopwatch w;
    for (int i : finds) {
        if (!parent->getChildByTag(i + 1)) {
            abort();
        }
    }
    for (int i : removals) {
        parent->removeChildByTag(i + 1, true);
    }
    parent->visit();
    w.stop();
    parent->release();
    return w.wallMs();
}

// A folder with the tileset image of the tile-edit case, removed at the end.
struct TileFolder
{
    std::string path;
    TileFolder()
    {
        std::string base = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/bench_reg_XXXXXX");
        std::vector<char> dir(base.begin(), base.end());
        dir.push_back('\0');
        if (!mkdtemp(dir.data())) {
            perror("mkdtemp");
            exit(1);
        }
        path = dir.data();
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        CCImage image;
        if (!image.initWithImageData(px.data(), (int)px.size(), CCImage::kFmtRawData, 16, 16)
            || !image.saveToFile((path + "/tiles.png").c_str(), false)) {
            fprintf(stderr, "cannot write the tileset image\n");
            exit(1);
        }
    }
    ~TileFolder()
    {
        CCTextureCache::sharedTextureCache()->removeTextureForKey((path + "/tiles.png").c_str());
        unlink((path + "/tiles.png").c_str());
        rmdir(path.c_str());
    }
};

// A full square layer of about n cells (made untimed): kEdits cells picked
// at random are emptied, given a tile again and emptied again (three edits
// each), ns per edit; the anchor makes the same edits to a GID array and a
// quad array by hand. With `frame`, the time measured is instead that of
// the next frame's draw of the layer (the edits made, the changed quads
// uploaded), ns per cell of the layer, against the anchor's quads of every
// cell uploaded and drawn.
const int kEdits = 1000;

double tileEdits(const std::string& folder, int n, bool anchor, bool frame)
{
    const int side = std::max(2, (int)std::lround(std::sqrt((double)n)));
    std::mt19937 rng((unsigned)n + 10);
    std::vector<int> cells;
    for (int i = 0; i < kEdits; i++) {
        cells.push_back((int)(rng() % ((unsigned)side * side)));
    }
    std::vector<uint32_t> gids((size_t)side * side, 1);
    if (anchor && !frame) {
        std::vector<ccV3F_C4B_T2F_Quad> quads((size_t)side * side);
        bench::Stopwatch w;
        for (int c : cells) {
            gids[c] = 0;
            memset(&quads[c], 0, sizeof(quads[c]));
            gids[c] = 2;
            quads[c].bl.vertices = vertex3((float)(c % side), (float)(c / side), 0);
            gids[c] = 0;
            memset(&quads[c], 0, sizeof(quads[c]));
        }
        w.stop();
        return w.wallMs();
    }
    const std::string xml = tmx::map("orthogonal", side, side, 8, 8,
                                     tmx::tileset("tiles.png", 8, 8) + tmx::layer("ground", side, side, gids, "zlib"));
    CCTMXTiledMap* map = CCTMXTiledMap::createWithXML(xml.c_str(), folder.c_str());
    if (!map) {
        fprintf(stderr, "the map did not load\n");
        exit(1);
    }
    map->retain();
    CCTMXLayer* layer = map->layerNamed("ground");
    map->visit();
    glFinish();
    double ms;
    if (anchor) {
        // The same count of quads, all written, uploaded and drawn.
        CCTextureAtlas* atlas = layer->getTextureAtlas();
        atlas->getQuads();
        bench::Stopwatch w;
        atlas->drawQuads();
        glFinish();
        w.stop();
        ms = w.wallMs();
    } else {
        bench::Stopwatch w;
        for (int c : cells) {
            const CCPoint at((float)(c % side), (float)(c / side));
            layer->removeTileAt(at);
            layer->setTileGID(2, at);
            layer->removeTileAt(at);
        }
        w.stop();
        bench::Stopwatch f;
        map->visit();
        glFinish();
        f.stop();
        ms = frame ? f.wallMs() : w.wallMs();
    }
    map->release();
    return ms;
}

// n textures of one pixel cached under keys of their own (made untimed),
// each looked up by its key, then removed by it, both in a shuffled order;
// the anchor does the same with a hash map of key to texture, the keys
// resolved to full paths as the cache resolves them.
double textureKeys(int n, bool anchor)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++) {
        keys.push_back("bench/textures/t" + std::to_string(i) + ".png");
    }
    std::vector<int> finds = shuffled(n, (unsigned)n + 11), removals = shuffled(n, (unsigned)n + 12);
    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    unsigned char pixel[4] = {255, 255, 255, 255};
    CCImage* image = new CCImage();
    image->initWithImageData(pixel, 4, CCImage::kFmtRawData, 1, 1);
    std::vector<CCTexture2D*> textures;
    if (anchor) {
        for (int i = 0; i < n; i++) {
            textures.push_back(cache->addUIImage(image, NULL));
        }
    } else {
        for (int i = 0; i < n; i++) {
            cache->addUIImage(image, keys[i].c_str());
        }
    }
    image->release();
    CCPoolManager::sharedPoolManager()->pop();
    bench::Stopwatch w;
    if (anchor) {
        std::unordered_map<std::string, CCTexture2D*> byKey;
        for (int i = 0; i < n; i++) {
            byKey.emplace(CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(keys[i].c_str()), textures[i]);
        }
        size_t found = 0;
        for (int i : finds) {
            found += byKey.find(CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(keys[i].c_str())) != byKey.end();
        }
        for (int i : removals) {
            auto it = byKey.find(CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(keys[i].c_str()));
            it->second->release();
            byKey.erase(it);
        }
        if (found != (size_t)n) {
            abort();
        }
    } else {
        for (int i : finds) {
            if (!cache->textureForKey(keys[i].c_str())) {
                abort();
            }
        }
        for (int i : removals) {
            cache->removeTextureForKey(keys[i].c_str());
        }
    }
    w.stop();
    return w.wallMs();
}

// n nodes made as the children case makes them, each reached once in a
// shuffled order, found through the node before (its user data names the
// next): one access to a node at a time, none overlapping the next. The
// anchor makes the same walk through plain blocks of a node's size.
double nodeReach(int n, bool anchor)
{
    std::vector<int> order = shuffled(n, (unsigned)n + 14);
    size_t steps = 0;
    double ms;
    if (anchor) {
        std::vector<void**> blocks(n);
        for (void**& b : blocks) {
            b = (void**)calloc(1, sizeof(CCNode));
        }
        for (int k = 0; k < n; k++) {
            *blocks[order[k]] = k + 1 < n ? blocks[order[k + 1]] : NULL;
        }
        bench::Stopwatch w;
        for (void** p = blocks[order[0]]; p; p = (void**)*p) {
            ++steps;
        }
        w.stop();
        ms = w.wallMs();
        for (void** b : blocks) {
            free(b);
        }
    } else {
        std::vector<CCNode*> nodes;
        for (int i = 0; i < n; i++) {
            nodes.push_back(CCNode::create());
        }
        for (int k = 0; k < n; k++) {
            nodes[order[k]]->setUserData(k + 1 < n ? nodes[order[k + 1]] : NULL);
        }
        bench::Stopwatch w;
        for (CCNode* p = nodes[order[0]]; p; p = (CCNode*)p->getUserData()) {
            ++steps;
        }
        w.stop();
        ms = w.wallMs();
    }
    if (steps != (size_t)n) {
        abort();
    }
    return ms;
}

// The Lua anchor: a plain table of n entries (filled untimed), each read and
// cleared in the order given.
class LuaTable
{
public:
    LuaTable() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        if (luaL_dostring(L, "local t\n"
                             "function fill(n) t = {} for i = 1, n do t[i] = i end end\n"
                             "function drain(order) for i = 1, #order do local k = order[i] local v = t[k] t[k] = nil end end\n")) {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            exit(1);
        }
    }
    ~LuaTable() { lua_close(L); }
    double run(const std::vector<int>& order)
    {
        lua_getglobal(L, "fill");
        lua_pushinteger(L, (lua_Integer)order.size());
        lua_call(L, 1, 0);
        lua_getglobal(L, "drain");
        lua_createtable(L, (int)order.size(), 0);
        for (size_t i = 0; i < order.size(); i++) {
            lua_pushinteger(L, order[i] + 1);
            lua_rawseti(L, -2, (int)i + 1);
        }
        bench::Stopwatch w;
        lua_call(L, 1, 0);
        w.stop();
        lua_gc(L, LUA_GCCOLLECT, 0);
        return w.wallMs();
    }

private:
    lua_State* L;
};

// ---- the same paths as a script takes them, through the bindings

// Each script case builds its structure untimed (prepare(n)), then one call
// is timed (run(n)): the removals, moves or finds of every item, then the
// next frame's visit. The orders are shuffled by the script itself
// (Park-Miller), so that the same count gives the same order every round.
const char* const kScriptCases = R"LUA(
local function order(n, seed)
    local o = {}
    for i = 1, n do o[i] = i end
    local s = seed
    for i = n, 2, -1 do
        s = (s * 16807) % 2147483647
        local j = s % i + 1
        o[i], o[j] = o[j], o[i]
    end
    return o
end

-- The containers a script fills, each with n items of its own kind.
-- A container made by parent(n), with n children made by child(p), tagged 1 to n.
local function filled(parent, child)
    return function(n)
        local p = parent(n)
        local items = {}
        for i = 1, n do items[i] = child(p) p:addChild(items[i], 0, i) end
        return p, items
    end
end

local makers = {
    node = filled(function() return CCNode:create() end, function() return CCNode:create() end),
    batch = filled(function(n) return CCSpriteBatchNode:createWithTexture(theTexture, n) end,
                   function() return CCSprite:createWithTexture(theTexture) end),
    particles = filled(function(n) return CCParticleBatchNode:createWithTexture(theTexture, n) end,
                       function(p)
                           local s = CCParticleSystemQuad:new()
                           s:initWithTotalParticles(1)
                           s:autorelease()
                           s:setTexture(theTexture)
                           s:setBlendFunc(p:getBlendFunc())
                           return s
                       end),
    menu = filled(function() return CCMenu:create() end, function() return CCMenuItemImage:create() end),
    tiles = function(n)
        local p = tolua.cast(benchLayer(n), 'CCTMXLayer')
        local side = p:getLayerSize().width
        local items = {}
        for i = 1, side * side do
            local c = i - 1
            items[i] = p:tileAt(CCPoint(c % side, math.floor(c / side)))
        end
        -- A cell's sprite is tagged with the cell's index (from 0).
        return p, items, -1
    end,
}

-- The container at hand: p, its items, their order, the path and the
-- offset of item i's tag from i.
held = nil

-- What each path does to item i of the container p (k: the step's number).
local paths = {
    remove = function(p, items, i) p:removeChild(items[i], true) end,
    ["remove-tag"] = function(p, items, i) p:removeChildByTag(i + held.tagOffset, true) end,
    ["from-parent"] = function(p, items, i) items[i]:removeFromParentAndCleanup(true) end,
    ["remove-index"] = function(p, items, i, k) p:removeChildAtIndex((i - 1) % (#items - k + 1), true) end,
    ["remove-tile"] = function(p, items, i)
        local side = p:getLayerSize().width
        p:removeTileAt(CCPoint((i - 1) % side, math.floor((i - 1) / side)))
    end,
    reorder = function(p, items, i) p:reorderChild(items[i], i % 100) end,
    find = function(p, items, i) if not p:getChildByTag(i + held.tagOffset) then error("lost " .. i) end end,
}
function prepare(kind, path, n)
    local p, items, tagOffset = makers[kind](n)
    p:retain()
    held = { p = p, items = items, order = order(#items, n + 17), path = paths[path], tagOffset = tagOffset or 0 }
    collectgarbage()
end

function run()
    local p, items, o, f = held.p, held.items, held.order, held.path
    for k = 1, #o do f(p, items, o[k], k) end
    p:visit()
end

function finish()
    held.p:release()
    held = nil
    collectgarbage()
end
)LUA";

// A square tile layer of about n cells for the tile cases; the map holding
// it lives until the next one is made.
int benchLayer(lua_State* L)
{
    static CCTMXTiledMap* s_map = NULL;
    static std::string s_folder;
    CC_SAFE_RELEASE_NULL(s_map);
    if (s_folder.empty()) {
        s_folder = *(std::string*)lua_touserdata(L, lua_upvalueindex(1));
    }
    const int n = (int)lua_tointeger(L, 1);
    const int side = std::max(2, (int)std::lround(std::sqrt((double)n)));
    std::vector<uint32_t> gids((size_t)side * side, 1);
    const std::string xml = tmx::map("orthogonal", side, side, 8, 8,
                                     tmx::tileset("tiles.png", 8, 8) + tmx::layer("ground", side, side, gids, "zlib"));
    s_map = CCTMXTiledMap::createWithXML(xml.c_str(), s_folder.c_str());
    if (!s_map) {
        fprintf(stderr, "the map did not load\n");
        exit(1);
    }
    s_map->retain();
    lua_pushlightuserdata(L, s_map->layerNamed("ground"));
    return 1;
}

// The script cases: a kind of container and a path (see kScriptCases).
struct ScriptCase
{
    const char* kind;
    const char* path;
};

const ScriptCase kScriptPaths[] = {
    {"node", "remove"},         {"node", "remove-tag"},        {"node", "from-parent"},
    {"node", "reorder"},        {"node", "find"},              {"batch", "remove"},
    {"batch", "remove-tag"},    {"batch", "from-parent"},      {"batch", "remove-index"},
    {"batch", "reorder"},       {"batch", "find"},             {"particles", "remove"},
    {"particles", "remove-tag"}, {"particles", "from-parent"}, {"particles", "remove-index"},
    {"particles", "reorder"},   {"particles", "find"},         {"menu", "remove"},
    {"menu", "remove-tag"},     {"menu", "from-parent"},       {"menu", "reorder"},
    {"menu", "find"},           {"tiles", "remove"},           {"tiles", "remove-tile"},
    {"tiles", "remove-tag"},    {"tiles", "from-parent"},      {"tiles", "reorder"},
    {"tiles", "find"},
};

// ms of one timed run of a script case at n items.
double scriptRun(bench::BenchHost& host, const ScriptCase& c, int n)
{
    lua_State* L = host.lua();
    lua_getglobal(L, "prepare");
    lua_pushstring(L, c.kind);
    lua_pushstring(L, c.path);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 3, 0, 0) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    lua_getglobal(L, "run");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    const double ns = bench::timeLuaCall(L, ref, n);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_getglobal(L, "finish");
    if (lua_pcall(L, 0, 0, 0) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    CCPoolManager::sharedPoolManager()->pop();
    return ns / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const char* only = argc > 2 && strcmp(argv[2], "all") != 0 ? argv[2] : NULL;
    const int largest = argc > 3 ? atoi(argv[3]) : 1000000;
    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    CCTexture2D* tex = host.texture();
    TileFolder tiles;
    const int kOld = 100000, kNew = 1000000;
    struct Case
    {
        const char* name;
        std::function<double(int, bool)> run;
        int most;           // the largest count it runs at
        bool front = false; // removed from the first on (the Lua table's order too)
    } cases[] = {
        {"observers", observers, kOld},
        {"atlases", [tex](int n, bool a) { return atlases(tex, n, a); }, kOld},
        {"script-entries", scriptEntries, kOld},
        {"updates", updates, kOld},
        {"reorder", [tex](int n, bool a) { return reorder(tex, n, a); }, kOld},
        {"touch", touch, kOld},
        {"actions", [](int n, bool a) { return actions(n, a, false); }, kOld},
        {"children", [](int n, bool a) { return removeOneByOne(n, a, CCNode::create(), [] { return CCNode::create(); }); },
         kNew},
        {"children-front",
         [](int n, bool a) {
             return removeOneByOne(n, a, CCNode::create(), [] { return CCNode::create(); }, false, true);
         },
         kNew, true},
        {"children-tag", childrenByTag, kNew},
        {"batch-removal",
         [tex](int n, bool a) {
             return removeOneByOne(n, a, CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n),
                                   [tex] { return CCSprite::createWithTexture(tex); });
         },
         kNew},
        {"batch-front",
         [tex](int n, bool a) {
             return removeOneByOne(n, a, CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n),
                                   [tex] { return CCSprite::createWithTexture(tex); }, false, true);
         },
         kNew, true},
        {"batch-fade-out",
         [tex](int n, bool a) {
             return removeOneByOne(n, a, CCSpriteBatchNode::createWithTexture(tex, (unsigned int)n),
                                   [tex] { return CCSprite::createWithTexture(tex); }, true);
         },
         kOld},
        {"actions-tag", [](int n, bool a) { return actions(n, a, true); }, kNew},
        // Per edit: kEdits cells, three edits each.
        {"tile-edit", [&tiles](int n, bool a) { return tileEdits(tiles.path, n, a, false) * n / (3.0 * kEdits); },
         kNew},
        // Per cell of the layer.
        {"tile-frame", [&tiles](int n, bool a) { return tileEdits(tiles.path, n, a, true); }, kNew},
        {"texture-keys", textureKeys, kNew},
        {"node-reach", nodeReach, kNew},
    };
    const int counts[] = {1000, 10000, 100000, 1000000};
    LuaTable lua;
    printf("%-15s %8s %12s %12s %8s %10s %10s %8s\n", "case", "items", "engine ns", "anchor ns", "ratio", "lua ns",
           "growth", "lua gr.");
    for (const Case& c : cases) {
        if (only && strcmp(only, c.name) != 0) {
            continue;
        }
        double at10k = 0, luaAt10k = 0;
        for (int n : counts) {
            if (n > c.most || n > largest) {
                break;
            }
            std::vector<int> luaOrder = c.front ? inOrder(n) : shuffled(n, (unsigned)n + 13);
            std::vector<double> engineMs, anchorMs, luaMs;
            for (int r = 0; r < rounds; r++) {
                // Interleaved, the order turning each round.
                for (int k = 0; k < 3; k++) {
                    const int which = (k + r) % 3;
                    if (which == 2) {
                        luaMs.push_back(lua.run(luaOrder));
                    } else {
                        const bool anchorNow = which == 1;
                        (anchorNow ? anchorMs : engineMs).push_back(c.run(n, anchorNow));
                        host.stepFrame();
                    }
                }
            }
            const double e = bench::median(engineMs) * 1e6 / n, a = bench::median(anchorMs) * 1e6 / n;
            const double l = bench::median(luaMs) * 1e6 / n;
            if (n == 10000) {
                at10k = e;
                luaAt10k = l;
            }
            // growth: ns per item against the 10,000 items' (1.0: linear).
            if (at10k > 0) {
                printf("%-15s %8d %12.1f %12.1f %8.2f %10.1f %10.2f %8.2f\n", c.name, n, e, a, e / a, l, e / at10k,
                       l / luaAt10k);
            } else {
                printf("%-15s %8d %12.1f %12.1f %8.2f %10.1f %10s %8s\n", c.name, n, e, a, e / a, l, "", "");
            }
            fflush(stdout);
        }
    }
    // The script's paths: ns per item, against the Lua table's drain of the
    // same count (its column of the table above).
    static std::string folder = tiles.path;
    lua_State* L = host.lua();
    host.exposeSceneAndTexture();
    lua_pushlightuserdata(L, &folder);
    lua_pushcclosure(L, benchLayer, 1);
    lua_setglobal(L, "benchLayer");
    if (luaL_dostring(L, kScriptCases) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    printf("\n%-22s %8s %12s %10s %10s %8s\n", "script path", "items", "script ns", "growth", "lua ns", "lua gr.");
    for (const ScriptCase& c : kScriptPaths) {
        const std::string name = std::string(c.kind) + ":" + c.path;
        if (only && name != only && strcmp(only, "script") != 0 && strcmp(only, c.kind) != 0) {
            continue;
        }
        double at10k = 0, luaAt10k = 0;
        for (int n : counts) {
            if (n > largest) {
                break;
            }
            std::vector<int> luaOrder = shuffled(n, (unsigned)n + 13);
            std::vector<double> scriptMs, luaMs;
            for (int r = 0; r < rounds; r++) {
                scriptMs.push_back(scriptRun(host, c, n));
                host.stepFrame();
                luaMs.push_back(lua.run(luaOrder));
            }
            const double e = bench::median(scriptMs) * 1e6 / n, l = bench::median(luaMs) * 1e6 / n;
            if (n == 10000) {
                at10k = e;
                luaAt10k = l;
            }
            if (at10k > 0) {
                printf("%-22s %8d %12.1f %10.2f %10.1f %8.2f\n", name.c_str(), n, e, e / at10k, l, l / luaAt10k);
            } else {
                printf("%-22s %8d %12.1f %10s %10.1f %8s\n", name.c_str(), n, e, "", l, "");
            }
            fflush(stdout);
        }
    }
    return 0;
}
