/*
 * Checks the string object and the boxed numbers: reading values out of text, building strings
 * from bytes or a format, comparing and copying. Objects from the create functions are held by the
 * current pool, while copy() gives the caller a reference to release. The fixture purges the pool
 * manager around each test, so pooled objects do not outlive the test that made them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CCAutoreleasePool.h"
#include "CCBool.h"
#include "CCDouble.h"
#include "CCFloat.h"
#include "CCInteger.h"
#include "CCString.h"

using namespace engine2d;

namespace {

class StringTest : public ::testing::Test
{
protected:
    void SetUp() override { CCPoolManager::purgePoolManager(); }
    void TearDown() override { CCPoolManager::purgePoolManager(); }
};

struct ConversionCase
{
    const char* text;
    int i;
    unsigned int u;
    float f;
    double d;
    bool b;
};

TEST_F(StringTest, NumberConversionsFollowTheLeadingNumber)
{
    // Only "", "0" and "false", matched exactly, read as false; " 0" and "False" are true.
    // Whole-number reads stop at the first character that is no digit, so "1e3" is 1 as an int but
    // 1000 as a float. As unsigned, "-3" wraps round to 4294967293 with 32 bits.
    const ConversionCase cases[] = {
        {"", 0, 0u, 0.0f, 0.0, false},
        {"0", 0, 0u, 0.0f, 0.0, false},
        {"false", 0, 0u, 0.0f, 0.0, false},
        {"1", 1, 1u, 1.0f, 1.0, true},
        {"true", 0, 0u, 0.0f, 0.0, true},
        {"yes", 0, 0u, 0.0f, 0.0, true},
        {" 0", 0, 0u, 0.0f, 0.0, true},
        {"False", 0, 0u, 0.0f, 0.0, true},
        {"no", 0, 0u, 0.0f, 0.0, true},
        {"12abc", 12, 12u, 12.0f, 12.0, true},
        {"abc", 0, 0u, 0.0f, 0.0, true},
        {"-3", -3, (unsigned int)-3, -3.0f, -3.0, true},
        {"1e3", 1, 1u, 1000.0f, 1000.0, true},
        {"2.5", 2, 2u, 2.5f, 2.5, true},
        {"0.1", 0, 0u, 0.1f, 0.1, true},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        CCString s(c.text);
        EXPECT_EQ(c.i, s.intValue());
        EXPECT_EQ(c.u, s.uintValue());
        EXPECT_EQ(c.f, s.floatValue());
        EXPECT_EQ(c.d, s.doubleValue());
        EXPECT_EQ(c.b, s.boolValue());
    }
}

TEST_F(StringTest, CreateWithDataStopsAtTheFirstZeroByte)
{
    struct Case { const char* bytes; unsigned long len; const char* expected; };
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"ab\0c", 4, "ab"},
        {"abcdef", 2, "ab"}, // not terminated within len: cut at len
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The length bounds the read and the first zero byte ends it, whichever comes first: 4
        // bytes of "ab\0c" and 2 bytes of "abcdef" both give "ab".
        CCString* s = CCString::createWithData((const unsigned char*)c.bytes, c.len);
        ASSERT_NE(nullptr, s);
        EXPECT_STREQ(c.expected, s->getCString());
        EXPECT_EQ(strlen(c.expected), s->length());
    }
    // Null data gives no object at all, unlike empty data, which gives an empty string.
    EXPECT_EQ(nullptr, CCString::createWithData(nullptr, 3));
}

TEST_F(StringTest, CreateWithFormatCutsLongOutputToTheBuffer)
{
    CCString* s = CCString::createWithFormat("%d-%s-%.2f", 42, "x", 1.5);
    EXPECT_STREQ("42-x-1.50", s->getCString());
    EXPECT_EQ(1u, s->retainCount()); // held by the pool only

    std::string big(200000, 'q');
    CCString* cut = CCString::createWithFormat("%s", big.c_str());
    // The buffer holds 102400 bytes including the closing zero, so 102399 characters survive and
    // the rest is dropped without an error.
    EXPECT_EQ(102400u - 1, cut->length());
    EXPECT_EQ(std::string(102399, 'q'), cut->m_sString);
}

TEST_F(StringTest, CompareAndEqualityGoByText)
{
    CCString a("abc"), same("abc"), other("abd");
    // Equality accepts any object, so it has to check the type before it reads the text; a number
    // is simply unequal.
    CCInteger notAString(1);
    EXPECT_EQ(0, a.compare("abc"));
    // Only the sign of the result counts, as with strcmp; its size is not fixed.
    EXPECT_LT(a.compare("abd"), 0);
    EXPECT_GT(a.compare(""), 0);
    EXPECT_TRUE(a.isEqual(&same));
    EXPECT_FALSE(a.isEqual(&other));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_FALSE(a.isEqual(&notAString));
}

TEST_F(StringTest, CopyIsADistinctObjectWithTheSameText)
{
    CCString original("hello");
    CCString* copy = static_cast<CCString*>(original.copy());
    EXPECT_NE(&original, copy);
    EXPECT_EQ(1u, copy->retainCount());
    EXPECT_TRUE(copy->isEqual(&original));
    // Changing the copy must leave the original alone, which shows that they do not share their
    // text.
    copy->m_sString = "changed";
    EXPECT_STREQ("hello", original.getCString());
    copy->release();
}

TEST_F(StringTest, BoxedValuesHoldAndCopyTheirValue)
{
    CCInteger* i = CCInteger::create(-7);
    CCBool* b = CCBool::create(true);
    CCFloat* f = CCFloat::create(0.25f);
    // Far beyond the range of a float, so the value would turn into infinity if it were stored or
    // copied as one.
    CCDouble* d = CCDouble::create(1e300);
    EXPECT_EQ(-7, i->getValue());
    EXPECT_TRUE(b->getValue());
    EXPECT_EQ(0.25f, f->getValue());
    EXPECT_EQ(1e300, d->getValue());
    EXPECT_EQ(1u, i->retainCount()); // autoreleased: the pool holds it

    CCInteger* ic = static_cast<CCInteger*>(i->copy());
    EXPECT_NE(i, ic);
    EXPECT_EQ(-7, ic->getValue());
    ic->release();
    CCDouble* dc = static_cast<CCDouble*>(d->copy());
    EXPECT_EQ(1e300, dc->getValue());
    dc->release();
}

} // namespace
