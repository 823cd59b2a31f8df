/*
 * Checks the order of contents and the reference counts of the retaining arrays, the plain C
 * arrays and the set. The fixture holds one reference to each of its named objects, so a count
 * above one shows what a container holds, and the deaths list shows which objects were destroyed
 * and in what order. Arrays are mostly built from letters by make() and read back as letters by
 * names(), so an edit can be written as one string turning into another. Broken preconditions are
 * tested last, in child processes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCSet.h"
#include "TrackedObject.h"

using namespace engine2d;

namespace {

// Five named objects owned by the fixture (one reference each).
class ArrayTest : public ::testing::Test
{
public:
    // Each object gets the address of the deaths list, so the list must outlive the objects.
    void SetUp() override
    {
        for (const char* n : {"A", "B", "C", "D", "E"}) {
            objs.push_back(new TrackedObject(n, &deaths));
        }
    }
    // Drops the fixture's own references first, then whatever the autorelease pool still holds.
    void TearDown() override
    {
        for (TrackedObject* o : objs) o->release();
        CCPoolManager::purgePoolManager();
    }
    CCObject* o(int i) { return objs[i]; }
    // The cast holds only for arrays filled with TrackedObject.
    static std::string names(CCArray* arr)
    {
        std::string s;
        CCObject* obj;
        CCARRAY_FOREACH(arr, obj) { s += static_cast<TrackedObject*>(obj)->name(); }
        return s;
    }
    // Takes only the letters A to E, as each is an index into objs: 'C' - 'A' is 2. A repeated
    // letter adds the object again with another reference. The caller owns the returned array and
    // must release it.
    CCArray* make(const std::string& letters)
    {
        CCArray* arr = new CCArray();
        for (char c : letters) arr->addObject(objs[c - 'A']);
        return arr;
    }

    std::vector<TrackedObject*> objs;
    std::vector<std::string> deaths;
};

TEST_F(ArrayTest, CapacityDoublesFromOne)
{
    ccArray* arr = ccArrayNew(0);
    // A requested capacity of 0 still gives room for one, so doubling has something to start from.
    EXPECT_EQ(1u, arr->max);
    std::vector<unsigned> caps;
    for (int i = 0; i < 5; ++i) {
        ccArrayAppendObjectWithResize(arr, o(i));
        caps.push_back(arr->max);
    }
    // Room doubles only when an object no longer fits: the third object takes 2 to 4, the fourth
    // fits, the fifth takes 4 to 8.
    EXPECT_EQ((std::vector<unsigned>{1, 2, 4, 4, 8}), caps);
    ccArrayShrink(arr);
    EXPECT_EQ(5u, arr->max);
    ccArrayFree(arr);
    // Freeing also clears the caller's pointer, and the count below shows that the array's
    // reference to A went with it.
    EXPECT_EQ(nullptr, arr);
    EXPECT_EQ(1u, o(0)->retainCount());

    ccCArray* carr = ccCArrayNew(2);
    int x = 0, y = 0;
    ccCArrayAppendValue(carr, &x);
    ccCArrayAppendValue(carr, &y);
    // Two values in room for two already give 4, so the C array grows one step earlier than the
    // ccArray above, which stays at 4 with four objects.
    EXPECT_EQ(4u, carr->max);
    EXPECT_EQ(2u, carr->num);
    ccCArrayFree(carr);
}

// Each case applies an operation to [A, B, C] (or a given start) and checks
// the contents and B's reference count afterwards.
struct EditCase {
    const char* what;
    const char* start;
    // The fixture is passed in because the table's captureless lambdas need its o() and make();
    // that is also why those members are public.
    std::function<void(CCArray*, ArrayTest*)> op;
    const char* expected;
    // Counts the fixture's reference plus one for each slot holding B. Where an operation is told
    // not to release, B leaves its slot but the count stays at 2.
    unsigned int bRefs;
};

TEST_F(ArrayTest, EditsGiveTheExpectedOrderAndReferences)
{
    // Fast removal moves the last object into the hole, so ABC without A becomes CB, while plain
    // removal shifts the rest down to BC. Exchanging with an object that is not in the array
    // changes nothing.
    std::vector<EditCase> cases = {
        {"fast remove at 0", "ABC", [](CCArray* a, ArrayTest*) { a->fastRemoveObjectAtIndex(0); }, "CB", 2},
        {"remove at 0", "ABC", [](CCArray* a, ArrayTest*) { a->removeObjectAtIndex(0); }, "BC", 2},
        {"remove B", "ABC", [](CCArray* a, ArrayTest* t) { a->removeObject(t->o(1)); }, "AC", 1},
        {"remove B without release", "ABC", [](CCArray* a, ArrayTest* t) { a->removeObject(t->o(1), false); }, "AC", 2},
        {"replace 1 by D", "ABC", [](CCArray* a, ArrayTest* t) { a->replaceObjectAtIndex(1, t->o(3)); }, "ADC", 1},
        {"replace 1 by D keeping B", "ABC", [](CCArray* a, ArrayTest* t) { a->replaceObjectAtIndex(1, t->o(3), false); }, "ADC", 2},
        {"insert D at 1", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(t->o(3), 1); }, "ADBC", 2},
        {"insert D at end", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(t->o(3), 3); }, "ABCD", 2},
        {"exchange A and C", "ABC", [](CCArray* a, ArrayTest* t) { a->exchangeObject(t->o(0), t->o(2)); }, "CBA", 2},
        {"exchange with absent", "ABC", [](CCArray* a, ArrayTest* t) { a->exchangeObject(t->o(0), t->o(4)); }, "ABC", 2},
        {"exchange indexes", "ABC", [](CCArray* a, ArrayTest*) { a->exchangeObjectAtIndex(0, 1); }, "BAC", 2},
        {"reverse odd", "ABCDE", [](CCArray* a, ArrayTest*) { a->reverseObjects(); }, "EDCBA", 2},
        {"reverse even", "ABCD", [](CCArray* a, ArrayTest*) { a->reverseObjects(); }, "DCBA", 2},
        {"remove last", "ABC", [](CCArray* a, ArrayTest*) { a->removeLastObject(); }, "AB", 2},
        {"remove in array", "ABCB", [](CCArray* a, ArrayTest* t) {
             // Only the first B goes, and the absent D is passed over. B starts with three
             // references (fixture and two slots) and ends with two; minus is released here so
             // that its own reference does not count.
             CCArray* minus = t->make("BD");
             a->removeObjectsInArray(minus);
             minus->release();
         }, "ACB", 2},
        {"add from array", "A", [](CCArray* a, ArrayTest* t) {
             // Releasing plus before the check leaves B with the fixture's reference and the one
             // taken by the array.
             CCArray* plus = t->make("BC");
             a->addObjectsFromArray(plus);
             plus->release();
         }, "ABC", 2},
        {"remove all", "ABC", [](CCArray* a, ArrayTest*) { a->removeAllObjects(); }, "", 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCArray* arr = make(c.start);
        c.op(arr, this);
        EXPECT_EQ(std::string(c.expected), names(arr));
        // Read while arr is still alive, so its references are part of the expected count.
        EXPECT_EQ(c.bRefs, o(1)->retainCount());
        arr->release();
        // Restore B to the fixture's single reference where a case kept one.
        while (o(1)->retainCount() > 1) o(1)->release();
    }
    EXPECT_TRUE(deaths.empty());
}

TEST_F(ArrayTest, SearchesAnswerTheInvalidIndexWhenAbsent)
{
    CCArray* arr = make("ABC");
    EXPECT_EQ(1u, arr->indexOfObject(o(1)));
    // The largest 32-bit unsigned value stands for "not found", so a result must be compared with
    // it before being used as an index.
    EXPECT_EQ(4294967295u, arr->indexOfObject(o(4)));
    EXPECT_TRUE(arr->containsObject(o(2)));
    EXPECT_FALSE(arr->containsObject(o(4)));
    EXPECT_EQ(o(2), arr->lastObject());
    arr->release();
    CCArray* empty = new CCArray();
    EXPECT_EQ(nullptr, empty->lastObject());
    EXPECT_EQ(nullptr, empty->randomObject());
    empty->release();
}

TEST_F(ArrayTest, VariadicCreateStopsAtTheFirstNull)
{
    // NULL ends the argument list, so C is not read. Without a NULL the call would run past its
    // arguments.
    CCArray* arr = CCArray::create(o(0), o(1), NULL, o(2));
    EXPECT_EQ("AB", names(arr));
    EXPECT_EQ(nullptr, CCArray::create((CCObject*)NULL));
    // The array came autoreleased; popping the pool destroys it and gives back its reference to A.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(1u, o(0)->retainCount());
}

TEST_F(ArrayTest, DestroyingAnArrayReleasesLastFirst)
{
    CCArray* arr = new CCArray();
    for (const char* n : {"x", "y", "z"}) {
        TrackedObject* t = new TrackedObject(n, &deaths);
        arr->addObject(t);
        // Leaves the array as the only owner, so releasing the array destroys the objects and
        // deaths records the order.
        t->release();
    }
    arr->release();
    EXPECT_EQ((std::vector<std::string>{"z", "y", "x"}), deaths);
}

TEST_F(ArrayTest, CopyIsDeepAndSized)
{
    CCArray* arr = make("ABC");
    CCArray* copy = (CCArray*)arr->copy();
    EXPECT_EQ(1u, copy->retainCount());
    EXPECT_EQ(3u, copy->capacity());
    EXPECT_EQ("A'B'C'", names(copy));
    EXPECT_NE(o(0), copy->objectAtIndex(0));
    // The array is the only owner of each duplicate, so releasing the copy destroys all three
    // while the originals live on.
    EXPECT_EQ(1u, copy->objectAtIndex(0)->retainCount());
    copy->release();
    EXPECT_EQ((std::vector<std::string>{"C'", "B'", "A'"}), deaths);
    arr->release();
}

TEST_F(ArrayTest, EqualityNeedsTheSameCount)
{
    // A is a prefix of AB, so comparing only the elements both arrays have would wrongly call them
    // equal.
    CCArray* a = make("A");
    CCArray* ab = make("AB");
    CCArray* ab2 = make("AB");
    CCArray* ac = make("AC");
    EXPECT_FALSE(a->isEqualToArray(ab)); // longer other array
    EXPECT_FALSE(ab->isEqualToArray(a)); // shorter other array, no over-read
    EXPECT_TRUE(ab->isEqualToArray(ab2));
    EXPECT_FALSE(ab->isEqualToArray(ac));
    EXPECT_FALSE(ab->isEqualToArray(nullptr));
    for (CCArray* x : {a, ab, ab2, ac}) x->release();
}

TEST_F(ArrayTest, RandomIndexFollowsTheScaledDraw)
{
    // The index is count times draw with the fraction cut off: 5 * 0.19 = 0.95 gives 0, 5 * 0.2
    // gives 1 and 5 * 0.999 = 4.995 gives 4. A draw of 1.0 would give 5, one past the end.
    struct { unsigned count; float r; unsigned index; } cases[] = {
        {5, 0.0f, 0}, {5, 0.19f, 0}, {5, 0.2f, 1}, {5, 0.999f, 4},
        {5, 1.0f, 0}, // a draw rounded up to 1.0 counts as 0
        {1, 0.5f, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.index, CCArray::randomIndexFor(c.count, c.r)) << c.count << " " << c.r;
    }
    // The largest rand() value rounds to 1.0 in single precision.
    EXPECT_EQ(1.0f, (float)2147483647 * (1.0f / 2147483648.0f));
    CCArray* arr = make("ABC");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(arr->containsObject(arr->randomObject()));
    arr->release();
}

TEST_F(ArrayTest, ForeachStopsAtTheFirstNull)
{
    // Room is reserved up front because the appends below are not the resizing kind.
    ccArray* arr = ccArrayNew(4);
    ccArrayAppendObject(arr, o(0));
    ccArrayAppendObject(arr, o(1));
    CCObject* saved = arr->arr[1];
    // Makes a hole by hand between A and C; the loop must end there and not reach C.
    arr->arr[1] = NULL;
    ccArrayAppendObject(arr, o(2));
    int seen = 0;
    CCObject* obj;
    CCARRAYDATA_FOREACH(arr, obj) { ++seen; }
    EXPECT_EQ(1, seen);
    // Put back before the free, or the array's reference to B would be lost.
    arr->arr[1] = saved;
    ccArrayFree(arr);
}

TEST_F(ArrayTest, CArrayKeepsOrderAndDoesNotRetain)
{
    ccCArray* arr = ccCArrayNew(1);
    // The integers are never read; only their addresses are stored and compared.
    int v[4];
    ccCArrayAppendValue(arr, &v[0]);
    ccCArrayAppendValue(arr, &v[2]);
    // Inserting at 1 pushes v[2] up a slot, and inserting at 3, equal to num, acts as an append.
    // The array starts with room for one, so it also has to grow on the way.
    ccCArrayInsertValueAtIndex(arr, &v[1], 1);
    ccCArrayInsertValueAtIndex(arr, &v[3], 3);
    ASSERT_EQ(4u, arr->num);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(&v[i], arr->arr[i]);
    ccCArrayRemoveValue(arr, &v[1]);
    EXPECT_EQ(&v[2], arr->arr[1]);
    EXPECT_FALSE(ccCArrayContainsValue(arr, &v[1]));
    ccCArrayRemoveValueAtIndex(arr, 0);
    EXPECT_EQ(&v[2], arr->arr[0]);
    EXPECT_EQ(2u, arr->num);
    ccCArrayFree(arr);
}

TEST_F(ArrayTest, SetKeepsOneReferencePerMember)
{
    CCSet* set = new CCSet();
    set->addObject(o(0));
    set->addObject(o(0));
    set->addObject(nullptr);
    EXPECT_EQ(1, set->count());
    // One reference from the fixture and one from the set; the second add of the same object took
    // none.
    EXPECT_EQ(2u, o(0)->retainCount());
    set->removeObject(o(1)); // not a member
    EXPECT_EQ(1u, o(1)->retainCount());
    set->addObject(o(1));
    CCSet* copy = set->copy();
    // Fixture, set and copy each hold one. The set's copy shares its members, unlike the array's
    // copy, which duplicates them.
    EXPECT_EQ(3u, o(0)->retainCount());
    EXPECT_TRUE(copy->containsObject(o(1)));
    // Iteration runs in address order.
    CCObject* prev = nullptr;
    for (CCSetIterator it = copy->begin(); it != copy->end(); ++it) {
        EXPECT_LT(prev, *it);
        prev = *it;
    }
    copy->release();
    set->removeObject(o(0));
    EXPECT_EQ(1u, o(0)->retainCount());
    set->release();
    EXPECT_EQ(1u, o(1)->retainCount());
}

using ArrayDeathTest = ArrayTest;

TEST_F(ArrayDeathTest, BadIndexesStop)
{
    // In this style the child process runs the test binary again up to the death statement, so
    // what the statement builds or breaks does not reach this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        CCArray* arr = make("AB");
        arr->insertObject(o(2), 3);
    }, "index <= arr->num");
    // Index 2 equals the count: too far for reading, though an insert there would be accepted. The
    // insert above fails only at 3.
    EXPECT_DEATH({
        CCArray* arr = make("AB");
        arr->objectAtIndex(2);
    }, "index < data->num");
    EXPECT_DEATH({
        CCArray* arr = new CCArray();
        arr->removeLastObject();
    }, "data->num");
    EXPECT_DEATH({
        ccCArray* arr = ccCArrayNew(8);
        int v;
        ccCArrayInsertValueAtIndex(arr, &v, 3); // past num: would leave a hole
    }, "index <= arr->num");
    // The pattern says __null because that is what NULL expands to in the asserted text with GCC
    // and Clang.
    EXPECT_DEATH({
        CCArray* arr = new CCArray();
        arr->addObject(nullptr);
    }, "object != __null");
}

} // namespace
