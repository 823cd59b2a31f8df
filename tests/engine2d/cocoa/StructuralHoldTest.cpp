#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCStructuralHold.h"
#include "TrackedObject.h"

using namespace engine2d;

namespace {

class StructuralHoldTest : public ::testing::Test
{
protected:
    void SetUp() override { CCPoolManager::purgePoolManager(); }
    void TearDown() override { CCPoolManager::purgePoolManager(); }
};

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
    const std::vector<Step> steps = {
        {"add", [](CCArray* a, CCObject* x, CCObject*) { a->addObject(x); }},
        {"add twice", [](CCArray* a, CCObject* x, CCObject*) { a->addObject(x); a->addObject(x); }},
        {"insert", [](CCArray* a, CCObject*, CCObject* y) { a->insertObject(y, 0); }},
        {"add from array",
         [](CCArray* a, CCObject* x, CCObject* y) {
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
    CCPoolManager::sharedPoolManager()->push();
    TrackedObject* x = new TrackedObject("x");
    TrackedObject* y = new TrackedObject("y");
    CCArray* array = new CCArray();
    array->addObject(x);                 // held before the array names its holds
    array->nameHolds();
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : steps) {
            step.run(array, x, y);
            EXPECT_EQ(occurrences(array, x), ccNamedHoldCount(x)) << step.what;
            EXPECT_EQ(occurrences(array, y), ccNamedHoldCount(y)) << step.what;
        }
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
    unsigned int n = 0;
    const CCNamedHold* holds = ccNamedHoldsOn(held, &n);
    ASSERT_EQ(1u, n);
    EXPECT_EQ(holder, holds[0].holder);
    EXPECT_EQ(2u, ccNamedHoldCount(held));
    holder->release();
    EXPECT_EQ(0u, ccNamedHoldCount(held));
    held->release();
}

} // namespace
