/*
 * Tests the bookkeeping that records which object holds which, and the address-keyed table, by
 * comparing them with independent counts. The array test walks one CCArray through its changing
 * calls and recounts its contents after each. The other hold tests call ccTakeHold and ccDropHold
 * directly and read the result back from both ends, holders of an object and objects held. The two
 * randomized tests run the same operations on a plain standard-library model, with fixed seeds so
 * that a failing step comes up again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCPointerTable.h"
#include "CCStructuralHold.h"
#include "TrackedObject.h"

using namespace engine2d;

namespace {

class StructuralHoldTest : public ::testing::Test
{
protected:
    // Purged before and after, so that autoreleased objects of one test do not reach the next.
    void SetUp() override { CCPoolManager::purgePoolManager(); }
    void TearDown() override { CCPoolManager::purgePoolManager(); }
};

// Counts by identity, so an object added twice counts as two references.
unsigned int occurrences(CCArray* array, CCObject* o)
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < array->count(); ++i) {
        n += array->objectAtIndex(i) == o ? 1 : 0;
    }
    return n;
}

// An array that names its holds names exactly one hold per reference it
// keeps, whichever way it changes.
TEST_F(StructuralHoldTest, AnArrayNamesOneHoldPerReferenceThroughEveryChange)
{
    struct Step
    {
        const char* what;
        std::function<void(CCArray*, CCObject*, CCObject*)> run;
    };
    // Order matters, since each step works on what the previous ones left. In the first round the
    // array starts as one x; after "add from array" it has 1 + 1 + 2 + 1 = 5 of x and 2 of y, and
    // the named holds must be 5 and 2. The count() guards keep index-based steps off an array too
    // short for them.
    const std::vector<Step> steps = {
        {"add", [](CCArray* a, CCObject* x, CCObject*) { a->addObject(x); }},
        {"add twice", [](CCArray* a, CCObject* x, CCObject*) { a->addObject(x); a->addObject(x); }},
        {"insert", [](CCArray* a, CCObject*, CCObject* y) { a->insertObject(y, 0); }},
        {"add from array",
         [](CCArray* a, CCObject* x, CCObject* y) {
             // This temporary array never calls nameHolds, so its own references to x and y must
             // not show up in the named counts.
             CCArray* other = CCArray::create(x, y, NULL);
             a->addObjectsFromArray(other);
         }},
        {"remove one", [](CCArray* a, CCObject* x, CCObject*) { a->removeObject(x); }},
        {"remove last", [](CCArray* a, CCObject*, CCObject*) { if (a->count()) a->removeLastObject(); }},
        {"remove at 0", [](CCArray* a, CCObject*, CCObject*) { if (a->count()) a->removeObjectAtIndex(0); }},
        {"fast remove", [](CCArray* a, CCObject*, CCObject* y) { a->fastRemoveObject(y); }},
        {"replace at 0", [](CCArray* a, CCObject* x, CCObject*) { if (a->count()) a->replaceObjectAtIndex(0, x); }},
        {"remove in array",
         [](CCArray* a, CCObject* x, CCObject*) { a->removeObjectsInArray(CCArray::create(x, NULL)); }},
        {"exchange", [](CCArray* a, CCObject*, CCObject*) { if (a->count() > 1) a->exchangeObjectAtIndex(0, 1); }},
        {"remove all", [](CCArray* a, CCObject*, CCObject*) { a->removeAllObjects(); }},
    };
    // Collects the temporary arrays the steps create; popped before the test gives up its own
    // references to x and y.
    CCPoolManager::sharedPoolManager()->push();
    TrackedObject* x = new TrackedObject("x");
    TrackedObject* y = new TrackedObject("y");
    CCArray* array = new CCArray();
    array->addObject(x);                 // held before the array names its holds
    // The x added earlier must be named here too: the first step already expects two holds on x.
    array->nameHolds();
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : steps) {
            step.run(array, x, y);
            EXPECT_EQ(occurrences(array, x), ccNamedHoldCount(x)) << step.what;
            EXPECT_EQ(occurrences(array, y), ccNamedHoldCount(y)) << step.what;
        }
        // "remove all" has just emptied the array, so later rounds start from y instead of x, and
        // the release below still finds a reference to drop.
        array->addObject(y);
    }
    array->release();
    EXPECT_EQ(0u, ccNamedHoldCount(x)) << "the array's holds go with it";
    EXPECT_EQ(0u, ccNamedHoldCount(y));
    CCPoolManager::sharedPoolManager()->pop();
    x->release();
    y->release();
}

// A holder that dies without dropping its holds takes them along.
TEST_F(StructuralHoldTest, AHolderThatDiesTakesItsHoldsAlong)
{
    TrackedObject* holder = new TrackedObject("holder");
    TrackedObject* held = new TrackedObject("held");
    ccTakeHold(holder, held);
    ccTakeHold(holder, held);
    std::vector<std::pair<CCObject*, unsigned int>> holders;
    // The callback has no captures, so the result vector travels through the context pointer. Two
    // holds by one holder must arrive as one call with n = 2.
    ccForEachNamedHolder(
        held,
        [](void* ctx, CCObject* h, unsigned int n) {
            static_cast<std::vector<std::pair<CCObject*, unsigned int>>*>(ctx)->emplace_back(h, n);
        },
        &holders);
    ASSERT_EQ(1u, holders.size());
    EXPECT_EQ(holder, holders[0].first);
    EXPECT_EQ(2u, holders[0].second);
    EXPECT_EQ(2u, ccNamedHoldCount(held));
    holder->release();
    EXPECT_EQ(0u, ccNamedHoldCount(held));
    held->release();
}

// The address table against a map, through growth, and erasures that leave
// entries behind them to move back (keys drawn from a small range collide).
TEST(PointerTableTest, MatchesAMapThroughInsertsAndErasures)
{
    std::mt19937 random(7);
    CCPointerTable<int> table;
    std::unordered_map<const void*, int> model;
    // Only the addresses serve as keys; the bytes are never read. Offsets stay below 3000, inside
    // the array.
    static char base[4096];
    for (int step = 0; step < 200000; ++step) {
        const void* key = base + random() % 3000;
        const int op = random() % 3;
        if (op < 2) {
            const std::pair<int*, bool> r = table.insert(key);
            // Checked before the model is updated, while it still tells whether the key is new.
            // The returned slot is then overwritten for new and existing keys alike.
            ASSERT_EQ(model.count(key) == 0, r.second);
            *r.first = step;
            model[key] = step;
        } else {
            ASSERT_EQ(model.erase(key) == 1, table.erase(key));
        }
        // Compares in both directions: find() must reach each model entry, and forEach must visit
        // as many entries as the model has, so a lost, stray or doubled entry shows up.
        if (step % 997 == 0) {
            ASSERT_EQ(model.size(), table.size());
            for (const auto& entry : model) {
                const int* v = table.find(entry.first);
                ASSERT_TRUE(v != nullptr);
                ASSERT_EQ(entry.second, *v);
            }
            size_t seen = 0;
            table.forEach([&](const void* k, int& v) {
                ++seen;
                EXPECT_EQ(model.at(k), v);
            });
            ASSERT_EQ(model.size(), seen);
        }
    }
    // A null key is never stored: it is not found, and inserting it reports nothing new.
    EXPECT_EQ(nullptr, table.find(nullptr));
    EXPECT_FALSE(table.insert(nullptr).second);
}

// Holds taken and dropped at random among many objects, and holders and
// held objects dying with holds outstanding: the holds of each object are
// what a model of them says.
TEST_F(StructuralHoldTest, HoldsMatchAModelThroughRandomChangesAndDeaths)
{
    std::mt19937 random(11);
    std::vector<TrackedObject*> objects;
    for (int i = 0; i < 60; ++i) {
        objects.push_back(new TrackedObject("o"));
    }
    std::map<std::pair<CCObject*, CCObject*>, unsigned int> model;   // (holder, held) -> references
    auto expectMatches = [&]() {
        for (TrackedObject* held : objects) {
            std::map<CCObject*, unsigned int> expected;
            unsigned int total = 0;
            for (const auto& entry : model) {
                if (entry.first.second == held) {
                    expected[entry.first.first] = entry.second;
                    total += entry.second;
                }
            }
            // Counts are summed per holder, so the comparison does not depend on the order holders
            // are reported in.
            std::map<CCObject*, unsigned int> actual;
            ccForEachNamedHolder(
                held,
                [](void* ctx, CCObject* holder, unsigned int n) {
                    (*static_cast<std::map<CCObject*, unsigned int>*>(ctx))[holder] += n;
                },
                &actual);
            ASSERT_EQ(expected, actual);
            ASSERT_EQ(total, ccNamedHoldCount(held));
        }
        for (TrackedObject* holder : objects) {
            // A held object is expected once per holder, however many references there are. A
            // multiset makes a repeated report fail, which a set would hide.
            std::multiset<CCObject*> expected;
            for (const auto& entry : model) {
                if (entry.first.first == holder) {
                    expected.insert(entry.first.second);
                }
            }
            std::multiset<CCObject*> actual;
            ccForEachNamedHeld(
                holder, [](void* ctx, CCObject* held) { static_cast<std::multiset<CCObject*>*>(ctx)->insert(held); },
                &actual);
            ASSERT_EQ(expected, actual);
        }
    };
    for (int step = 0; step < 6000; ++step) {
        TrackedObject* a = objects[random() % objects.size()];
        // A third of the holds are on one object: its list of holders grows long.
        TrackedObject* b = random() % 3 == 0 ? objects[0] : objects[random() % objects.size()];
        // Half the steps take a hold, four in ten drop one and one in ten kills an object. a and b
        // may be the same object.
        const int op = random() % 10;
        if (op < 5) {
            ccTakeHold(a, b);
            ++model[{a, b}];
        } else if (op < 9) {
            ccDropHold(a, b);
            // Many drops name a pair without a hold and must change nothing. Entries reaching zero
            // are erased, because the expected maps must not list holders with no references.
            auto it = model.find({a, b});
            if (it != model.end() && --it->second == 0) {
                model.erase(it);
            }
        } else {
            // One dies with its holds, as holder and as held, and another
            // takes its place.
            for (auto it = model.begin(); it != model.end();) {
                it = it->first.first == a || it->first.second == a ? model.erase(it) : std::next(it);
            }
            // The model's entries for a are gone by now, so a later object at the same address
            // starts clean. The replacement is created while a is still alive, so the two
            // addresses differ, and it takes a's slot: if that is slot 0, it becomes the heavily
            // held object.
            std::replace(objects.begin(), objects.end(), a, new TrackedObject("o"));
            a->release();
        }
        if (step % 200 == 0) {
            expectMatches();
        }
    }
    expectMatches();
    for (TrackedObject* o : objects) {
        o->release();
    }
}

} // namespace
