// Every allocation of each change of an engine structure, failed in turn
// (AllocationSweep.h): the change throws std::bad_alloc having left the
// structure as it was, or goes on as if nothing failed, and the structure
// stays whole for the calls after it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationFixture.h"
#include "AllocationSweep.h"
#include "CountingAllocator.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCArray.h"
#include "CCBMFontConfiguration.h"
#include "CCDictionary.h"
#include "CCLabelAtlas.h"
#include "CCLayer.h"
#include "CCLabelBMFont.h"
#include "CCLabelTTF.h"
#include "CCNode.h"
#include "CCParallaxNode.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"
#include "CCPointerTable.h"
#include "CCScheduler.h"
#include "CCSet.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCString.h"
#include "CCStructuralHold.h"
#include "CCTMXLayer.h"
#include "CCTMXTiledMap.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "CCTouchDispatcher.h"
#include "CCTouchHandler.h"
#include "ccCArray.h"

using namespace engine2d;
using allocation_sweep::Operation;
using allocation_sweep::Outcome;
using allocation_sweep::Subject;

namespace engine_allocation {

// ---- what the states are made of

// A plain element: a string that names itself.
CCString* element(const std::string& name)
{
    // Rows that read the element after a pool drain hold it through Kept or put it in a container;
    // the creation alone leaves the test with no reference of its own.
    return CCString::create(name);
}

// The casts are tried in turn: a string gives its text, a node gives "n" and its tag, so a node
// tagged 3 reads "n3". Two nodes with one tag read the same, which is why the builders below tag
// the nodes they make, and why tagsBroken compares pointers and not names.
std::string nameOf(CCObject* o)
{
    if (!o) {
        return "null";
    }
    if (CCString* s = dynamic_cast<CCString*>(o)) {
        return s->getCString();
    }
    if (CCNode* n = dynamic_cast<CCNode*>(o)) {
        return "n" + std::to_string(n->getTag());
    }
    return "?";
}

// Names and reference counts of an array's elements.
std::string contents(ccArray* a)
{
    // An array of e0 and e1, each held twice, reads "[e0/2 e1/2]", and an empty one "[]". The
    // counts are part of the text so that a reference taken and not given back by a failed change
    // shows as a changed state, even when the elements themselves are the same.
    std::string s = "[";
    for (unsigned int i = 0; i < a->num; ++i) {
        s += (i ? " " : "") + nameOf(a->arr[i]) + "/" + std::to_string(a->arr[i]->retainCount());
    }
    return s + "]";
}

// Reads the raw array inside, so both overloads give one format. A null array reads "none", which
// differs from the "[]" of an empty one.
std::string contents(CCArray* a)
{
    return a ? contents(a->data) : "none";
}

// A node, its children (each with its reference count) and theirs.
std::string tree(CCNode* n)
{
    // A parent tagged 0 with children 1 and 2 reads for example "n0/2(n1/2 n2/2)". Order, nesting
    // and counts are all in the text, so a child moved, lost or retained once too often makes two
    // states differ.
    std::string s = nameOf(n) + "/" + std::to_string(n->retainCount());
    // A node whose child list is null and one whose list is empty read the same. A failed first
    // addChild may thus leave an empty list behind without counting as a change.
    if (n->getChildren() && n->getChildrenCount() > 0) {
        s += "(";
        for (unsigned int i = 0; i < n->getChildrenCount(); ++i) {
            s += (i ? " " : "") + tree((CCNode*)n->getChildren()->objectAtIndex(i));
        }
        s += ")";
    }
    return s;
}

// Each child's parent is the node, and the node finds each child where it is.
std::string childrenBroken(CCNode* n)
{
    // A null child list is allowed: the loop condition tests it on each pass, and a node without
    // children is whole.
    CCArray* children = n->getChildren();
    for (unsigned int i = 0; children && i < children->count(); ++i) {
        CCNode* c = (CCNode*)children->objectAtIndex(i);
        if (c->getParent() != n) {
            return nameOf(c) + " has another parent";
        }
        // The search goes through indexOfChild, the same path the engine's own removals may use,
        // and not through a scan here. Asking can itself lay the index out, so this check may
        // leave the node with an index it did not have before.
        if (n->indexOfChild(c) != (int)i) {
            return nameOf(c) + " found at " + std::to_string(n->indexOfChild(c)) + ", is at " + std::to_string(i);
        }
        // Goes down before looking at the next sibling and passes the first fault found back up
        // unchanged, so the message names the child at fault and not its ancestors.
        const std::string below = childrenBroken(c);
        if (!below.empty()) {
            return below;
        }
    }
    // An empty string means whole. The other checks here that return text follow the same rule,
    // and the callers that combine them test empty() before going on.
    return "";
}

// The children against the filing by tag and the index: getChildByTag
// gives the first child in order of each tag there (asked before any index
// is read, so that the filing the change left is the one read) and none for
// a tag no child has; the count is the children listed, none missing; then
// each child is found where it is.
std::string tagsBroken(CCNode* n)
{
    CCArray* children = n->getChildren();
    const unsigned int listed = children ? children->count() : 0;
    // The node's own count is compared with its list first, because the loops below rely on the
    // list alone and would not notice a count that had drifted from it.
    if (n->getChildrenCount() != listed) {
        return std::to_string(n->getChildrenCount()) + " children counted, " + std::to_string(listed) + " listed";
    }
    std::map<int, CCNode*> first;
    for (unsigned int i = 0; i < listed; ++i) {
        CCNode* c = (CCNode*)children->objectAtIndex(i);
        if (!c) {
            return "a hole at " + std::to_string(i);
        }
        // emplace leaves an entry that is already there, so the map keeps the first child of each
        // tag. Tags 1, 2, 1 give child 0 for tag 1 and child 1 for tag 2; assigning through the
        // index operator would keep child 2 for tag 1 instead.
        first.emplace(c->getTag(), c);
    }
    for (const auto& kv : first) {
        // Pointers are compared, since all children of a tag have the same name and a later one
        // would look right in text.
        if (n->getChildByTag(kv.first) != kv.second) {
            return "tag " + std::to_string(kv.first) + " gives " + nameOf(n->getChildByTag(kv.first)) +
                   ", not the first child of the tag";
        }
    }
    // The tags handed out in these tests stay far below 12345, so an answer here can only be a
    // stale or wrongly filed entry. A new row must not use this tag.
    if (n->getChildByTag(12345) != NULL) {
        return "a tag no child has gives a child";
    }
    return childrenBroken(n);
}

// Counts what is strictly below n, not n itself, and does so for each child node whatever its
// class. A batch with six sprites and a seventh that has two children gives 6 + 3 = 9, the number
// of quads batchBroken expects.
unsigned int subtreeSprites(CCNode* n)
{
    unsigned int count = 0;
    CCArray* children = n->getChildren();
    for (unsigned int i = 0; children && i < children->count(); ++i) {
        CCNode* c = (CCNode*)children->objectAtIndex(i);
        count += 1 + subtreeSprites(c);
    }
    return count;
}

// A batch's descendants against its atlas and its tree: one quad per
// descendant, each descendant drawn by the batch at its own place, and every
// sprite below the batch among them.
std::string batchBroken(CCSpriteBatchNode* b)
{
    CCArray* d = b->getDescendants();
    const unsigned int n = d->count();
    // Quads and descendants must match one to one. A change that failed after making the quads but
    // before listing the sprites, or the other way round, is caught here before the places are
    // compared.
    if (b->getTextureAtlas()->getTotalQuads() != n) {
        return std::to_string(n) + " descendants, " + std::to_string(b->getTextureAtlas()->getTotalQuads()) +
               " quads";
    }
    if (b->getTextureAtlas()->getCapacity() < n) {
        return "a capacity below the quads";
    }
    for (unsigned int i = 0; i < n; ++i) {
        CCSprite* s = (CCSprite*)d->objectAtIndex(i);
        // Both pointers are compared because a sprite keeps its batch and its atlas separately:
        // after setTextureAtlas a sprite may still name the right batch and yet point at the atlas
        // that was replaced.
        if (s->getBatchNode() != b || s->getTextureAtlas() != b->getTextureAtlas()) {
            return nameOf(s) + " is not drawn by the batch";
        }
        // The position in the descendants is the index of the quad. If insertion moved the quads
        // but not the indices after them, sprites would draw into each other's quads.
        if (s->getAtlasIndex() != i) {
            return nameOf(s) + " has index " + std::to_string(s->getAtlasIndex()) + " at " + std::to_string(i);
        }
    }
    // The loop above sees only sprites that are listed. Counting the tree as well finds one that
    // hangs below the batch but never got into the descendants.
    if (subtreeSprites(b) != n) {
        return std::to_string(subtreeSprites(b)) + " sprites below, " + std::to_string(n) + " descendants";
    }
    return childrenBroken(b);
}

// A tile layer: one quad per tile of the map, and each tile sprite made so
// far one of its descendants and children, at a quad of its own.
std::string layerBroken(CCTMXLayer* layer)
{
    unsigned int tiles = 0;
    const CCSize size = layer->getLayerSize();
    for (int y = 0; y < (int)size.height; ++y) {
        for (int x = 0; x < (int)size.width; ++x) {
            // A cell whose tile number is 0 is empty, so the comparison adds 1 for each filled
            // cell. The count comes from the cells and not from the atlas, which makes it
            // independent of the quads it is compared with.
            tiles += layer->tileGIDAt(CCPoint((float)x, (float)y)) != 0;
        }
    }
    CCTextureAtlas* atlas = layer->getTextureAtlas();
    if (atlas->getTotalQuads() != tiles) {
        return std::to_string(tiles) + " tiles, " + std::to_string(atlas->getTotalQuads()) + " quads";
    }
    CCArray* d = layer->getDescendants();
    // Unlike in batchBroken, there may be fewer sprites than quads: a tile has a quad from the
    // start and gets a sprite only when tileAt asks for one. What must agree here is the list of
    // descendants and the children.
    if (d->count() != layer->getChildrenCount()) {
        return std::to_string(d->count()) + " descendants, " + std::to_string(layer->getChildrenCount()) +
               " children";
    }
    // One mark for each quad. Two sprites that claim the same index pass the range test but find
    // the mark already set by the first of them.
    std::vector<bool> taken(tiles, false);
    for (unsigned int i = 0; i < d->count(); ++i) {
        CCSprite* s = (CCSprite*)d->objectAtIndex(i);
        if (s->getBatchNode() != layer || s->getParent() != layer) {
            return "a tile sprite is not the layer's";
        }
        // The range test has to come first: it keeps the look into taken inside the vector when a
        // sprite has an index past the last tile.
        if (s->getAtlasIndex() >= tiles || taken[s->getAtlasIndex()]) {
            return "a tile sprite has no quad of its own";
        }
        taken[s->getAtlasIndex()] = true;
    }
    return childrenBroken(layer);
}

std::string batchState(CCSpriteBatchNode* b)
{
    // For a batch this reads like "n0/2(...) d[...] q6": the tree, the descendants in drawing
    // order and the number of quads. Keeping all three in one text shows a change that reached one
    // of them and not the others.
    return tree(b) + " d" + contents(b->getDescendants()) + " q" +
           std::to_string(b->getTextureAtlas()->getTotalQuads());
}

// Holds objects for a subject, released when it is done.
struct Kept
{
    // One entry for each reference held, so an object kept twice is released twice. A Kept is
    // handed round by reference or through a shared pointer; a copy would release the same
    // references a second time.
    std::vector<CCObject*> objects;
    template <typename T>
    T* keep(T* o)
    {
        // The object comes back from keep so that it can wrap a creation in one expression. An
        // object made with new already has one reference, so such rows call release once after
        // keep and leave this one as the only one.
        o->retain();
        objects.push_back(o);
        return o;
    }
    ~Kept()
    {
        // Last kept, first released: what was built on top of an earlier object goes before that
        // object does.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            (*it)->release();
        }
    }
};

class EngineAllocationFailureTest : public AllocationFixture
{
protected:
    // GTEST_SKIP returns from this function. In a binary without the LuaJIT header the base SetUp
    // is therefore not reached, and googletest does not run the test's body.
    void SetUp() override
    {
#if !__has_include(<luajit.h>)
        // No script runs here: the engine's table runs once, in the LuaJIT
        // binary (the Lua 5.1 twin runs the scripts' table).
        GTEST_SKIP() << "the engine's table runs in allocation_tests";
#endif
        AllocationFixture::SetUp();
    }

    CCSprite* sprite(int tag)
    {
        // The sprites use the fixture's texture, the same one the batches and atlases below are
        // made with, because a batch draws its sprites from a single texture.
        CCSprite* s = CCSprite::createWithTexture(texture);
        s->setTag(tag);
        return s;
    }

    // Runs the table and prints what each operation made and met. Each
    // change runs in a pool of its own, new and full, drained when the
    // change ends or throws: its first autorelease makes the pool's room
    // (an allocation failed in turn like the others, which a pool that had
    // room already would never fail), and what the change made and let go
    // of is gone before the state is read.
    void run(const std::vector<Operation>& table)
    {
        // The variable has to hold the whole name of a row, with the part in brackets. Rows that
        // differ are passed over, so the tests whose tables do not have that name run no
        // operation.
        const char* only = getenv("ALLOCATION_OPERATION");
        for (const Operation& given : table) {
            if (only && only != std::string(given.name)) {
                continue;
            }
            // A copy is changed, since the table is const. The lambda holds the given row by value
            // and calls its make, so the wrapping does not call itself.
            Operation op = given;
            op.make = [given] {
                // The subject is built before the new pool is pushed. What the setup autoreleases
                // lands in the pool outside and so outlives the change, even if the change removes
                // the last other reference to it.
                Subject s = given.make();
                // The push happens in make and the matching pop at the end of change, so a subject
                // that was made must run its change exactly once. Otherwise the stack of pools no
                // longer matches for the subjects after it.
                CCPoolManager::sharedPoolManager()->push();
                (new CCObject())->autorelease();  // the new pool's one place taken
                // The capture copies the row's change before the assignment replaces it, so the
                // inner call runs the original and not this wrapper.
                s.change = [change = s.change] {
                    try {
                        change();
                    } catch (...) {
                        // The pool is drained before the exception goes on, so whoever catches it
                        // reads reference counts without the pending releases of the failed
                        // change. Rethrowing with a bare throw keeps the type, which tells
                        // std::bad_alloc from other errors.
                        CCPoolManager::sharedPoolManager()->pop();
                        throw;
                    }
                    // The same drain on the way without an exception, so that the state after
                    // success and the state after failure are read under equal conditions.
                    CCPoolManager::sharedPoolManager()->pop();
                };
                return s;
            };
            const Outcome o = allocation_sweep::sweep(op);
            // Objects the runs autoreleased go before the next operation.
            CCPoolManager::sharedPoolManager()->pop();
            CCPoolManager::sharedPoolManager()->push();
            printf("%s\n", allocation_sweep::line(o).c_str());
            // A row that allocates nothing would pass without testing anything. This happens for
            // instance when a container that was meant to be full has spare room, so the
            // capacities in the rows matter.
            EXPECT_GT(o.allocations, 0) << op.name << " made no allocation to fail";
            for (const std::string& f : o.faults) {
                // Each fault is added as a non-fatal failure, so one bad row still lets the rest
                // of the table run and report.
                ADD_FAILURE() << op.name << ": " << f;
            }
        }
    }
};

// ---- arrays, dictionaries, sets, tables

TEST_F(EngineAllocationFailureTest, Containers)
{
    // With capacity equal to n the array is full when it is returned, so the next element has to
    // make it grow. A larger capacity, as in the reduceMemoryFootprint row, leaves room to give
    // back instead.
    auto arrayOf = [](Kept& k, int n, unsigned int capacity) {
        CCArray* a = k.keep(CCArray::createWithCapacity(capacity));
        for (int i = 0; i < n; ++i) {
            a->addObject(element("e" + std::to_string(i)));
        }
        return a;
    };
    // A raw array of four elements, full, and x to add by change; next adds
    // more.
    auto fullRawArray = [](std::function<void(ccArray*, CCObject*)> change,
                           std::function<void(ccArray*, Kept&)> next) {
        auto k = std::make_shared<Kept>();
        // Capacity 4 and four elements leave no free place, so the change has to enlarge the array
        // before it can store x. The raw array has no reference count and is freed by the
        // subject's last function, not by Kept.
        ccArray* a = ccArrayNew(4);
        for (int i = 0; i < 4; ++i) {
            ccArrayAppendObject(a, k->keep(element("e" + std::to_string(i))));
        }
        CCString* x = k->keep(element("x"));
        // The state has x's own count beside the array's text. If growth fails after x was
        // retained, the array still reads the same and only this number gives the lost reference
        // away.
        return Subject{[a, x, change] { change(a, x); },
                       [a, x] { return contents(a) + " x/" + std::to_string(x->retainCount()); },
                       [a] { return a->num <= a->max ? "" : "num past max"; }, [a, k, next] { next(a, *k); },
                       [a, k]() mutable { ccArrayFree(a); }};
    };
    std::vector<Operation> table = {
        {"ccArrayNew",
         [] {
             // The shared cell is how the functions of a subject pass a result on: the change
             // writes it, while the state and the cleanup read it later. It stays null when the
             // change throws before the assignment. The copy and font rows work the same way.
             auto made = std::make_shared<ccArray*>(nullptr);
             return Subject{[made] { *made = ccArrayNew(64); },
                            [made] { return std::string(*made ? "made" : "none"); }, nullptr,
                            [made] {
                                ccArray* a = ccArrayNew(2);
                                ccArrayFree(a);
                            },
                            [made] { ccArrayFree(*made); }};
         }},
        {"ccArrayAppendObjectWithResize (growth)",
         [fullRawArray] {
             return fullRawArray([](ccArray* a, CCObject* x) { ccArrayAppendObjectWithResize(a, x); },
                                 [](ccArray* a, Kept& k) {
                                     // After a failed change nine appends give 13 elements, after
                                     // a successful one 14. Both are more than three times the
                                     // first capacity of 4, so the array has to grow well past the
                                     // block the failure left.
                                     for (int i = 0; i < 9; ++i) {
                                         ccArrayAppendObjectWithResize(a, k.keep(element("y")));
                                     }
                                     // Removal at the front shifts the remaining elements down and
                                     // shows that num and the stored pointers still agree after
                                     // the growth.
                                     ccArrayRemoveObjectAtIndex(a, 0);
                                 });
         }},
        {"ccArrayInsertObjectAtIndex (growth)",
         [fullRawArray] {
             // Inserting at 1 needs both steps, a larger block and then e1 to e3 moved up by one.
             // A failure must come before the move, or the array would be left with a gap or a
             // doubled element.
             return fullRawArray([](ccArray* a, CCObject* x) { ccArrayInsertObjectAtIndex(a, x, 1); },
                                 [](ccArray* a, Kept& k) { ccArrayInsertObjectAtIndex(a, k.keep(element("y")), 0); });
         }},
        {"ccCArrayAppendValue (growth)",
         [] {
             ccCArray* a = ccCArrayNew(4);
             // Only the addresses count here; the numbers stored in values are not read. Being
             // static, the array outlives the subjects and can be used in the lambdas without a
             // capture.
             static int values[16];
             // Three values go into four places. The fourth value takes the last one, and the
             // check of this row wants num below max afterwards, so the append under test has to
             // enlarge the array although the value itself would fit.
             for (int i = 0; i < 3; ++i) {
                 ccCArrayAppendValue(a, &values[i]);
             }
             auto arr = std::make_shared<ccCArray*>(a);
             auto describe = [arr] {
                 std::string s;
                 for (unsigned int i = 0; i < (*arr)->num; ++i) {
                     // Prints the distance of each stored pointer from the start of values, so
                     // &values[3] reads "3". This also shows the order after an insertion at the
                     // front.
                     s += std::to_string((int*)(*arr)->arr[i] - values) + " ";
                 }
                 return s;
             };
             return Subject{[arr] { ccCArrayAppendValue(*arr, &values[3]); }, describe,
                            [arr] { return (*arr)->num < (*arr)->max ? "" : "no free slot"; },
                            [arr] {
                                ccCArrayInsertValueAtIndex(*arr, &values[5], 0);
                                ccCArrayAppendValueWithResize(*arr, &values[6]);
                            },
                            [arr] { ccCArrayFree(*arr); }};
         }},
        {"CCArray::addObject (named holds)",
         [arrayOf] {
             // Objects and lambdas share one Kept. The empty last function captures it only to
             // keep the objects alive for as long as the subject exists; without that capture they
             // would be released when make returns.
             auto k = std::make_shared<Kept>();
             CCArray* a = arrayOf(*k, 4, 4);
             // Has to come before x is added, so that the hold the array takes on x is a named
             // one. The check below wants exactly one named hold for each element, those already
             // in the array included.
             a->nameHolds();
             CCString* x = k->keep(element("x"));
             return Subject{[a, x] { a->addObject(x); },
                            [a, x] {
                                // The state shows x's named holds beside its plain count, because
                                // the two can differ: a retain that succeeded while naming it
                                // failed would raise only the first.
                                return contents(a) + " x/" + std::to_string(x->retainCount()) + " holds " +
                                       std::to_string(ccNamedHoldCount(x));
                            },
                            [a] {
                                for (unsigned int i = 0; i < a->count(); ++i) {
                                    // Zero means that the array has an element without having
                                    // named its hold, more than one that a hold was named twice. x
                                    // is covered too once it has been added.
                                    if (ccNamedHoldCount(a->objectAtIndex(i)) != 1) {
                                        return nameOf(a->objectAtIndex(i)) + " is not held once";
                                    }
                                }
                                return std::string();
                            },
                            [a, k] {
                                a->addObject(k->keep(element("y")));
                                a->removeObjectAtIndex(0);
                            },
                            [k] {}};
         }},
        {"CCArray::insertObject",
         [arrayOf] {
             auto k = std::make_shared<Kept>();
             CCArray* a = arrayOf(*k, 4, 4);
             CCString* x = k->keep(element("x"));
             // The array is full, so x can only go between e1 and e2 after the array has grown.
             return Subject{[a, x] { a->insertObject(x, 2); },
                            [a, x] { return contents(a) + " x/" + std::to_string(x->retainCount()); }, nullptr,
                            [a, k] { a->insertObject(k->keep(element("y")), 0); }, [k] {}};
         }},
        {"CCArray::addObjectsFromArray",
         [arrayOf] {
             auto k = std::make_shared<Kept>();
             CCArray* a = arrayOf(*k, 3, 3);
             CCArray* b = arrayOf(*k, 5, 5);
             // Five elements go to a full array of three. The state may read three elements or
             // eight, not a number between them: an append that grows step by step and fails
             // halfway would be seen here. The function that follows adds the same five again, so
             // duplicates are part of the case.
             return Subject{[a, b] { a->addObjectsFromArray(b); },
                            [a, b] { return contents(a) + " " + contents(b); }, nullptr,
                            [a, b] { a->addObjectsFromArray(b); }, [k] {}};
         }},
        {"CCArray::initWithArray",
         [arrayOf] {
             auto k = std::make_shared<Kept>();
             CCArray* a = arrayOf(*k, 3, 3);
             CCArray* b = arrayOf(*k, 5, 5);
             // The array already has three elements when it is initialised again. If the new
             // storage cannot be had, those three must still be there with their old counts. Both
             // arrays name their elements from e0 on, so the text tells them apart by length and
             // counts.
             return Subject{[a, b] { a->initWithArray(b); },
                            [a, b] { return contents(a) + " " + contents(b); }, nullptr,
                            [a, k] { a->addObject(k->keep(element("y"))); }, [k] {}};
         }},
        {"CCArray::copy",
         [arrayOf] {
             auto k = std::make_shared<Kept>();
             CCArray* a = arrayOf(*k, 5, 5);
             auto copy = std::make_shared<CCObject*>(nullptr);
             // copy hands a reference to the caller: the next function releases its copy at once,
             // and the cleanup releases the one from the change if there is one.
             return Subject{[a, copy] { *copy = a->copy(); },
                            [a, copy] { return contents(a) + (*copy ? " copied" : ""); }, nullptr,
                            [a] { a->copy()->release(); },
                            [k, copy] {
                                if (*copy) {
                                    (*copy)->release();
                                }
                            }};
         }},
        {"CCArray::reduceMemoryFootprint",
         [arrayOf] {
             auto k = std::make_shared<Kept>();
             // Five elements in 64 places give the call something to shrink. The state leaves the
             // capacity out, so keeping the large block when the smaller one cannot be had counts
             // as unchanged.
             CCArray* a = arrayOf(*k, 5, 64);
             return Subject{[a] { a->reduceMemoryFootprint(); }, [a] { return contents(a); },
                            [a] { return a->count() <= a->capacity() ? "" : "count past capacity"; },
                            [a, k] { a->addObject(k->keep(element("y"))); }, [k] {}};
         }},
        {"CCDictionary::setObject (a new key grows the table)",
         [] {
             // The keys before the one whose entry makes the table grow.
             CCDictionary* probe = new CCDictionary();
             // Finds by trial which key makes the hash table enlarge its buckets instead of
             // relying on a fixed number. If k40 were the one, last would end as 40 and the
             // dictionary below would get k0 to k39, so that adding k40 is the change under test.
             int last = 0;
             for (;; ++last) {
                 // The entries carry a uthash handle, and the table with its bucket count is
                 // reached through the first entry. An empty dictionary has no table yet and
                 // counts as 0.
                 const unsigned int buckets = probe->m_pElements ? probe->m_pElements->hh.tbl->num_buckets : 0;
                 probe->setObject(element("v"), "k" + std::to_string(last));
                 // The test for a non-zero count leaves out the first key, which creates the table
                 // and does not enlarge it. Growth is seen after the insertion, so last is the key
                 // that caused it.
                 if (buckets && probe->m_pElements->hh.tbl->num_buckets != buckets) {
                     break;
                 }
             }
             probe->release();
             auto k = std::make_shared<Kept>();
             CCDictionary* d = k->keep(CCDictionary::create());
             // The same keys in the same order as in the probe. The bucket a key falls in depends
             // on its text, so other names could make the table grow earlier or later than the
             // probe found.
             for (int i = 0; i < last; ++i) {
                 d->setObject(element("v" + std::to_string(i)), "k" + std::to_string(i));
             }
             CCString* x = k->keep(element("x"));
             const std::string key = "k" + std::to_string(last);
             auto describe = [d, x] {
                 std::string s = std::to_string(d->count()) + " x/" + std::to_string(x->retainCount());
                 CCDictElement* e = nullptr;
                 CCDICT_FOREACH(d, e)
                 {
                     s += std::string(" ") + e->getStrKey() + "=" + nameOf(e->getObject());
                 }
                 return s;
             };
             return Subject{[d, x, key] { d->setObject(x, key); }, describe,
                            [d] {
                                unsigned int n = 0;
                                CCDictElement* e = nullptr;
                                CCDICT_FOREACH(d, e)
                                {
                                    // The walk follows the list of entries while the lookup goes
                                    // through the buckets. Comparing them finds an entry that is
                                    // listed but was not put into its bucket when enlarging the
                                    // table failed.
                                    if (d->objectForKey(e->getStrKey()) != e->getObject()) {
                                        return std::string("key ") + e->getStrKey() + " not found";
                                    }
                                    ++n;
                                }
                                return n == d->count() ? std::string() : std::string("count is not the entries");
                            },
                            [d, k] {
                                d->setObject(k->keep(element("y")), "y");
                                // k1 is there already, so this replaces a value and does not add
                                // an entry. Together with the new key y and the removal of k0 the
                                // three ways of changing the table are used after the failure.
                                d->setObject(k->keep(element("z")), "k1");
                                d->removeObjectForKey("k0");
                            },
                            [k] {}};
         }},
        {"CCDictionary::setObject (the first key)",
         [] {
             auto k = std::make_shared<Kept>();
             CCDictionary* d = k->keep(CCDictionary::create());
             CCString* x = k->keep(element("x"));
             return Subject{[d, x] { d->setObject(x, 7); },
                            [d, x] {
                                // The type is part of the state because the first key decides
                                // whether the dictionary takes numbers or strings. A failed first
                                // add that had already set it would show here although the count
                                // is still 0.
                                return std::to_string(d->count()) + " type " + std::to_string(d->getDictType()) +
                                       " x/" + std::to_string(x->retainCount());
                            },
                            nullptr, [d, k] { d->setObject(k->keep(element("y")), 8); }, [k] {}};
         }},
        {"CCDictionary::copy",
         [] {
             auto k = std::make_shared<Kept>();
             CCDictionary* d = k->keep(CCDictionary::create());
             for (int i = 0; i < 6; ++i) {
                 d->setObject(element("v"), "k" + std::to_string(i));
             }
             auto copy = std::make_shared<CCObject*>(nullptr);
             return Subject{[d, copy] { *copy = d->copy(); },
                            [d, copy] { return std::to_string(d->count()) + (*copy ? " copied" : ""); }, nullptr,
                            [d] { d->copy()->release(); },
                            [k, copy] {
                                if (*copy) {
                                    (*copy)->release();
                                }
                            }};
         }},
        {"CCSet::addObject",
         [] {
             auto k = std::make_shared<Kept>();
             CCSet* s = k->keep(CCSet::create());
             s->addObject(element("a"));
             CCString* x = k->keep(element("x"));
             return Subject{[s, x] { s->addObject(x); },
                            [s, x] {
                                // The count of the set and x's references must move together.
                                // Removing x afterwards is run whether or not x got in, so removal
                                // of an absent object is covered as well.
                                return std::to_string(s->count()) + " x/" + std::to_string(x->retainCount());
                            },
                            nullptr, [s, x] { s->removeObject(x); }, [k] {}};
         }},
        {"CCPointerTable::insert (growth)",
         [] {
             static int keys[64];
             auto t = std::make_shared<CCPointerTable<int>>();
             // insert returns a pair whose first member points to the value's place in the table.
             // The pointer is used at once, as a later insertion may move the values when the
             // table grows.
             for (int i = 0; i < 8; ++i) {
                 *t->insert(&keys[i]).first = i;
             }
             auto describe = [t] {
                 std::string s = std::to_string(t->size());
                 // Twelve keys are looked up although at most nine are in. keys[8] shows whether
                 // the change took effect, and the last three must read "-", so an entry found
                 // under a wrong key is noticed.
                 for (int i = 0; i < 12; ++i) {
                     const int* v = t->find(&keys[i]);
                     s += " " + (v ? std::to_string(*v) : std::string("-"));
                 }
                 return s;
             };
             return Subject{[t] { *t->insert(&keys[8]).first = 8; }, describe,
                            [t] {
                                size_t n = 0;
                                // Counts the entries by walking them and compares that with the
                                // stored size, which a failed growth could have raised without an
                                // entry to match.
                                t->forEach([&n](const void*, int&) { ++n; });
                                return n == t->size() ? "" : "the count is not the entries";
                            },
                            [t] {
                                // Thirty-one more keys follow on eight or nine entries, so the
                                // table has to grow again from whatever the failure left.
                                for (int i = 9; i < 40; ++i) {
                                    *t->insert(&keys[i]).first = i;
                                }
                                // Erases 0, 3, 6 and so on up to 39, fourteen keys. 8 is not among
                                // them, so each erased key is present whether the change succeeded
                                // or failed.
                                for (int i = 0; i < 40; i += 3) {
                                    t->erase(&keys[i]);
                                }
                            },
                            nullptr};
         }},
    };
    run(table);
}

// ---- nodes: the children and their index

TEST_F(EngineAllocationFailureTest, Children)
{
    // A parent of n children (tags 1..n); its index of children laid out
    // when asked for.
    auto parentOf = [this](Kept& k, int n, bool indexed) {
        CCNode* p = k.keep(CCNode::create());
        p->setTag(0);
        for (int i = 1; i <= n; ++i) {
            CCNode* c = CCNode::create();
            c->setTag(i);
            p->addChild(c);
        }
        if (indexed) {
            // Called for its effect, the answer is dropped: looking for the last child makes the
            // parent lay its index out before the change starts, so that the change has to keep an
            // existing index right.
            p->indexOfChild((CCNode*)p->getChildren()->lastObject());
        }
        return p;
    };
    // A change of p's children; next appends two children, which take slots
    // of the index when it is laid out (the last is then found by its
    // slot), and removes the last and the sixth.
    auto onChildren = [](std::shared_ptr<Kept> k, CCNode* p, std::function<void()> change) {
        // The state and the check look only at p. A child that the change should have added but
        // did not is seen by comparing the tree's text, not by the check, which accepts either
        // outcome.
        return Subject{change, [p] { return tree(p); }, [p] { return childrenBroken(p); },
                       [p] {
                           for (int tag : {97, 98}) {
                               CCNode* d = CCNode::create();
                               d->setTag(tag);
                               p->addChild(d);
                           }
                           p->removeChild((CCNode*)p->getChildren()->lastObject(), true);
                           // After a successful removeAllChildren only the two new children were
                           // there and one of them has just gone, so there is no sixth child to
                           // remove. With 40 or more children the removal comes from the middle
                           // and leaves a hole in the index.
                           if (p->getChildrenCount() > 5) {
                               p->removeChild((CCNode*)p->getChildren()->objectAtIndex(5), true);
                           }
                       },
                       [k] {}};
    };
    // A parent of n children whose tags repeat (1..6 in turn); its index
    // laid out, and its children filed by tag, when asked for.
    auto taggedParent = [](Kept& k, int n, bool indexed, bool filed) {
        CCNode* p = k.keep(CCNode::create());
        p->setTag(0);
        for (int i = 0; i < n; ++i) {
            CCNode* c = CCNode::create();
            // Child 0 gets tag 1, child 5 tag 6 and child 6 tag 1 again. With 40 children tags 1
            // to 4 occur seven times and tags 5 and 6 six times, so each tag has a first child and
            // others that must not be given in its place.
            c->setTag(i % 6 + 1);
            p->addChild(c);
        }
        if (indexed) {
            p->indexOfChild((CCNode*)p->getChildren()->lastObject());
        }
        if (filed) {
            // The result is not needed: the lookup makes the parent file its children by tag, so
            // the change under test meets a filing it has to keep up to date.
            p->getChildByTag(1);
        }
        return p;
    };
    // A change of p's children checked against the filing by tag; next adds
    // a child of a tag there, retags the first of a tag, removes by tag and
    // from the middle, and looks a tag up.
    auto onTags = [](std::shared_ptr<Kept> k, CCNode* p, std::function<void()> change) {
        return Subject{change, [p] { return tree(p); }, [p] { return tagsBroken(p); },
                       [p] {
                           CCNode* d = CCNode::create();
                           d->setTag(3);
                           p->addChild(d);
                           // The child that was first for tag 3 leaves the tag, so the filing has
                           // to move on to the next one. There is always a child to retag here, as
                           // one with tag 3 was added just before.
                           p->getChildByTag(3)->setTag(40);
                           p->removeChildByTag(2, true);
                           // Removal by pointer from the middle, after the removal by tag. Both
                           // have to take the child out of the index and out of its tag's list.
                           p->removeChild((CCNode*)p->getChildren()->objectAtIndex(5), true);
                           // A last lookup with its result dropped, so that a filing put off by
                           // the changes above is made again before the children are checked.
                           p->getChildByTag(5);
                       },
                       [k] {}};
    };
    // A change of 40 children filed by tag, given p and a new node c.
    auto filedChange = [taggedParent, onTags](std::function<void(CCNode*, CCNode*)> change) {
        auto k = std::make_shared<Kept>();
        CCNode* p = taggedParent(*k, 40, true, true);
        // The new node is kept but not yet a child. Rows that only retag an existing child leave
        // it unused.
        CCNode* c = k->keep(CCNode::create());
        return onTags(k, p, [p, c, change] { change(p, c); });
    };
    // A change of a running parent p's children (c among them, or added):
    // the state tells which nodes run; next takes c out and adds it again.
    auto running = [](std::shared_ptr<Kept> k, CCNode* p, CCNode* c, std::function<void()> change) {
        // The parent is entered directly, without a scene, so that children added to it have to be
        // entered and children removed from it have to be left. The subject's last function calls
        // onExit to undo it.
        p->onEnter();
        auto runs = [p] {
            std::string s;
            // A std::function, because the lambda calls itself by name. It goes parent first and
            // then the children in order, so a running parent with three running children reads
            // "rrrr", and a child that was added but not entered shows as "-".
            std::function<void(CCNode*)> walk = [&](CCNode* n) {
                s += n->isRunning() ? "r" : "-";
                for (unsigned int i = 0; n->getChildren() && i < n->getChildrenCount(); ++i) {
                    walk((CCNode*)n->getChildren()->objectAtIndex(i));
                }
            };
            walk(p);
            return s;
        };
        return Subject{change, [p, runs] { return tree(p) + " " + runs(); }, [p] { return childrenBroken(p); },
                       [p, c] {
                           // The change may have left c in or out. It is taken out first if need
                           // be, since a node can be added only while it has no parent.
                           if (c->getParent() == p) {
                               p->removeChild(c, true);
                           }
                           p->addChild(c);
                       },
                       [p, k] { p->onExit(); }};
    };
    std::vector<Operation> table = {
        {"CCNode::addChild (the first child)",
         [onChildren] {
             auto k = std::make_shared<Kept>();
             CCNode* p = k->keep(CCNode::create());
             CCNode* c = k->keep(CCNode::create());
             c->setTag(1);
             // The state also shows the new child's count only once it hangs below p, so the row
             // allows just two texts: p alone, or p with its one child.
             return onChildren(k, p, [p, c] { p->addChild(c); });
         }},
        {"CCNode::addChild (64 children, indexed)",
         [parentOf, onChildren] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 64, true);
             CCNode* c = k->keep(CCNode::create());
             c->setTag(99);
             return onChildren(k, p, [p, c] { p->addChild(c, 3); });
         }},
        {"CCNode::indexOfChild (the index laid out)",
         [parentOf, onChildren] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 40, false);
             // The parent was made without an index, so this lookup is what lays it out. A lookup
             // does not change the children, and the tree must read the same whether or not the
             // index could be had.
             return onChildren(k, p, [p] { p->indexOfChild((CCNode*)p->getChildren()->objectAtIndex(30)); });
         }},
        {"CCNode::removeAllChildren",
         [parentOf, onChildren] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 40, true);
             return onChildren(k, p, [p] { p->removeAllChildrenWithCleanup(true); });
         }},
        {"CCNode::removeChild (a running child with children, cleaned up)",
         [parentOf, running] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 3, false);
             // c is not kept by the test. Its autorelease reference belongs to the pool that was
             // current while the subject was built, not to the one the change drains, so c can
             // still be added again after it was removed.
             CCNode* c = (CCNode*)p->getChildren()->objectAtIndex(1);
             for (int i = 0; i < 3; ++i) {
                 CCNode* g = CCNode::create();
                 g->setTag(10 + i);
                 c->addChild(g);
             }
             return running(k, p, c, [p, c] { p->removeChild(c, true); });
         }},
        {"CCNode::addChild (a running parent)",
         [parentOf, running] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 3, false);
             CCNode* c = k->keep(CCNode::create());
             c->setTag(50);
             // A node below the one to be added, so that entering has to reach two levels. The
             // running marks go from "rrrr" to "rrrrrr"; a stop between c and g would leave a "-"
             // in the text.
             CCNode* g = CCNode::create();
             g->setTag(51);
             c->addChild(g);
             return running(k, p, c, [p, c] { p->addChild(c); });
         }},
        {"CCNode::sortAllChildren",
         [parentOf, onChildren] {
             auto k = std::make_shared<Kept>();
             CCNode* p = parentOf(*k, 40, true);
             // Every second child gets an order from 40 down to 2 while the others keep theirs, so
             // sorting has to move children past each other and the index laid out before no
             // longer gives their places.
             for (int i = 0; i < 40; i += 2) {
                 p->reorderChild((CCNode*)p->getChildren()->objectAtIndex(i), 40 - i);
             }
             return onChildren(k, p, [p] { p->sortAllChildren(); });
         }},
        // Children filed by tag (once a tag is looked for on 32 or more) and
        // removals that leave holes: each row's next adds, retags and removes
        // by tag, and the filing is checked against the children.
        {"CCNode::getChildByTag (40 children: the index laid out, the children filed)",
         [taggedParent, onTags] {
             auto k = std::make_shared<Kept>();
             CCNode* p = taggedParent(*k, 40, false, false);
             return onTags(k, p, [p] { p->getChildByTag(3); });
         }},
        {"CCNode::removeChild (40 children indexed: a hole noted), then getChildByTag",
         [taggedParent, onTags] {
             auto k = std::make_shared<Kept>();
             CCNode* p = taggedParent(*k, 40, true, false);
             // Child 7 has tag 7 % 6 + 1 = 2 but is not the first with that tag, which is child 1.
             // After the removal the lookup of tag 2 must still give child 1, and the children
             // behind the hole must be found one place earlier.
             CCNode* c = (CCNode*)p->getChildren()->objectAtIndex(7);
             return onTags(k, p, [p, c] {
                 p->removeChild(c, true);
                 p->getChildByTag(2);
             });
         }},
        {"CCNode::removeChild (40 children filed, sorted since: the index laid out again)",
         [taggedParent, onTags] {
             auto k = std::make_shared<Kept>();
             CCNode* p = taggedParent(*k, 40, true, true);
             for (int i = 0; i < 40; i += 3) {
                 p->reorderChild((CCNode*)p->getChildren()->objectAtIndex(i), 40 - i);
             }
             // Sorted during the setup, where nothing is made to fail. The change thus starts from
             // children whose places differ from those the index was laid out for.
             p->sortAllChildren();
             CCNode* c = (CCNode*)p->getChildren()->objectAtIndex(10);
             return onTags(k, p, [p, c] { p->removeChild(c, true); });
         }},
        {"CCNode::addChild (a tag of 40 children filed by tag)", [filedChange] {
             // Tag 2 already has seven children and the new one comes behind them, so a lookup
             // must go on giving child 1.
             return filedChange([](CCNode* p, CCNode* c) { p->addChild(c, 0, 2); });
         }},
        {"CCNode::addChild (a new tag on 40 children filed by tag)", [filedChange] {
             // No child has tag 70 yet, so the filing needs a new entry and not just a longer
             // list.
             return filedChange([](CCNode* p, CCNode* c) { p->addChild(c, 0, 70); });
         }},
        {"CCNode::setTag (the last of 40 filed children, to a tag of children before it)", [filedChange] {
             // The last child goes from tag 39 % 6 + 1 = 4 to tag 1. It joins children that stand
             // before it, so child 0 must remain the answer for tag 1.
             return filedChange([](CCNode* p, CCNode*) { ((CCNode*)p->getChildren()->lastObject())->setTag(1); });
         }},
        {"CCNode::setTag (one of 40 filed children, to a tag of its own)", [filedChange] {
             // Child 10 leaves tag 5 and becomes the only one with tag 50. Tag 5 must still give
             // child 4, and tag 50 must give the moved child.
             return filedChange([](CCNode* p, CCNode*) { ((CCNode*)p->getChildren()->objectAtIndex(10))->setTag(50); });
         }},
    };
    run(table);
}

// ---- sprite batches and their atlases

TEST_F(EngineAllocationFailureTest, BatchesAndAtlases)
{
    // A batch of n sprites (tags 1..n) whose atlas is full.
    auto batchOf = [this](Kept& k, int n) {
        // The atlas is made with room for n quads and then gets n sprites, so that one more sprite
        // forces it to grow.
        CCSpriteBatchNode* b = k.keep(CCSpriteBatchNode::createWithTexture(texture, n));
        b->setTag(0);
        for (int i = 1; i <= n; ++i) {
            b->addChild(sprite(i));
        }
        return b;
    };
    // A sprite with two children.
    auto family = [this](Kept& k, int tag) {
        CCSprite* s = k.keep(sprite(tag));
        // One child is ordered behind the sprite and the other in front of it, so the family's
        // places among the quads lie on both sides of the sprite's own. The tags follow from the
        // given one: 50 has 51 and 52.
        s->addChild(sprite(tag + 1), -1);
        s->addChild(sprite(tag + 2), 1);
        return s;
    };
    auto batchNext = [this](CCSpriteBatchNode* b) {
        return [this, b] {
            b->addChild(sprite(90));
            // There is a first child to remove even after all were removed, because a sprite was
            // added just before. Its removal moves the quads behind it down by one.
            b->removeChild((CCNode*)b->getChildren()->objectAtIndex(0), true);
            // The order of -5 puts this sprite before the others, so the sort that follows has to
            // move quads and indices and not only append.
            b->addChild(sprite(91), -5);
            b->sortAllChildren();
            b->getDescendants()->count();
        };
    };
    std::vector<Operation> table = {
        {"CCSpriteBatchNode::addChild (a sprite and two children, the atlas full)",
         [this, batchOf, family, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             CCSprite* s = family(*k, 50);
             // Six quads are in use and the family needs three more, so the batch must end with
             // nine or stay at six. The state has tree(s) besides the batch, as after a failure s
             // is not below the batch and its counts would go unseen.
             return Subject{[b, s] { b->addChild(s, 2); }, [b, s] { return batchState(b) + " " + tree(s); },
                            [b] { return batchBroken(b); }, batchNext(b), [k] {}};
         }},
        {"CCSprite::addChild (below a batched sprite)",
         [this, batchOf, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             // The third sprite, not the last, becomes the parent. The new sprite's quad then
             // belongs in the middle, and the indices of the sprites behind it have to move up by
             // one.
             CCSprite* parent = (CCSprite*)b->getChildren()->objectAtIndex(2);
             CCSprite* s = k->keep(sprite(50));
             return Subject{[parent, s] { parent->addChild(s, -1); },
                            [b, s] { return batchState(b) + " " + tree(s); }, [b] { return batchBroken(b); },
                            batchNext(b), [k] {}};
         }},
        {"CCSpriteBatchNode::removeChild",
         [this, batchOf, family, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             CCSprite* s = family(*k, 50);
             // The family is added without a failure, which makes nine quads. The change has to
             // take out three of them together, the sprite's and those of its two children.
             b->addChild(s);
             return Subject{[b, s] { b->removeChild(s, true); }, [b] { return batchState(b); },
                            [b] { return batchBroken(b); }, batchNext(b), [k] {}};
         }},
        {"CCSpriteBatchNode::sortAllChildren",
         [this, batchOf, family, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             b->addChild(family(*k, 50), 3);
             // The first sprite is given an order above the family's 3, so it has to travel over
             // three quads that belong together.
             b->reorderChild((CCNode*)b->getChildren()->objectAtIndex(0), 9);
             return Subject{[b] { b->sortAllChildren(); }, [b] { return batchState(b); },
                            [b] { return batchBroken(b); }, batchNext(b), [k] {}};
         }},
        {"CCSpriteBatchNode::removeAllChildren",
         [this, batchOf, family, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             b->addChild(family(*k, 50), 3);
             return Subject{[b] { b->removeAllChildrenWithCleanup(true); }, [b] { return batchState(b); },
                            [b] { return batchBroken(b); }, batchNext(b), [k] {}};
         }},
        {"CCSpriteBatchNode::setTextureAtlas",
         [this, batchOf, batchNext] {
             auto k = std::make_shared<Kept>();
             CCSpriteBatchNode* b = batchOf(*k, 6);
             // This atlas has room for two quads while the batch has six sprites. To pass the
             // check afterwards it must have been enlarged and filled with six quads, and each
             // sprite must point to it; after a failure the old atlas must still be in use.
             CCTextureAtlas* atlas = k->keep(CCTextureAtlas::createWithTexture(texture, 2));
             return Subject{[b, atlas] { b->setTextureAtlas(atlas); },
                            [b, atlas] {
                                return batchState(b) + (b->getTextureAtlas() == atlas ? " new atlas" : "");
                            },
                            [b] { return batchBroken(b); }, batchNext(b), [k] {}};
         }},
        {"CCTextureAtlas::resizeCapacity (growth)",
         [this] {
             auto k = std::make_shared<Kept>();
             CCTextureAtlas* a = k->keep(CCTextureAtlas::createWithTexture(texture, 4));
             ccV3F_C4B_T2F_Quad q = {};
             for (int i = 0; i < 4; ++i) {
                 // Each quad has its number as an x coordinate, so after the growth "4: 0 1 2 3"
                 // shows that the contents were carried over and kept their order. The count alone
                 // would not.
                 q.bl.vertices.x = (float)i;
                 a->insertQuad(&q, (unsigned int)i);
             }
             auto describe = [a] {
                 std::string s = std::to_string(a->getTotalQuads()) + ":";
                 for (unsigned int i = 0; i < a->getTotalQuads(); ++i) {
                     s += " " + std::to_string((int)a->getQuads()[i].bl.vertices.x);
                 }
                 return s;
             };
             return Subject{[a] { a->resizeCapacity(40); }, describe,
                            [a] { return a->getTotalQuads() <= a->getCapacity() ? "" : "quads past the capacity"; },
                            [a] {
                                ccV3F_C4B_T2F_Quad q = {};
                                // After a failed resize the atlas is still full at 4 and needs one
                                // more place before a quad can go in. After a successful one there
                                // are 40 places and this step is passed over.
                                if (a->getTotalQuads() == a->getCapacity()) {
                                    a->resizeCapacity(a->getCapacity() + 1);
                                }
                                a->insertQuad(&q, 0);
                                a->resizeCapacity(a->getCapacity() + 3);
                            },
                            [k] {}};
         }},
    };
    run(table);
}

// ---- caches

// A cache's add of an object under a name ("x"; "y" next), the cache's
// find and removal by name.
Subject namedAdd(CCObject* object, std::function<void(CCObject*, const char*)> add,
                 std::function<bool(const char*)> found, std::function<void(const char*)> remove)
{
    // The caches are shared and outlive the subject, so the object is held here as well. Its count
    // can then be read whether or not the cache took it.
    auto k = std::make_shared<Kept>();
    k->keep(object);
    return Subject{[object, add] { add(object, "x"); },
                   [object, found] {
                       // Both parts must change together: a cache that retained the object but
                       // failed to file it would read "-" with a count one too high.
                       return std::string(found("x") ? "x" : "-") + " o/" + std::to_string(object->retainCount());
                   },
                   nullptr, [object, add] { add(object, "y"); },
                   [k, remove] {
                       // Both names are removed, whichever of them got in, so that the next run
                       // starts from a cache that knows neither.
                       remove("x");
                       remove("y");
                   }};
}

TEST_F(EngineAllocationFailureTest, Caches)
{
    std::vector<Operation> table = {
        {"CCTextureCache::addImage",
         [] {
             CCTextureCache* cache = CCTextureCache::sharedTextureCache();
             return Subject{[cache] { cache->addImage("c.png"); },
                            [cache] { return std::string(cache->textureForKey("c.png") ? "cached" : "none"); },
                            nullptr,
                            [cache] {
                                CCTexture2D* t = cache->addImage("c.png");
                                if (!t || cache->textureForKey("c.png") != t) {
                                    // This function returns nothing, so it reports a wrong result
                                    // by throwing. A texture that is returned but not found under
                                    // its key counts as wrong too.
                                    throw std::runtime_error("c.png is not cached after the failure");
                                }
                            },
                            [cache] { cache->removeTextureForKey("c.png"); }};
         }},
        {"CCSpriteFrameCache::addSpriteFramesWithFile",
         [] {
             CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
             auto describe = [cache] {
                 std::string s;
                 for (const char* name : {"a", "b", "A1", "A2"}) {
                     // A sheet fully loaded reads "abA1A2 loaded" and one not loaded "----". Any
                     // mixture shows which of the names went in before the failure.
                     s += cache->spriteFrameByName(name) ? name : "-";
                 }
                 return s + (cache->isSheetLoaded("f.plist") ? " loaded" : "");
             };
             return Subject{[cache] { cache->addSpriteFramesWithFile("f.plist"); }, describe, nullptr,
                            [cache] {
                                // Run on whatever the change left. If a failed load had marked the
                                // sheet as loaded without its frames, a second load could find
                                // nothing to do and the frames would stay missing.
                                cache->addSpriteFramesWithFile("f.plist");
                                if (!cache->spriteFrameByName("a") || !cache->spriteFrameByName("b")) {
                                    throw std::runtime_error("the frames are missing after the failure");
                                }
                            },
                            [cache] {
                                // The names A1 and A2 are removed one by one besides the sheet
                                // itself, and the texture after them. If any of these stayed in
                                // the shared caches, the next run would start from another state
                                // and make fewer allocations.
                                cache->removeSpriteFrameByName("A1");
                                cache->removeSpriteFrameByName("A2");
                                cache->removeSpriteFramesFromFile("f.plist");
                                CCTextureCache::sharedTextureCache()->removeTextureForKey("f.png");
                            }};
         }},
        {"CCSpriteFrameCache::removeSpriteFramesFromFile (a long name)",
         [] {
             // A name past the strings kept in place: the loaded sheets'
             // set looks it up by a string of its own.
             const char* sheet = "a-sheet-of-two-frames.plist";
             CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
             // The name has 27 characters, more than the 15 that libstdc++ and the 22 that libc++
             // keep inside a string, so a std::string made from it allocates. The setup loads the
             // sheet so that the change has something to remove.
             cache->addSpriteFramesWithFile(sheet);
             auto describe = [cache, sheet] {
                 std::string s;
                 for (const char* name : {"a", "b", "A1"}) {
                     s += cache->spriteFrameByName(name) ? name : "-";
                 }
                 return s + (cache->isSheetLoaded(sheet) ? " loaded" : "");
             };
             return Subject{[cache, sheet] { cache->removeSpriteFramesFromFile(sheet); }, describe,
                            [cache, sheet] {
                                // Only this combination is refused. Frames that are there without
                                // the mark are accepted, because loading the sheet again then
                                // brings it back to a full state.
                                return cache->isSheetLoaded(sheet) && !cache->spriteFrameByName("a")
                                           ? "the sheet is marked loaded without its frames"
                                           : "";
                            },
                            [cache, sheet] {
                                cache->addSpriteFramesWithFile(sheet);
                                if (!cache->spriteFrameByName("a") || !cache->spriteFrameByName("b")) {
                                    throw std::runtime_error("the sheet's frames do not load again");
                                }
                            },
                            [cache, sheet] {
                                cache->removeSpriteFramesFromFile(sheet);
                                cache->removeSpriteFrameByName("A1");
                                cache->removeSpriteFrameByName("A2");
                                CCTextureCache::sharedTextureCache()->removeTextureForKey(
                                    "a-sheet-of-two-frames.png");
                            }};
         }},
        {"CCSpriteFrameCache::addSpriteFrame",
         [this] {
             CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
             return namedAdd(
                 CCSpriteFrame::createWithTexture(texture, CCRect(0, 0, 2, 2)),
                 [cache](CCObject* o, const char* name) { cache->addSpriteFrame((CCSpriteFrame*)o, name); },
                 [cache](const char* name) { return cache->spriteFrameByName(name) != nullptr; },
                 [cache](const char* name) { cache->removeSpriteFrameByName(name); });
         }},
        {"CCAnimationCache::addAnimation",
         [] {
             CCAnimationCache* cache = CCAnimationCache::sharedAnimationCache();
             return namedAdd(
                 CCAnimation::create(),
                 [cache](CCObject* o, const char* name) { cache->addAnimation((CCAnimation*)o, name); },
                 [cache](const char* name) { return cache->animationByName(name) != nullptr; },
                 [cache](const char* name) { cache->removeAnimationByName(name); });
         }},
        {"FNTConfigLoadFile (the font cache)",
         [] {
             auto loaded = std::make_shared<CCBMFontConfiguration*>(nullptr);
             return Subject{[loaded] { *loaded = FNTConfigLoadFile("font.fnt"); },
                            [loaded] { return std::string(*loaded ? "loaded" : "none"); }, nullptr,
                            [] {
                                // Loads the font once more from what the failure left in the
                                // cache. The pointer is only tested, never released here: the
                                // cleanup empties the font cache as a whole.
                                if (!FNTConfigLoadFile("font.fnt")) {
                                    throw std::runtime_error("the font does not load after the failure");
                                }
                            },
                            [] { FNTConfigRemoveCache(); }};
         }},
    };
    // The loads read a file and decode it: what they cannot have for its
    // bytes or its pixels they report as a file they cannot read.
    for (Operation& op : table) {
        // The two rows left out are given a finished object and only file it under a name. They
        // read nothing that could be refused, so they have to succeed or throw std::bad_alloc.
        op.mayRefuse = std::string(op.name) != "CCSpriteFrameCache::addSpriteFrame" &&
                       std::string(op.name) != "CCAnimationCache::addAnimation";
    }
    // The same list of frames under the long name, with a picture of the matching name. The files
    // are needed only when run makes the subjects, so writing them after the table was built is
    // early enough.
    root.write("a-sheet-of-two-frames.plist", root.read("f.plist"));
    writeSolidPng("a-sheet-of-two-frames.png", 4, 4, 10, 20, 30);
    run(table);
}

// The loads again, with the allocations libxml2, FreeType, libpng and zlib
// make inside themselves failed in turn too: a load gives the whole of its
// file or nothing (a refusal, or std::bad_alloc), never a part read as
// though the rest were empty.
TEST_F(EngineAllocationFailureTest, LoadsThroughTheLibraries)
{
    struct Libraries
    {
        // Set and cleared by an object's lifetime, so the libraries' allocations stop counting
        // however the test ends. Left on, it would change the counts of the tests that run after
        // this one.
        Libraries() { counting_allocator::countLibraries(true); }
        ~Libraries() { counting_allocator::countLibraries(false); }
    } libraries;
    // What a read of f.plist gives: every key and value, or nothing.
    auto plistText = [](CCDictionary* d) {
        std::string s;
        if (!d) {
            // No dictionary gives the empty text, which is also what the cell holds when the load
            // throws. The check takes both as nothing read.
            return s;
        }
        CCDictElement* e = NULL;
        CCDICT_FOREACH(d, e)
        {
            s += std::string(e->getStrKey()) + ";";
            if (CCDictionary* inner = dynamic_cast<CCDictionary*>(e->getObject())) {
                // For a nested dictionary its number of entries goes into the text, so a list cut
                // short inside one of its sections differs from the whole even when all outer keys
                // are there.
                s += std::to_string(inner->count()) + ";";
            }
        }
        return s;
    };
    // Read once before any allocation is made to fail, and used as the measure for the reads that
    // follow.
    const std::string wholePlist = plistText(CCDictionary::createWithContentsOfFile("f.plist"));
    std::vector<Operation> table = {
        {"CCDictionary::createWithContentsOfFile (libxml2)",
         [plistText, wholePlist] {
             auto read = std::make_shared<std::string>();
             return Subject{[read, plistText] { *read = plistText(CCDictionary::createWithContentsOfFile("f.plist")); },
                            [read] { return *read; },
                            [read, wholePlist] {
                                return read->empty() || *read == wholePlist ? "" : "a part of the list: " + *read;
                            },
                            [] {}, nullptr};
         }},
        {"CCSpriteFrameCache::addSpriteFramesWithFile (libxml2, libpng)",
         [] {
             CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
             auto describe = [cache] {
                 std::string s;
                 for (const char* name : {"a", "b", "A1", "A2"}) {
                     CCSpriteFrame* f = cache->spriteFrameByName(name);
                     // The width is printed with the name, so a frame that was found but whose
                     // numbers were lost reads "a(0)" and not like a good one.
                     s += f ? std::string(name) + "(" + std::to_string((int)f->getRect().size.width) + ")" : "-";
                 }
                 return s;
             };
             return Subject{[cache] { cache->addSpriteFramesWithFile("f.plist"); }, describe,
                            [cache] {
                                const int found = (cache->spriteFrameByName("a") ? 1 : 0)
                                                  + (cache->spriteFrameByName("b") ? 1 : 0);
                                CCSpriteFrame* a = cache->spriteFrameByName("a");
                                // Both frames or neither is allowed. Exactly one means that the
                                // load stopped in the middle, and a width of 0 means that the
                                // frame was made from a rectangle that could not be read.
                                if (found == 1 || (a && a->getRect().size.width == 0)) {
                                    return "a part of the sheet was taken";
                                }
                                return "";
                            },
                            [] {},
                            [cache] {
                                cache->removeSpriteFrameByName("A1");
                                cache->removeSpriteFrameByName("A2");
                                cache->removeSpriteFramesFromFile("f.plist");
                                CCTextureCache::sharedTextureCache()->removeTextureForKey("f.png");
                            }};
         }},
        {"CCParticleSystemQuad::create (libxml2, libpng)",
         [] {
             // Starts as "none", so a load that throws and a load that returns null read the same.
             auto made = std::make_shared<std::string>("none");
             return Subject{[made] {
                                CCParticleSystemQuad* p = CCParticleSystemQuad::create("p.plist");
                                *made = p ? std::to_string(p->getTotalParticles()) + " at "
                                                + std::to_string(std::lround(p->getEmissionRate()))
                                          : "none";
                            },
                            [made] { return *made; },
                            [made] {
                                // The file gives 60 particles and a life of 0.6 seconds, and 60 /
                                // 0.6 = 100 is the rate of emission. A missing life or number
                                // would give another pair and is reported with the values found.
                                return *made == "none" || *made == "60 at 100" ? "" : "a system of " + *made;
                            },
                            [] {}, [] { CCTextureCache::sharedTextureCache()->removeTextureForKey("f.png"); }};
         }},
        {"CCTMXTiledMap::create (libxml2, zlib)",
         [] {
             auto made = std::make_shared<std::string>("none");
             return Subject{[made] {
                                CCTMXTiledMap* m = CCTMXTiledMap::create("m.tmx");
                                // A refused map is null, so the layer is asked for only when there
                                // is a map. A map without the layer also reads "none".
                                CCTMXLayer* a = m ? m->layerNamed("a") : NULL;
                                *made = a ? std::to_string(a->tileGIDAt(CCPoint(0, 0))) + ","
                                                + std::to_string(a->tileGIDAt(CCPoint(1, 1)))
                                          : "none";
                            },
                            [made] { return *made; },
                            [made] { return *made == "none" || *made == "1,2" ? "" : "a part of the map: " + *made; },
                            [] {}, [] { CCTextureCache::sharedTextureCache()->removeTextureForKey("tiles.png"); }};
         }},
        {"CCLabelTTF::create (FreeType)",
         [] {
             auto made = std::make_shared<std::string>("none");
             return Subject{[made] {
                                // A label without any width counts as none, so a null label and
                                // one that could not be drawn are the same outcome.
                                CCLabelTTF* l = CCLabelTTF::create("abc", "DejaVu Sans", 12);
                                *made = l && l->getContentSize().width > 0 ? "drawn" : "none";
                            },
                            [made] { return *made; }, nullptr, [] {}, nullptr};
         }},
    };
    for (Operation& op : table) {
        // Each of these rows reads a file or a font through a library, and a library may answer
        // its own lack of memory with an error and not an exception. A refusal is therefore
        // allowed for all of them.
        op.mayRefuse = true;
    }
    // The 60 particles and the life of 0.6 are what the expected "60 at 100" in the particle row
    // rests on; change them together. The picture is f.png, which that row removes from the
    // texture cache afterwards.
    root.write("p.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>maxParticles</key><integer>60</integer><key>duration</key><real>-1</real>"
               "<key>particleLifespan</key><real>0.6</real><key>emitterType</key><integer>0</integer>"
               "<key>speed</key><real>10</real><key>startParticleSize</key><real>4</real>"
               "<key>finishParticleSize</key><real>2</real><key>textureFileName</key><string>f.png</string>"
               "</dict></plist>");
    run(table);
}

// ---- the scheduler's and the action manager's tables

TEST_F(EngineAllocationFailureTest, SchedulerAndActions)
{
    // An action added to a node that runs `before` actions already.
    auto addAction = [](int before) {
        auto k = std::make_shared<Kept>();
        auto manager = k->keep(new CCActionManager());
        // new gives one reference and keep adds another. Releasing the first leaves the manager
        // owned by Kept alone.
        manager->release();
        CCNode* n = k->keep(CCNode::create());
        for (int i = 0; i < before; ++i) {
            manager->addAction(CCMoveBy::create(1, CCPoint(1, 0)), n, false);
        }
        CCAction* a = k->keep(CCMoveBy::create(1, CCPoint(10, 0)));
        return Subject{[manager, a, n] { manager->addAction(a, n, false); },
                       [manager, a, n] {
                           // The counts of the node and of the action are both in the state, since
                           // the manager holds the target as well as the action. A failure between
                           // the two would leave one of them held too often.
                           return std::to_string(manager->numberOfRunningActionsInTarget(n)) + " n/" +
                                  std::to_string(n->retainCount()) + " a/" + std::to_string(a->retainCount());
                       },
                       nullptr,
                       [manager, n] {
                           // Half of the one second that the actions take, so they are still
                           // running when the next one is added and the removal has something to
                           // remove.
                           manager->update(0.5f);
                           manager->addAction(CCRotateBy::create(1, 10), n, false);
                           manager->removeAllActionsFromTarget(n);
                       },
                       [manager, k] { manager->removeAllActions(); }};
    };
    // A node whose own manager runs `count` actions, tagged 1..4 in turn (a
    // long list is filed by tag); extra ones, made but not added, follow in
    // the list of actions kept in order of addition. An action is running
    // when the manager holds it (the test holds each once). The state names
    // the running ones; the invariants: the count is the running ones, and
    // getActionByTag gives the first running one of each tag.
    auto tagChain = [](int count, std::vector<int> extraTags,
                       std::function<void(CCActionManager*, CCNode*, std::vector<CCAction*>&)> change) {
        auto k = std::make_shared<Kept>();
        auto manager = k->keep(new CCActionManager());
        manager->release();
        CCNode* n = k->keep(CCNode::create());
        // The node gets this manager as its own, so stopActionByTag and numberOfRunningActions,
        // which are called on the node, work on the same lists that the check reads from the
        // manager.
        n->setActionManager(manager);
        auto acts = std::make_shared<std::vector<CCAction*>>();
        auto make = [k, acts](int tag) {
            // Made with new and not with a creating function, so that no pool holds a reference.
            // After keep and release the count is exactly 1, and a higher count can only come from
            // the manager; the test for a running action rests on this.
            CCMoveBy* a = new CCMoveBy();
            a->initWithDuration(1, CCPoint(1, 0));
            a->setTag(tag);
            k->keep(a);
            a->release();
            // The order of this list is the order in which the actions are added to the manager.
            // The check needs that to say which action is the first of its tag.
            acts->push_back(a);
            return a;
        };
        for (int i = 0; i < count; ++i) {
            manager->addAction(make(i % 4 + 1), n, false);
        }
        for (int tag : extraTags) {
            make(tag);
        }
        auto running = [](CCAction* a) { return a->retainCount() > 1; };
        return Subject{[manager, n, acts, change] { change(manager, n, *acts); },
                       [n, acts, running] {
                           std::string s = std::to_string(n->numberOfRunningActions());
                           for (CCAction* a : *acts) {
                               // Each action gives its tag and a "+" when it runs or a "-" when it
                               // does not, so "1+ 2+ 5-" is two running actions and one made but
                               // not added.
                               s += " " + std::to_string(a->getTag()) + (running(a) ? "+" : "-");
                           }
                           return s;
                       },
                       [manager, n, acts, running] {
                           unsigned int live = 0;
                           std::map<int, CCAction*> first;
                           for (CCAction* a : *acts) {
                               if (running(a)) {
                                   ++live;
                                   // Keeps the first running action for each tag, as emplace does
                                   // not replace an entry. An action that was stopped is passed
                                   // over, so the next one with the tag becomes the expected
                                   // answer.
                                   first.emplace(a->getTag(), a);
                               }
                           }
                           if (live != manager->numberOfRunningActionsInTarget(n)) {
                               return std::to_string(manager->numberOfRunningActionsInTarget(n)) +
                                      " actions counted, " + std::to_string(live) + " running";
                           }
                           // Tags 1 to 4 are the usual ones, 5 and 6 come in through single rows.
                           // For a tag that no running action has, the manager must give null.
                           for (int tag = 1; tag <= 6; ++tag) {
                               CCAction* expected = first.count(tag) ? first[tag] : NULL;
                               if (manager->getActionByTag(tag, n) != expected) {
                                   return "tag " + std::to_string(tag) + " gives another action";
                               }
                           }
                           return std::string();
                       },
                       [manager, n, acts, make] {
                           // A tenth of the actions' duration, so none ends here. The third action
                           // then goes from tag 3 to tag 1, which the filing has to notice before
                           // the stops by tag that follow.
                           manager->update(0.1f);
                           (*acts)[2]->setTag(1);
                           n->stopActionByTag(1);
                           n->stopActionByTag(4);
                           // Comes right after an action with tag 4 was stopped, so the new one
                           // has to go to the end of a list that has just lost an entry.
                           manager->addAction(make(4), n, false);
                       },
                       [manager, k] { manager->removeAllActions(); }};
    };
    // One more action of the tag added to `count`.
    auto addLast = [tagChain](int count, int tag) {
        return tagChain(count, {tag}, [](CCActionManager* m, CCNode* n, std::vector<CCAction*>& acts) {
            // The extra action is the last one made, hence the back of the list. With a count of
            // 16 it becomes the 17th running action.
            m->addAction(acts.back(), n, false);
        });
    };
    std::vector<Operation> table = {
        {"CCScheduler::scheduleSelector (a new target)",
         [] {
             auto k = std::make_shared<Kept>();
             auto scheduler = std::make_shared<CCScheduler>();
             CCNode* n = k->keep(CCNode::create());
             CCNode* other = k->keep(CCNode::create());
             // Another target is scheduled first, so that the scheduler's table exists already and
             // the change adds a second entry to it.
             scheduler->scheduleSelector(schedule_selector(CCNode::update), other, 0.5f, false);
             return Subject{[scheduler, n] { scheduler->scheduleSelector(schedule_selector(CCNode::update), n, 0.5f, false); },
                            [n] { return "n/" + std::to_string(n->retainCount()); },
                            nullptr,
                            [scheduler, n] {
                                // One second is more than the interval of 0.5, so the selector is
                                // due for each target that is scheduled. Then n is scheduled with
                                // a new interval, which must work whether or not the change had
                                // added it.
                                scheduler->update(1);
                                scheduler->scheduleSelector(schedule_selector(CCNode::update), n, 0.25f, false);
                                scheduler->unscheduleAllSelectorsForTarget(n);
                            },
                            [scheduler, k] { scheduler->unscheduleAllSelectors(); }};
         }},
        {"CCScheduler::scheduleUpdateForTarget",
         [] {
             auto k = std::make_shared<Kept>();
             auto scheduler = std::make_shared<CCScheduler>();
             CCNode* n = k->keep(CCNode::create());
             CCNode* other = k->keep(CCNode::create());
             scheduler->scheduleUpdateForTarget(other, 1, false);
             return Subject{[scheduler, n] { scheduler->scheduleUpdateForTarget(n, 1, false); },
                            [n] { return "n/" + std::to_string(n->retainCount()); }, nullptr,
                            [scheduler, n] {
                                scheduler->update(1);
                                // Run whether or not the change had scheduled n. Scheduling it
                                // again with -1 and no longer 1 then files it among the updates
                                // that come before those of priority 0.
                                scheduler->unscheduleUpdateForTarget(n);
                                scheduler->scheduleUpdateForTarget(n, -1, false);
                                scheduler->update(1);
                            },
                            [scheduler, k] { scheduler->unscheduleAllSelectors(); }};
         }},
        {"CCActionManager::addAction (a new target)", [addAction] { return addAction(0); }},
        {"CCActionManager::addAction (a target's fifth action)", [addAction] { return addAction(4); }},
        {"CCActionManager::addAction (the 17th: the list filed by tag)", [addLast] { return addLast(16, 2); }},
        {"CCActionManager::addAction (the 21st, a tag of the list's)", [addLast] { return addLast(20, 3); }},
        {"CCActionManager::addAction (the 21st, a new tag)", [addLast] { return addLast(20, 5); }},
        {"CCNode::stopActionByTag (20 actions, one retagged: the chains made again)",
         [tagChain] {
             return tagChain(20, {}, [](CCActionManager*, CCNode* n, std::vector<CCAction*>& acts) {
                 // The tenth action leaves tag 9 % 4 + 1 = 2 and is the only one with tag 6, so
                 // the stop must take this one and leave 19 running. If it fails, all 20 have to
                 // run on, with the new tag in place or not as the state shows.
                 acts[9]->setTag(6);
                 n->stopActionByTag(6);
             });
         }},
    };
    run(table);
}

// ---- labels, particles, tile layers

TEST_F(EngineAllocationFailureTest, LabelsParticlesAndTiles)
{
    // Layer "a" with a tile given at (2, 0), settled, the sprite of (1, 1)
    // made, whose quad moves as the cells before it change, and the edit
    // `pending` kept aside. The state reads what settles nothing (the cells'
    // tiles, the children); the invariants: those of layerBroken, and each
    // tile sprite's quad is its cell's (its tag).
    auto keptAside = [](std::function<void(CCTMXLayer*)> pending, std::function<void(CCTMXLayer*)> change) {
        auto k = std::make_shared<Kept>();
        CCTMXTiledMap* m = k->keep(CCTMXTiledMap::create("m.tmx"));
        CCTMXLayer* layer = m->layerNamed("a");
        layer->setTag(0);
        layer->setTileGID(1, CCPoint(2, 0));
        layer->tileAt(CCPoint(1, 1));
        // Reading the array settles the edit made above, so that the one made by pending is the
        // only edit kept aside when the change begins.
        layer->getAtlasIndexArray();
        pending(layer);
        return Subject{[layer, change] { change(layer); },
                       [layer] {
                           std::string s = tree(layer);
                           for (int i = 0; i < 16; ++i) {
                               // Walks a layer of 4 by 4 cells row by row: i = 6 is the cell (2,
                               // 1). The cells' tiles can be read without settling the edits that
                               // are kept aside.
                               s += " " + std::to_string(layer->tileGIDAt(CCPoint(i % 4, i / 4)));
                           }
                           return s;
                       },
                       [layer] {
                           const std::string broken = layerBroken(layer);
                           if (!broken.empty()) {
                               return broken;
                           }
                           ccCArray* cells = layer->getAtlasIndexArray();
                           CCArray* d = layer->getDescendants();
                           for (unsigned int i = 0; i < d->count(); ++i) {
                               CCSprite* sprite = (CCSprite*)d->objectAtIndex(i);
                               // The array has one entry for each quad, the number of its cell
                               // stored as a pointer-sized integer. The sprite of (1, 1) has the
                               // tag 1 + 1 * 4 = 5, so the entry at its quad must be 5. If cells
                               // before it changed and its index did not follow, another number
                               // stands there.
                               if ((int)(uintptr_t)cells->arr[sprite->getAtlasIndex()] != sprite->getTag()) {
                                   return "the sprite of cell " + std::to_string(sprite->getTag()) +
                                          " draws another cell's quad";
                               }
                           }
                           return std::string();
                       },
                       [layer] {
                           layer->setTileGID(2, CCPoint(1, 0));
                           // In the row whose pending edit removed (2, 0) already, this removes a
                           // cell that is empty, which must do no harm.
                           layer->removeTileAt(CCPoint(2, 0));
                           layer->tileAt(CCPoint(1, 0));
                           layer->setTileGID(1, CCPoint(3, 0));
                           // Takes out the tile whose sprite was made in the setup, after edits on
                           // both sides of it, so the sprite has to be found at the quad it has by
                           // now.
                           layer->removeTileAt(CCPoint(1, 1));
                       },
                       [k] {}};
    };
    auto labelState = [](CCNode* l, const char* text) {
        return std::string(text) + " " + tree(l);
    };
    std::vector<Operation> table = {
        {"CCLabelBMFont::setString (a longer text)",
         [labelState] {
             auto k = std::make_shared<Kept>();
             CCLabelBMFont* l = k->keep(CCLabelBMFont::create("ab", "font.fnt"));
             l->setTag(0);
             // The text and the tree of letter sprites are compared together, so a label that took
             // the new string but not all of its letters, or the reverse, differs from both
             // allowed states.
             return Subject{[l] { l->setString("abcabc\nab"); }, [l, labelState] { return labelState(l, l->getString()); },
                            [l] { return batchBroken(l); },
                            [l] {
                                // First a short text and then a long one, so the label has to give
                                // up letters and make more of them after the failure.
                                l->setString("cba");
                                l->setString("abcabcabc");
                            },
                            [k] {}};
         }},
        {"CCLabelAtlas::setString (a longer text)",
         [] {
             auto k = std::make_shared<Kept>();
             CCLabelAtlas* l = k->keep(CCLabelAtlas::create("12", "digits.png", 2, 3, '0'));
             // Two quads grow to ten. The state pairs the text with the number of quads, because a
             // new text kept over the old atlas would otherwise look finished.
             return Subject{[l] { l->setString("0123456789"); },
                            [l] {
                                return std::string(l->getString()) + " " +
                                       std::to_string(l->getTextureAtlas()->getTotalQuads());
                            },
                            [l] {
                                return l->getTextureAtlas()->getTotalQuads() <= l->getTextureAtlas()->getCapacity()
                                           ? ""
                                           : "quads past the capacity";
                            },
                            [l] { l->setString("98765432109876"); }, [k] {}};
         }},
        {"CCLabelTTF::setString",
         [] {
             auto k = std::make_shared<Kept>();
             CCLabelTTF* l = k->keep(CCLabelTTF::create("ab", "Arial", 12));
             return Subject{[l] { l->setString("a longer line"); },
                            [l] {
                                // The width stands for the drawn picture: text and width must both
                                // be old or both be new.
                                return std::string(l->getString()) + " " +
                                       std::to_string((int)l->getContentSize().width);
                            },
                            nullptr, [l] { l->setString("again"); }, [k] {}};
         }},
        {"CCParticleSystemQuad::setTotalParticles (growth)",
         [] {
             auto k = std::make_shared<Kept>();
             CCParticleSystemQuad* p = k->keep(new CCParticleSystemQuad());
             p->release();
             p->initWithTotalParticles(10);
             return Subject{[p] { p->setTotalParticles(100); },
                            [p] { return std::to_string(p->getTotalParticles()); },
                            [p] {
                                return p->getParticleCount() <= p->getTotalParticles() ? ""
                                                                                      : "more particles than room";
                            },
                            [p] {
                                // The updates before and after another growth run over the arrays
                                // that the first growth, failed or not, has left, and would touch
                                // memory past them if the number and the storage did not agree.
                                p->update(0.1f);
                                p->setTotalParticles(200);
                                p->update(0.1f);
                            },
                            [k] {}};
         }},
        {"CCParticleBatchNode::addChild",
         [this] {
             auto k = std::make_shared<Kept>();
             // The batch has room for 4 quads and the system brings 10, so adding it must enlarge
             // the atlas.
             CCParticleBatchNode* b = k->keep(CCParticleBatchNode::createWithTexture(texture, 4));
             CCParticleSystemQuad* p = k->keep(new CCParticleSystemQuad());
             p->release();
             p->initWithTotalParticles(10);
             // The system gets the batch's texture before it is added, because the batch draws all
             // its systems with a single one.
             p->setTexture(texture);
             p->setTag(5);
             return Subject{[b, p] { b->addChild(p); },
                            [b, p] {
                                // The mark "batched" shows whether the system points to the batch.
                                // It must agree with the tree and the quads: a system that points
                                // to a batch it is no child of would read as a third state.
                                return tree(b) + " q" + std::to_string(b->getTextureAtlas()->getTotalQuads()) +
                                       (p->getBatchNode() == b ? " batched" : "");
                            },
                            [b] {
                                return b->getTextureAtlas()->getTotalQuads() <= b->getTextureAtlas()->getCapacity()
                                           ? childrenBroken(b)
                                           : "quads past the capacity";
                            },
                            [b, p] {
                                if (p->getParent() == b) {
                                    b->removeChild(p, true);
                                }
                                b->addChild(p);
                            },
                            [k] {}};
         }},
        {"CCTMXLayer::setTileGID (a new tile)",
         [] {
             auto k = std::make_shared<Kept>();
             CCTMXTiledMap* m = k->keep(CCTMXTiledMap::create("m.tmx"));
             CCTMXLayer* layer = m->layerNamed("a");
             layer->setTag(0);
             return Subject{[layer] { layer->setTileGID(2, CCPoint(2, 2)); },
                            [layer] {
                                // Reads the descendants and quads besides the cells, so this row
                                // compares the layer with its edits made. The rows with edits kept
                                // aside use a state that does not settle them.
                                std::string s = batchState(layer);
                                for (int i = 0; i < 16; ++i) {
                                    s += " " + std::to_string(layer->tileGIDAt(CCPoint(i % 4, i / 4)));
                                }
                                return s;
                            },
                            [layer] { return layerBroken(layer); },
                            [layer] {
                                layer->setTileGID(1, CCPoint(3, 3));
                                // Makes the sprite of a tile that was set only a moment ago, so
                                // its quad has to be known before the sprite can be placed on it.
                                layer->tileAt(CCPoint(3, 3));
                                layer->removeTileAt(CCPoint(0, 0));
                            },
                            [k] {}};
         }},
        // Edits of cells without a sprite are kept aside and made in one pass
        // before a read: another edit is kept aside when the change (an edit
        // and a read) begins.
        {"CCTMXLayer::setTileGID (an empty cell, a removal kept aside), then a read",
         [keptAside] {
             return keptAside([](CCTMXLayer* layer) { layer->removeTileAt(CCPoint(2, 0)); },
                              [](CCTMXLayer* layer) {
                                  // The pending removal of (2, 0) lies before the sprite at (1, 1)
                                  // and this new tile after it. Making both in one pass must move
                                  // the sprite's quad down by exactly one.
                                  layer->setTileGID(1, CCPoint(3, 3));
                                  layer->getAtlasIndexArray();
                              });
         }},
        {"CCTMXLayer::removeTileAt (a cell without a sprite, a new tile kept aside), then a read",
         [keptAside] {
             return keptAside([](CCTMXLayer* layer) { layer->setTileGID(2, CCPoint(0, 1)); },
                              [](CCTMXLayer* layer) {
                                  // The pending tile at (0, 1) and this removal at (0, 0) both lie
                                  // before the sprite at (1, 1). One quad comes and one goes, so
                                  // its index ends where it was while the quads before it have
                                  // changed.
                                  layer->removeTileAt(CCPoint(0, 0));
                                  layer->getAtlasIndexArray();
                              });
         }},
        {"CCTMXLayer::tileAt (the tile's sprite made)",
         [] {
             auto k = std::make_shared<Kept>();
             CCTMXTiledMap* m = k->keep(CCTMXTiledMap::create("m.tmx"));
             CCTMXLayer* layer = m->layerNamed("a");
             layer->setTag(0);
             return Subject{[layer] { layer->tileAt(CCPoint(1, 1)); },
                            [layer] { return batchState(layer); }, [layer] { return layerBroken(layer); },
                            [layer] {
                                layer->tileAt(CCPoint(0, 0));
                                layer->removeTileAt(CCPoint(1, 1));
                            },
                            [k] {}};
         }},
    };
    run(table);
}

// ---- touch handlers and parallax entries

TEST_F(EngineAllocationFailureTest, DispatchersAndParallax)
{
    // A dispatcher of its own with n layers registered (tags 1..n, the
    // priority of each its tag) and a layer x (tag 50) to come.
    struct Touch
    {
        CCTouchDispatcher* d;
        std::vector<CCLayer*> layers;
    };
    auto dispatcherOf = [](Kept& k, int n) {
        auto t = std::make_shared<Touch>();
        t->d = k.keep(new CCTouchDispatcher());
        // Gives back the reference from new and leaves the dispatcher to Kept. The pointer in
        // Touch owns nothing, so a Touch is of use only as long as that Kept lives.
        t->d->release();
        t->d->init();
        for (int i = 1; i <= n; ++i) {
            CCLayer* l = k.keep(CCLayer::create());
            l->setTag(i);
            t->layers.push_back(l);
            // Each priority equals the layer's tag, so the order of the handlers can be read from
            // the tags and a later priority has a known place among them.
            t->d->addTargetedDelegate(l, i, true);
        }
        return t;
    };
    // The handlers in order: each its layer's tag, priority and count; and
    // each layer's count (a handler retains its layer: one taken and not
    // let go keeps it).
    auto handlers = [](std::shared_ptr<Touch> t) {
        std::string s;
        for (CCLayer* l : t->layers) {
            // The layers are listed besides the handlers because a handler that was made and then
            // lost would not appear in the list, yet its hold on the layer would still show in
            // this count.
            s += nameOf(l) + "/" + std::to_string(l->retainCount()) + " ";
        }
        CCArray* a = t->d->getTargetedHandlers();
        for (unsigned int i = 0; i < a->count(); ++i) {
            CCTouchHandler* h = (CCTouchHandler*)a->objectAtIndex(i);
            s += nameOf(dynamic_cast<CCLayer*>(h->getDelegate())) + ":" + std::to_string(h->getPriority()) + "/" +
                 std::to_string(h->retainCount()) + " ";
        }
        return s;
    };
    // Each listed handler found by its delegate, and each layer's found.
    auto touchBroken = [](std::shared_ptr<Touch> t) {
        CCArray* a = t->d->getTargetedHandlers();
        for (unsigned int i = 0; i < a->count(); ++i) {
            CCTouchHandler* h = (CCTouchHandler*)a->objectAtIndex(i);
            // The first overload searches by the delegate alone, so this tells whether the lookup
            // agrees with the list, in the direction from the list to the lookup.
            if (t->d->findHandler(h->getDelegate()) != h) {
                return std::string("a listed handler is not found by its delegate");
            }
        }
        for (CCLayer* l : t->layers) {
            CCTouchHandler* h = t->d->findHandler(l);
            // The other direction: a handler found for a layer must also be in the targeted list.
            // A layer without any handler is no fault, as the layer of the first row may not have
            // got in.
            if (h && t->d->findHandler(a, l) != h) {
                return nameOf(l) + " is found, not listed";
            }
        }
        return std::string();
    };
    auto touchNext = [](std::shared_ptr<Touch> t) {
        // Layer 0 is given a priority below all others, then every layer is removed, also one that
        // was not registered. Two are registered again, so the list is used from empty after the
        // failure.
        t->d->setPriority(-3, t->layers[0]);
        for (CCLayer* l : t->layers) {
            t->d->removeDelegate(l);
        }
        t->d->addTargetedDelegate(t->layers[1], 7, false);
        t->d->addTargetedDelegate(t->layers.back(), 8, false);
    };
    std::vector<Operation> table = {
        {"CCTouchDispatcher::addTargetedDelegate (the list grows)",
         [dispatcherOf, handlers, touchBroken, touchNext] {
             auto k = std::make_shared<Kept>();
             auto t = dispatcherOf(*k, 4);
             CCLayer* x = k->keep(CCLayer::create());
             x->setTag(50);
             // Put into the list of layers but not yet registered, so that its count is part of
             // the state and the later removals include it.
             t->layers.push_back(x);
             // Priority 2 is the same as that of the second layer, so the new handler has to go in
             // among the others and not at the end.
             return Subject{[t, x] { t->d->addTargetedDelegate(x, 2, true); }, [t, handlers] { return handlers(t); },
                            [t, touchBroken] { return touchBroken(t); }, [t, touchNext] { touchNext(t); },
                            [t, k] { t->d->removeAllDelegates(); }};
         }},
        {"CCTouchDispatcher::setPriority (the list full)",
         [dispatcherOf, handlers, touchBroken, touchNext] {
             auto k = std::make_shared<Kept>();
             auto t = dispatcherOf(*k, 4);
             CCLayer* x = t->layers[2];
             // The third layer goes from priority 3 to 9 and so from third place to last. After a
             // failure it must still have both its old priority and its old place.
             return Subject{[t, x] { t->d->setPriority(9, x); }, [t, handlers] { return handlers(t); },
                            [t, touchBroken] { return touchBroken(t); }, [t, touchNext] { touchNext(t); },
                            [t, k] { t->d->removeAllDelegates(); }};
         }},
        {"CCParallaxNode::addChild (the children grow)",
         [] {
             auto k = std::make_shared<Kept>();
             CCParallaxNode* p = k->keep(CCParallaxNode::create());
             p->setTag(0);
             for (int i = 1; i <= 4; ++i) {
                 CCNode* c = CCNode::create();
                 c->setTag(i);
                 p->addChild(c, 0, CCPoint(0.5f, 0.5f), CCPoint((float)i, 0));
             }
             CCNode* x = k->keep(CCNode::create());
             x->setTag(50);
             // A position that the parallax offset replaces when x is added. It is in the state,
             // so a failed add has to leave x at 7,7; with ratio 1 and offset (3, 4) a successful
             // one moves it to 3,4.
             x->setPosition(CCPoint(7, 7));
             auto describe = [p, x] {
                 return tree(p) + " entries " + std::to_string(p->getParallaxArray()->num) + " x at " +
                        std::to_string((int)x->getPosition().x) + "," + std::to_string((int)x->getPosition().y);
             };
             return Subject{[p, x] { p->addChild(x, 1, CCPoint(1, 1), CCPoint(3, 4)); }, describe,
                            [p] {
                                const std::string why = childrenBroken(p);
                                if (!why.empty()) {
                                    return why;
                                }
                                // Each child needs its entry with ratio and offset. An entry
                                // without a child, or a child without an entry, is what a failure
                                // between the two steps would leave.
                                return p->getParallaxArray()->num == p->getChildrenCount()
                                           ? std::string()
                                           : std::string("an entry for each child and no other");
                            },
                            [p, x] {
                                if (x->getParent() == p) {
                                    p->removeChild(x, true);
                                }
                                p->addChild(x, 2, CCPoint(1, 1), CCPoint(0, 0));
                                // visit goes through the entries to place the children, so it uses
                                // the array of entries after it was changed once more.
                                p->visit();
                            },
                            [k] {}};
         }},
    };
    run(table);
}

} // namespace engine_allocation

namespace engine_allocation {

// Retain and release report a watched object's change to a list; a change
// the list has no memory for is never an exception (they run in
// destructors): it is noted as lost, once, for the reader to decide every
// watched object again.
TEST(WatchListAllocationTest, AChangeTheListCannotTakeIsNotedAsLost)
{
    CCObject* o = new CCObject();
    CCObjectWatch::watch(o, true);
    // The changes noted so far are taken out first, so that what other objects or the creation
    // above reported does not mix with what is checked below.
    std::vector<std::pair<CCObject*, uint64_t>> taken;
    CCObjectWatch::takeChanged(taken);
    // The list is now the empty vector given: its first entry allocates.
    std::vector<std::pair<CCObject*, uint64_t>>().swap(taken);
    CCObjectWatch::takeChanged(taken);

    // Nothing but the retain stands between arming and disarming, so the first allocation counted
    // is the one the list makes for its entry.
    counting_allocator::arm(1);
    o->retain();
    const counting_allocator::Tally t = counting_allocator::disarm();
    EXPECT_TRUE(t.failed);
    // The retain itself has taken effect although its report was lost: the count is 2, the
    // reference from new and this one.
    EXPECT_EQ(2u, o->retainCount());
    // The object must not be marked as queued, since it is not in the list. With the mark left on,
    // later changes could be taken as noted already and never be reported.
    EXPECT_FALSE(CCObjectWatch::isQueued(o));
    // The return value says that a change was lost, and the vector stays empty because it is not
    // known which one. The second call must answer false, as the first has taken the note away.
    EXPECT_TRUE(CCObjectWatch::takeChanged(taken)) << "the lost change is reported";
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(CCObjectWatch::takeChanged(taken)) << "once";

    // With memory back, changes are listed again.
    o->release();
    EXPECT_FALSE(CCObjectWatch::takeChanged(taken));
    // An ASSERT and not an EXPECT, because the next line reads the first entry and must not run on
    // an empty vector.
    ASSERT_EQ(1u, taken.size());
    EXPECT_EQ(o, taken[0].first);
    // Watching ends before the last release, so the object's destruction is not reported and no
    // pointer to it stays in the list for later tests.
    CCObjectWatch::watch(o, false);
    o->release();
}

} // namespace engine_allocation
