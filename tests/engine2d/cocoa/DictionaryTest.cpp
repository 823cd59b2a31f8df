/*
 * Checks a dictionary that keeps its entries in insertion order under either string or integer
 * keys. Most tests change the fixture's dictionary and read its key order back through keysOf(),
 * or through arrayText() on the key arrays it hands out. Tracked objects show through their counts
 * and the deaths list when the dictionary takes and gives up references. The first key set fixes
 * the kind of key, and the last test checks that mixing kinds, like other broken preconditions,
 * stops the program.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCDictionary.h"
#include "CCInteger.h"
#include "CCString.h"
#include "LogCapture.h"
#include "TrackedObject.h"

using namespace engine2d;

namespace {

class DictionaryTest : public ::testing::Test
{
protected:
    // Purging first keeps objects autoreleased by earlier tests out of this one.
    void SetUp() override
    {
        CCPoolManager::purgePoolManager();
        dict = new CCDictionary();
    }
    // One test releases the dictionary itself and sets dict to null, which the macro skips.
    void TearDown() override
    {
        CC_SAFE_RELEASE(dict);
        CCPoolManager::purgePoolManager();
    }

    // The keys in iteration order, as text.
    std::vector<std::string> keysOf(CCDictionary* d)
    {
        std::vector<std::string> out;
        CCDictElement* el = NULL;
        CCDICT_FOREACH(d, el) {
            // String keys may not be empty, as setObject() refuses them, so an empty text marks an
            // element with an integer key.
            out.push_back(el->getStrKey()[0] ? std::string(el->getStrKey())
                                             : std::to_string(el->getIntKey()));
        }
        return out;
    }
    // Turns string and integer objects into text and leaves out other kinds, so an unexpected
    // object shows up as a shorter list.
    std::vector<std::string> arrayText(CCArray* a)
    {
        std::vector<std::string> out;
        CCObject* o = NULL;
        CCARRAY_FOREACH(a, o) {
            if (CCString* s = dynamic_cast<CCString*>(o)) {
                out.push_back(s->getCString());
            } else if (CCInteger* n = dynamic_cast<CCInteger*>(o)) {
                out.push_back(std::to_string(n->getValue()));
            }
        }
        return out;
    }

    CCDictionary* dict = nullptr;
    std::vector<std::string> deaths;
};

typedef std::vector<std::string> Names;

TEST_F(DictionaryTest, NewDictionaryAnswersNullForAnyKey)
{
    EXPECT_EQ(0u, dict->count());
    // Before the first entry the dictionary has no key kind, so lookups by text and by number are
    // both accepted. Once a kind is set, the wrong one stops the program.
    EXPECT_EQ(nullptr, dict->objectForKey("anything"));
    EXPECT_EQ(nullptr, dict->objectForKey(3));
    // An empty dictionary gives a null pointer and not an empty array, so callers must check
    // before using the result.
    EXPECT_EQ(nullptr, dict->allKeys());
    EXPECT_EQ(nullptr, dict->allKeysForObject(dict));
    dict->removeObjectForKey("anything"); // nothing to remove, no kind yet
    dict->removeObjectForKey(3);
}

TEST_F(DictionaryTest, SetObjectRetainsAndReplacingReleasesTheOldOnce)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    TrackedObject* b = new TrackedObject("b", &deaths);

    dict->setObject(a, "k");
    // One reference from the test and one from the dictionary.
    EXPECT_EQ(2u, a->retainCount());
    dict->setObject(a, "k"); // same object: nothing changes
    EXPECT_EQ(2u, a->retainCount());
    EXPECT_EQ(1u, dict->count());

    dict->setObject(b, "k");
    EXPECT_EQ(1u, a->retainCount());
    EXPECT_EQ(2u, b->retainCount());
    EXPECT_EQ(b, dict->objectForKey("k"));
    EXPECT_EQ(1u, dict->count());

    // The dictionary gave up a when b replaced it, so this release destroys a, while b lives until
    // its key is removed.
    a->release();
    b->release();
    EXPECT_EQ(Names{"a"}, deaths);
    dict->removeObjectForKey("k");
    EXPECT_EQ((Names{"a", "b"}), deaths);
}

TEST_F(DictionaryTest, ReplacingAnObjectOnlyTheDictionaryHoldsDestroysIt)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    dict->setObject(a, 1);
    a->release();
    TrackedObject* b = new TrackedObject("b", &deaths);
    // The dictionary held the last reference to a, so replacing the entry destroys it at once.
    dict->setObject(b, 1);
    b->release();
    EXPECT_EQ(Names{"a"}, deaths);
    EXPECT_EQ("b", static_cast<TrackedObject*>(dict->objectForKey(1))->name());
}

TEST_F(DictionaryTest, IterationFollowsInsertionOrderThroughRemovalsAndReplacement)
{
    // '+' and 'r' set a new object, 's' sets the shared object again and '-' removes the key. The
    // expected keys are those after the step, as the steps build on one another.
    struct Step { char op; const char* key; Names expected; };
    const Step steps[] = {
        {'+', "b", {"b"}},
        {'+', "a", {"b", "a"}},
        {'+', "c", {"b", "a", "c"}},
        {'-', "a", {"b", "c"}},
        {'+', "a", {"b", "c", "a"}},      // re-added: goes to the end
        {'r', "b", {"c", "a", "b"}},      // replaced with another object: to the end
        {'s', "c", {"c", "a", "b"}},      // set again with the same object: stays
        {'-', "zz", {"c", "a", "b"}},     // absent key: nothing
    };
    // Kept across the steps so that the 's' step hands in the very pointer already stored under
    // "c".
    CCObject* same = new CCObject();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, s.op) + s.key);
        if (s.op == '+' || s.op == 'r') {
            CCObject* o = new CCObject();
            dict->setObject(o, s.key);
            o->release();
            // Swaps the new object under "c" for the shared one. That moves "c" to the end, where
            // it already is, so the expected order is unaffected.
            if (std::string(s.key) == "c") {
                dict->setObject(same, "c");
            }
        } else if (s.op == 's') {
            dict->setObject(same, s.key);
        } else {
            dict->removeObjectForKey(s.key);
        }
        EXPECT_EQ(s.expected, keysOf(dict));
        EXPECT_EQ(s.expected, arrayText(dict->allKeys()));
    }
    same->release();
}

TEST_F(DictionaryTest, IntegerKeysKeepOrderAndComeBackAsIntegers)
{
    // Zero and a negative number are included to show that they are ordinary keys, not markers for
    // a missing one.
    const int keys[] = {5, -1, 0, 42};
    for (int k : keys) {
        dict->setObject(CCString::create(std::to_string(k * 10)), k);
    }
    CCArray* all = dict->allKeys();
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(4u, all->count());
    // The key array holds integer objects here, not text, so callers have to know the dictionary's
    // kind before casting.
    ASSERT_NE(nullptr, dynamic_cast<CCInteger*>(all->objectAtIndex(0)));
    EXPECT_EQ((Names{"5", "-1", "0", "42"}), arrayText(all));
    EXPECT_EQ(-10, dict->valueForKey(-1)->intValue());
    EXPECT_EQ(nullptr, dict->objectForKey(7));
}

TEST_F(DictionaryTest, AllKeysForObjectComparesPointers)
{
    CCString* x = CCString::create("x");
    CCString* alsoX = CCString::create("x"); // equal text, another object
    dict->setObject(x, "one");
    dict->setObject(alsoX, "two");
    dict->setObject(x, "three");
    EXPECT_EQ((Names{"one", "three"}), arrayText(dict->allKeysForObject(x)));
    // No entry holds this object. With entries present the answer is an empty array, not the null
    // pointer an empty dictionary gives.
    CCArray* none = dict->allKeysForObject(dict);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0u, none->count());
}

TEST_F(DictionaryTest, LongKeysAreStoredAsTheirLast256Characters)
{
    std::string key300;
    for (int i = 0; i < 300; ++i) {
        key300 += char('a' + i % 26);
    }
    // Characters 44 to 299 of the key, the part that is stored.
    const std::string tail = key300.substr(300 - 256);
    CCObject* o = new CCObject();
    dict->setObject(o, key300);
    // Lookup does not shorten its key, so the full 300 characters find nothing even though they
    // were used to set the entry.
    EXPECT_EQ(nullptr, dict->objectForKey(key300));
    EXPECT_EQ(o, dict->objectForKey(tail));
    EXPECT_EQ(Names{tail}, keysOf(dict));

    // Setting the long key again replaces its entry rather than adding a
    // second entry under the same stored key.
    CCObject* p = new CCObject();
    dict->setObject(p, key300);
    EXPECT_EQ(1u, dict->count());
    EXPECT_EQ(p, dict->objectForKey(tail));
    // Only the test's own reference to o is left, so the old entry was really replaced and
    // released.
    EXPECT_EQ(1u, o->retainCount());

    // A key of exactly 256 characters is kept whole and can be found under its full text.
    std::string exactly256(256, 'k');
    dict->setObject(o, exactly256);
    EXPECT_EQ(o, dict->objectForKey(exactly256));
    o->release();
    p->release();
}

TEST_F(DictionaryTest, ValueForKeyGivesTextOrAnEmptyString)
{
    dict->setObject(CCString::create("12"), "num");
    dict->setObject(CCInteger::create(5), "boxed");
    dict->setObject(CCDictionary::create(), "nested");

    struct Case { const char* key; const char* text; bool logged; };
    // A message is expected only where an object exists but is not a string; a missing key gives
    // the empty text silently.
    const Case cases[] = {
        {"num", "12", false},
        {"missing", "", false},
        {"boxed", "", true},   // not a string: never read as one
        {"nested", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A capture for each row ties the message to the key just asked for.
        LogCapture log;
        const CCString* v = dict->valueForKey(c.key);
        ASSERT_NE(nullptr, v);
        EXPECT_STREQ(c.text, v->getCString());
        EXPECT_EQ(c.logged, log.contains("not a string"));
    }
    const CCString* missing = dict->valueForKey("missing");
    EXPECT_EQ(0, missing->intValue());
    EXPECT_FALSE(missing->boolValue());
}

TEST_F(DictionaryTest, RemoveObjectsForKeysTakesTheStringsOfTheArray)
{
    for (const char* k : {"a", "b", "c", "d"}) {
        dict->setObject(new TrackedObject(k, &deaths), k);
        // Gives up the creation reference through the lookup, leaving the dictionary as the only
        // owner, so a removal shows up in deaths.
        static_cast<CCObject*>(dict->objectForKey(k))->release();
    }
    // The integer object and the unknown key "nope" are passed over without stopping the removal
    // of "a" after them.
    CCArray* keys = CCArray::create(CCString::create("c"), CCInteger::create(1),
                                    CCString::create("a"), CCString::create("nope"), NULL);
    dict->removeObjectsForKeys(keys);
    // Objects die in the order of the key array, c before a, not in the order they were inserted.
    EXPECT_EQ((Names{"c", "a"}), deaths);
    EXPECT_EQ((Names{"b", "d"}), keysOf(dict));
}

TEST_F(DictionaryTest, RemoveAllReleasesInInsertionOrder)
{
    // The keys are deliberately out of alphabetical order, so sorted release would be told apart
    // from insertion order.
    for (const char* k : {"z", "m", "a"}) {
        TrackedObject* o = new TrackedObject(k, &deaths);
        dict->setObject(o, k);
        o->release();
    }
    dict->removeAllObjects();
    EXPECT_EQ((Names{"z", "m", "a"}), deaths);
    EXPECT_EQ(0u, dict->count());
    EXPECT_EQ(nullptr, dict->m_pElements);

    TrackedObject* o = new TrackedObject("late", &deaths);
    dict->setObject(o, "late"); // still a string dictionary
    o->release();
    dict->release();
    // The release above destroyed the dictionary and with it "late"; clearing the pointer keeps
    // TearDown from releasing it again.
    dict = nullptr;
    EXPECT_EQ("late", deaths.back());
}

TEST_F(DictionaryTest, ForeachMayRemoveTheCurrentElementAndBreak)
{
    for (int k = 0; k < 6; ++k) {
        dict->setObject(CCInteger::create(k), k);
    }
    CCDictElement* el = NULL;
    CCDICT_FOREACH(dict, el) {
        if (el->getIntKey() % 2 == 0) {
            // Removes the element the loop is standing on, so the loop must not need that element
            // to find the next one. Keys 0, 2 and 4 go.
            dict->removeObjectForKey(el->getIntKey());
        }
    }
    EXPECT_EQ((Names{"1", "3", "5"}), keysOf(dict));

    int visited = 0;
    CCDICT_FOREACH(dict, el) {
        ++visited;
        if (el->getIntKey() == 3) {
            break;
        }
    }
    // Of the remaining 1, 3 and 5, the break at 3 comes on the second visit.
    EXPECT_EQ(2, visited);

    CCDictionary* nothing = NULL;
    CCDICT_FOREACH(nothing, el) {
        ADD_FAILURE() << "a NULL dictionary has no elements";
    }
}

TEST_F(DictionaryTest, CopyIsDeepAndKeepsOrder)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    TrackedObject* b = new TrackedObject("b", &deaths);
    // Inserted before "first", so the copy must follow insertion order and not the order of the
    // key text.
    dict->setObject(b, "second");
    dict->setObject(a, "first");
    a->release();
    b->release();

    CCDictionary* copy = CCDictionary::createWithDictionary(dict);
    EXPECT_EQ(1u, copy->retainCount());
    EXPECT_EQ((Names{"second", "first"}), keysOf(copy));
    TrackedObject* ca = static_cast<TrackedObject*>(copy->objectForKey("first"));
    ASSERT_NE(nullptr, ca);
    EXPECT_NE(a, ca);
    EXPECT_EQ("a'", ca->name());
    EXPECT_EQ(1u, ca->retainCount()); // the creation reference was handed over

    // Destroys only the duplicate; the source dictionary still holds the original.
    copy->removeObjectForKey("first");
    EXPECT_EQ(Names{"a'"}, deaths);
    EXPECT_EQ(a, dict->objectForKey("first"));

    CCDictionary ints;
    ints.setObject(CCInteger::create(9), 3);
    // copy() hands its reference to the caller, hence the release below, whereas the copy from
    // createWithDictionary() is not released by this test.
    CCDictionary* intCopy = static_cast<CCDictionary*>(ints.copy());
    EXPECT_EQ(9, static_cast<CCInteger*>(intCopy->objectForKey(3))->getValue());
    EXPECT_NE(ints.objectForKey(3), intCopy->objectForKey(3));
    intCopy->release();
}

using DictionaryDeathTest = DictionaryTest;

TEST_F(DictionaryDeathTest, BrokenPreconditionsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCObject* o = CCString::create("o");
    // The call is stored and run only inside EXPECT_DEATH. Its changes stay in the child process,
    // so dict has no entries or key kind here when the next row starts.
    struct Case { const char* what; std::function<void()> call; const char* pattern; };
    // Patterns are regular expressions matched against the error output, so the parentheses of
    // length() are escaped. The two mixed-kind rows set a key first to fix the kind and then use
    // the other one.
    const Case cases[] = {
        {"empty key", [&] { dict->setObject(o, ""); },
         "key.length\\(\\) > 0 && pObject != __null"},
        {"null object", [&] { dict->setObject(NULL, "k"); },
         "key.length\\(\\) > 0 && pObject != __null"},
        {"null object, int key", [&] { dict->setObject(NULL, 1); }, "pObject != __null"},
        {"int key after string keys", [&] { dict->setObject(o, "k"); dict->setObject(o, 5); },
         "m_eDictType == m_eOldDictType"},
        {"int lookup in a string dictionary", [&] { dict->setObject(o, "k"); dict->objectForKey(5); },
         "m_eDictType == kCCDictInt"},
        {"string lookup in an int dictionary", [&] { dict->setObject(o, 1); dict->objectForKey("k"); },
         "m_eDictType == kCCDictStr"},
        {"copy into a zone", [&] { CCZone zone(dict); dict->copyWithZone(&zone); },
         "pZone == __null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), c.pattern);
    }
}

} // namespace
