/*
 * Tests how sprite frames and animations are loaded from property list files and kept in shared
 * caches by name. Small string helpers build the XML, the fixture writes it with a matching image
 * under a test root, and the tests load it and inspect the frames, textures and log lines that
 * result. Names are shared between sheets in one cache, so the tests use different frame names
 * unless a clash is the point. The animation tests build on this, since an animation list refers
 * to frames by names that must already be in the frame cache or come from a sheet it lists.
 */
#include <gtest/gtest.h>

#include "../textures/TextureTestFixture.h"
#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCDictionary.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// Wraps the entries in the root dictionary of a property list. The helpers below each return one
// key with its value, so entries are joined by plain concatenation. Nothing is escaped, so keys
// and values must not contain XML markup characters.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}
std::string str(const char* k, const std::string& v) { return std::string("<key>") + k + "</key><string>" + v + "</string>"; }
// The number is passed as text so that it reaches the parser exactly as the test wrote it.
std::string num(const char* k, const char* v) { return std::string("<key>") + k + "</key><real>" + v + "</real>"; }
std::string boolean(const char* k, bool v) { return std::string("<key>") + k + "</key><" + (v ? "true" : "false") + "/>"; }
std::string dict(const char* k, const std::string& body) { return std::string("<key>") + k + "</key><dict>" + body + "</dict>"; }
// Extra entries go inside the metadata dictionary, beside the format; this is how a test names a
// texture file.
std::string meta(int format, const std::string& extra = "")
{
    return dict("metadata", "<key>format</key><integer>" + std::to_string(format) + "</integer>" + extra);
}

class SpriteFrameCacheTest : public TextureTest
{
protected:
    CCSpriteFrameCache* cache() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }
    // Writes a sheet and a 64 x 64 white image for it. Without an image name, the text after the
    // last dot is replaced, so ui/icons.v2.plist gets ui/icons.v2.png, the same name the cache is
    // expected to work out.
    void sheet(const std::string& name, const std::string& body, const std::string& png = "")
    {
        root.write(name, plist(body));
        std::string image = png.empty() ? name.substr(0, name.rfind('.')) + ".png" : png;
        writeSolidPng(image, 64, 64, 255, 255, 255);
    }
};

TEST_F(SpriteFrameCacheTest, TheFourSheetFormats)
{
    // Format 0 spells each number out under its own key. The original width of -64 is deliberate:
    // it must come back as 64.
    sheet("f0.plist", meta(0) + dict("frames", dict("a", num("x", "1") + num("y", "2") + num("width", "3") + num("height", "4")
                                                         + num("offsetX", "5") + num("offsetY", "6")
                                                         + "<key>originalWidth</key><integer>-64</integer>"
                                                         + "<key>originalHeight</key><integer>8</integer>")));
    // Format 1 packs the same values into strings and has no rotation entry, so its frame must
    // load as not rotated.
    sheet("f1.plist", meta(1) + dict("frames", dict("b", str("frame", "{{1,2},{3,4}}") + str("offset", "{5,6}")
                                                         + str("sourceSize", "{7,8}"))));
    sheet("f2.plist", meta(2) + dict("frames", dict("c", str("frame", "{{1,2},{3,4}}") + str("offset", "{5,6}")
                                                         + str("sourceSize", "{7,8}") + boolean("rotated", true))));
    // Format 3 takes the size from spriteSize and just the origin from textureRect. The 30 x 40 in
    // textureRect is there to be ignored: the expected rectangle is 1,2,3,4.
    sheet("f3.plist", meta(3) + dict("frames", dict("d", str("spriteSize", "{3,4}") + str("spriteOffset", "{5,6}")
                                                         + str("spriteSourceSize", "{7,8}")
                                                         + str("textureRect", "{{1,2},{30,40}}")
                                                         + boolean("textureRotated", true)
                                                         + "<key>aliases</key><array><string>B</string><string>C</string></array>")));
    for (const char* f : {"f0.plist", "f1.plist", "f2.plist", "f3.plist"}) cache()->addSpriteFramesWithFile(f);

    CCSpriteFrame* a = cache()->spriteFrameByName("a");
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->getRectInPixels().equals(CCRect(1, 2, 3, 4)));
    EXPECT_TRUE(a->getOriginalSizeInPixels().equals(CCSize(64, 8)));
    EXPECT_TRUE(a->getOffsetInPixels().equals(CCPoint(5, 6)));
    EXPECT_FALSE(cache()->spriteFrameByName("b")->isRotated());
    EXPECT_TRUE(cache()->spriteFrameByName("c")->isRotated());
    CCSpriteFrame* d = cache()->spriteFrameByName("d");
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->getRectInPixels().equals(CCRect(1, 2, 3, 4)));
    EXPECT_TRUE(d->isRotated());
    // An alias leads to the very same frame object, not to a copy.
    EXPECT_EQ(d, cache()->spriteFrameByName("B"));

    // Removing through an alias removes the frame and that alias only.
    cache()->removeSpriteFrameByName("B");
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("d"));
    // The alias C is still on record, but the frame it leads to is gone, so the lookup gives null.
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("C"));
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("nothing"));
}

// A sheet is outside data: a frame of negative size is left out with a log
// line, the other frames load, and no size stops the program.
TEST_F(SpriteFrameCacheTest, FramesOfNegativeSizeAreLeftOut)
{
    // A valid position and size shared by the frame named least, so that its extreme original
    // width is the one unusual thing about it.
    const std::string good = num("x", "0") + num("y", "0") + num("width", "2") + num("height", "2");
    sheet("bad0.plist", meta(0) + dict("frames", dict("neg0", num("x", "0") + num("y", "0") + num("width", "-3")
                                                                + num("height", "4"))
                                                   + dict("least", good + "<key>originalWidth</key><integer>-2147483648</integer>")));
    // Here just spriteSize is negative while the texture rectangle is valid, so the check has to
    // look at the size the frame will really use.
    sheet("bad3.plist", meta(3) + dict("frames", dict("neg3", str("spriteSize", "{3,-4}") + str("spriteOffset", "{0,0}")
                                                                + str("spriteSourceSize", "{3,4}")
                                                                + str("textureRect", "{{0,0},{3,4}}"))
                                                   + dict("fine3", str("spriteSize", "{3,4}") + str("spriteOffset", "{0,0}")
                                                                 + str("spriteSourceSize", "{3,4}")
                                                                 + str("textureRect", "{{0,0},{3,4}}"))));
    LogCapture log;
    cache()->addSpriteFramesWithFile("bad0.plist");
    cache()->addSpriteFramesWithFile("bad3.plist");
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("neg0"));
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("neg3"));
    EXPECT_TRUE(log.contains("frame neg0 has a negative size"));
    EXPECT_TRUE(log.contains("frame neg3 has a negative size"));
    ASSERT_NE(nullptr, cache()->spriteFrameByName("fine3"));
    CCSpriteFrame* least = cache()->spriteFrameByName("least");
    ASSERT_NE(nullptr, least);
    // The lowest 32-bit integer has no positive counterpart in an int, so its size must be taken
    // in a wider type or in floating point. The result, 2 to the power 31, is exact as a float.
    EXPECT_FLOAT_EQ(2147483648.0f, least->getOriginalSizeInPixels().width);
}

// A sheet in a format the client does not read adds nothing, and one whose
// frames lack their format's keys (a format-2 sheet marked format 0) adds
// empty frames: either way a line names the sheet and the format.
TEST_F(SpriteFrameCacheTest, ASheetTheClientCannotReadSaysSoByFileAndFormat)
{
    const std::string format2Frame = str("frame", "{{0,0},{8,8}}") + str("offset", "{0,0}") + str("sourceSize", "{8,8}");
    const std::string format0Frame = num("x", "0") + num("y", "0") + num("width", "8") + num("height", "8");
    // The rows fall into three groups: an unknown format adds no frame and logs, a known format
    // with the wrong keys adds an empty frame and logs, and a matching sheet loads silently. The
    // sheet without metadata is treated as format 0, and zero.plist has two bad frames to show
    // that they are counted in one line.
    struct Case
    {
        const char* file;
        std::string body;
        const char* frame;     // a frame of the sheet
        bool added;
        const char* line;      // a part of the log line, or null: no line
    } cases[] = {
        {"four.plist", meta(4) + dict("frames", dict("f4", format2Frame)), "f4", false,
         "sprite sheet four.plist has format 4, which this client does not read"},
        {"minus.plist", meta(-1) + dict("frames", dict("fm", format2Frame)), "fm", false,
         "sprite sheet minus.plist has format -1, which this client does not read"},
        {"zero.plist", meta(0) + dict("frames", dict("z1", format2Frame) + dict("z2", format2Frame)), "z1", true,
         "sprite sheet zero.plist has format 0, but 2 of its frames lack that format's keys"},
        {"nometa.plist", dict("frames", dict("n1", format2Frame)), "n1", true,
         "sprite sheet nometa.plist has format 0, but 1 of its frames lack that format's keys"},
        {"three.plist", meta(3) + dict("frames", dict("t1", format0Frame)), "t1", true,
         "sprite sheet three.plist has format 3, but 1 of its frames lack that format's keys (frame t1 has no"},
        {"fine0.plist", meta(0) + dict("frames", dict("g0", format0Frame)), "g0", true, nullptr},
        {"fine2.plist", meta(2) + dict("frames", dict("g2", format2Frame)), "g2", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sheet(c.file, c.body);
        // A new capture for each row, so the count and the text belong to this sheet alone.
        LogCapture log;
        cache()->addSpriteFramesWithFile(c.file);
        EXPECT_EQ(c.added, cache()->spriteFrameByName(c.frame) != nullptr);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << (log.count() ? log.lines()[0] : "no line");
        } else {
            // The streamed part is evaluated only when the check fails, that is when there is at
            // least one line, so taking the first one is in range.
            EXPECT_EQ(0u, log.count()) << log.lines()[0];
        }
    }
    CCSpriteFrame* empty = cache()->spriteFrameByName("z1");
    ASSERT_NE(nullptr, empty);
    // A frame whose keys were not found is still usable: its rectangle is all zeros.
    EXPECT_TRUE(empty->getRectInPixels().equals(CCRect(0, 0, 0, 0)));
}

// The format is read as the number it is written as: a format written as a
// word, with a fraction, or too large for an int is one the client does not
// read (not a format cut down to 0..3), and the line shows it as written.
TEST_F(SpriteFrameCacheTest, AFormatThatIsNoWholeNumberInRangeIsNotRead)
{
    const std::string format0Frame = num("x", "0") + num("y", "0") + num("width", "8") + num("height", "8");
    const std::string format2Frame = str("frame", "{{0,0},{8,8}}") + str("offset", "{0,0}") + str("sourceSize", "{8,8}");
    // The bad formats are ones a careless conversion would turn into a known one. Kept to 32 bits,
    // 4294967296 becomes 0 and 4294967299 becomes 3; cutting 2.5 or 2x at the first odd character
    // gives 2. The last three rows show that a whole number is accepted whether it is written as a
    // real, a string or an integer.
    struct Case
    {
        const char* file;
        std::string format;    // the metadata's format entry
        const std::string* frame;
        bool added;
        const char* shown;     // the format as the line shows it, or null: no line
    } cases[] = {
        {"huge.plist", "<integer>4294967296</integer>", &format0Frame, false, "4294967296"},
        {"huge3.plist", "<integer>4294967299</integer>", &format2Frame, false, "4294967299"},
        {"word.plist", "<string>two</string>", &format0Frame, false, "two"},
        {"exp.plist", "<string>1e10</string>", &format0Frame, false, "1e10"},
        {"half.plist", "<real>2.5</real>", &format2Frame, false, "2.5"},
        {"tail.plist", "<string>2x</string>", &format2Frame, false, "2x"},
        {"nested.plist", "<dict><key>v</key><integer>2</integer></dict>", &format2Frame, false, "a dictionary"},
        {"whole.plist", "<real>2.0</real>", &format2Frame, true, nullptr},
        {"text.plist", "<string>2</string>", &format2Frame, true, nullptr},
        {"int.plist", "<integer>0</integer>", &format0Frame, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each row gets its own frame name, q0, q1 and so on. The cache is shared by the rows, so
        // a repeated name could be found from an earlier sheet and hide a failure.
        const std::string frameName = "q" + std::to_string(n++);
        // Built by hand because meta() takes an int, and these formats are not all integers.
        sheet(c.file, dict("metadata", "<key>format</key>" + c.format) + dict("frames", dict(frameName.c_str(), *c.frame)));
        LogCapture log;
        cache()->addSpriteFramesWithFile(c.file);
        EXPECT_EQ(c.added, cache()->spriteFrameByName(frameName.c_str()) != nullptr);
        if (c.shown) {
            const std::string line = std::string("sprite sheet ") + c.file + " has format " + c.shown +
                                     ", which this client does not read";
            EXPECT_TRUE(log.contains(line.c_str())) << (log.count() ? log.lines()[0] : "no line");
        } else {
            EXPECT_EQ(0u, log.count()) << log.lines()[0];
        }
    }
}

TEST_F(SpriteFrameCacheTest, SheetsLoadOnceAndTheFirstNameWins)
{
    std::string frame = dict("frames", dict("x", str("frame", "{{0,0},{8,8}}") + str("offset", "{0,0}") + str("sourceSize", "{8,8}")));
    // The same frame name with another rectangle, so the two sheets compete for x.
    std::string other = dict("frames", dict("x", str("frame", "{{8,8},{4,4}}") + str("offset", "{0,0}") + str("sourceSize", "{4,4}")));
    sheet("one.plist", meta(1) + frame);
    sheet("two.plist", meta(1) + other);
    cache()->addSpriteFramesWithFile("one.plist");
    CCSpriteFrame* first = cache()->spriteFrameByName("x");
    cache()->addSpriteFramesWithFile("two.plist");
    // Compares pointers: the second sheet must leave the first frame object in place, not replace
    // it with an equal or newer one.
    EXPECT_EQ(first, cache()->spriteFrameByName("x"));
    cache()->removeSpriteFrames();
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("x"));
    // Removing all frames must also forget which sheets were loaded. Otherwise this call would be
    // skipped as a repeat and x would stay missing.
    cache()->addSpriteFramesWithFile("one.plist");
    EXPECT_NE(nullptr, cache()->spriteFrameByName("x"));
    EXPECT_TRUE(cache()->isSheetLoaded("one.plist"));
}

TEST_F(SpriteFrameCacheTest, TexturePathsBesideTheSheet)
{
    std::string frame = dict("frames", dict("f", str("frame", "{{0,0},{8,8}}") + str("offset", "{0,0}") + str("sourceSize", "{8,8}")));
    sheet("ui/icons.plist", meta(1) + frame);
    // The dot inside the name checks that just the last extension is replaced. Offset and source
    // size are left out here, and the frame still loads.
    sheet("ui/icons.v2.plist", meta(1) + dict("frames", dict("g", str("frame", "{{0,0},{8,8}}"))));
    // A texture name in the metadata is taken relative to the sheet's folder, so art.png means
    // ui/art.png.
    sheet("ui/named.plist", meta(1, str("textureFileName", "art.png")) + dict("frames", dict("h", str("frame", "{{0,0},{1,1}}"))),
          "ui/art.png");
    for (const char* f : {"ui/icons.plist", "ui/icons.v2.plist", "ui/named.plist"}) cache()->addSpriteFramesWithFile(f);
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->textureForKey("ui/icons.png"), cache()->spriteFrameByName("f")->getTexture());
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->textureForKey("ui/icons.v2.png"), cache()->spriteFrameByName("g")->getTexture());
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->textureForKey("ui/art.png"), cache()->spriteFrameByName("h")->getTexture());
}

TEST_F(SpriteFrameCacheTest, AFrameNamedByALongPathIsFoundAndRemovedByIt)
{
    // Packers name frames by their file's path: one below a deep folder is
    // longer than the table keeps of a key.
    std::string longName;
    while (longName.size() <= 300) longName += "deep_folder/";
    // The loop stops at 26 repeats of 12 characters, 312 in all. Both names share that whole
    // beginning and differ at the tail, so a key cut to its first characters would confuse the
    // two.
    const std::string fromSheet = longName + "sheet.png";
    const std::string added = longName + "added.png";
    sheet("deep.plist", meta(1) + dict("frames", dict(fromSheet.c_str(), str("frame", "{{0,0},{8,8}}"))));
    cache()->addSpriteFramesWithFile("deep.plist");
    // The second name enters the cache directly, so both ways of adding a frame are covered.
    cache()->addSpriteFrame(CCSpriteFrame::create("x.png", CCRect(0, 0, 1, 1)), added.c_str());
    for (const std::string& name : {fromSheet, added}) {
        SCOPED_TRACE(name.substr(name.rfind('/')));
        EXPECT_NE(nullptr, cache()->spriteFrameByName(name.c_str()));
        cache()->removeSpriteFrameByName(name.c_str());
        // Looks under the shortened form the table stores, to show that removal left no entry
        // behind under that key either.
        EXPECT_EQ(nullptr, cache()->spriteFrameByName(ccStoredDictKey(name).c_str()));
    }
}

TEST_F(SpriteFrameCacheTest, AMissingSheetIsNotRecordedAsLoaded)
{
    LogCapture log;
    // The image exists and just the sheet is missing, so nothing but the sheet can cause the
    // failed load.
    writeSolidPng("late.png", 8, 8, 1, 1, 1);
    cache()->addSpriteFramesWithFile("late.plist");
    EXPECT_FALSE(cache()->isSheetLoaded("late.plist"));
    root.write("late.plist", plist(meta(1) + dict("frames", dict("l", str("frame", "{{0,0},{8,8}}")))));
    // Works because the failed attempt was not recorded. If it had been, this call would do
    // nothing even though the file is now there.
    cache()->addSpriteFramesWithFile("late.plist");
    EXPECT_NE(nullptr, cache()->spriteFrameByName("l"));
}

TEST_F(SpriteFrameCacheTest, UnusedFramesGoAndUsedOnesStay)
{
    sheet("s.plist", meta(1) + dict("frames", dict("used", str("frame", "{{0,0},{8,8}}")) + dict("free", str("frame", "{{0,0},{4,4}}"))));
    cache()->addSpriteFramesWithFile("s.plist");
    CCAnimation* anim = CCAnimation::create();
    // The animation becomes a second owner of this frame. The frame named free has no owner but
    // the cache, which is what marks it as unused.
    anim->addSpriteFrame(cache()->spriteFrameByName("used"));
    anim->retain();
    cache()->removeUnusedSpriteFrames();
    EXPECT_NE(nullptr, cache()->spriteFrameByName("used"));
    EXPECT_EQ(nullptr, cache()->spriteFrameByName("free"));
    anim->release();
}

TEST_F(SpriteFrameCacheTest, PointsAndPixelsFollowTheScaleFactor)
{
    CCDirector::sharedDirector()->setContentScaleFactor(2.0f);
    // Creation takes pixels while getRect and setRect work in points. At a scale factor of 2 the
    // 64 x 32 pixels read as 32 x 16 points, and setting 1,1,2,2 in points stores 2,2,4,4 in
    // pixels.
    CCSpriteFrame* f = CCSpriteFrame::create("x.png", CCRect(0, 0, 64, 32), false, CCPointZero, CCSize(64, 32));
    EXPECT_TRUE(f->getRect().equals(CCRect(0, 0, 32, 16)));
    f->setRect(CCRect(1, 1, 2, 2));
    EXPECT_TRUE(f->getRectInPixels().equals(CCRect(2, 2, 4, 4)));
    f->setOffset(CCPoint(3, 4));
    EXPECT_TRUE(f->getOffsetInPixels().equals(CCPoint(6, 8)));
    // The texture of the file name is loaded when first asked for.
    writeSolidPng("x.png", 2, 2, 1, 1, 1);
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->textureForKey("x.png"), nullptr);
    EXPECT_NE(nullptr, f->getTexture());
    // copy() hands its caller a reference, so it is released below.
    CCSpriteFrame* copy = (CCSpriteFrame*)f->copy();
    EXPECT_TRUE(copy->getRectInPixels().equals(f->getRectInPixels()));
    copy->release();
}

// ---- animations

TEST_F(SpriteFrameCacheTest, AnimationsHoldCopiesAndTheirDuration)
{
    CCAnimation* empty = CCAnimation::create();
    EXPECT_EQ(1u, empty->getLoops());
    EXPECT_EQ(0.0f, empty->getDuration());
    EXPECT_EQ(0u, empty->getFrames()->count());

    CCSpriteFrame* sf = CCSpriteFrame::create("x.png", CCRect(0, 0, 1, 1));
    CCArray* frames = CCArray::create();
    // Frames of 1, 2 and 3 delay units make 6 in total, and at 0.1 seconds a unit the animation
    // lasts 0.6 seconds.
    for (int units = 1; units <= 3; units++) {
        CCAnimationFrame* f = new CCAnimationFrame();
        f->initWithSpriteFrame(sf, (float)units, NULL);
        frames->addObject(f);
        // The array holds its own reference, so the one from new is given back at once.
        f->release();
    }
    CCAnimation* a = CCAnimation::create(frames, 0.1f, 7);
    EXPECT_NEAR(0.6f, a->getDuration(), 1e-6);
    ((CCAnimationFrame*)frames->objectAtIndex(0))->setDelayUnits(10);
    // The frame in the source array was just set to 10 units, but the animation still reports 1
    // and a total of 6, because it made its own copies of the frames.
    EXPECT_EQ(1.0f, ((CCAnimationFrame*)a->getFrames()->objectAtIndex(0))->getDelayUnits());
    EXPECT_EQ(6.0f, a->getTotalDelayUnits());

    a->setRestoreOriginalFrame(true);
    CCAnimation* copy = (CCAnimation*)a->copy();
    EXPECT_EQ(7u, copy->getLoops());
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_EQ(0.1f, copy->getDelayPerUnit());
    // Copying an animation copies its frames as well, so changing a frame in one does not alter
    // the other.
    EXPECT_NE(a->getFrames()->objectAtIndex(0), copy->getFrames()->objectAtIndex(0));
    copy->release();

    LogCapture log;
    a->addSpriteFrameWithFileName("missing.png");
    // An image that cannot be loaded adds no frame, so the count stays at three.
    EXPECT_EQ(3u, a->getFrames()->count());
}

TEST_F(SpriteFrameCacheTest, AnimationCacheByName)
{
    CCAnimationCache* ac = CCAnimationCache::sharedAnimationCache();
    CCAnimation* a = CCAnimation::create();
    CCAnimation* b = CCAnimation::create();
    ac->addAnimation(a, "run");
    // Here the later animation replaces the earlier one of the same name, the opposite of sprite
    // frames, where the first name wins.
    ac->addAnimation(b, "run");
    EXPECT_EQ(b, ac->animationByName("run"));
    EXPECT_EQ(nullptr, ac->animationByName("walk"));
    // A null name is accepted and removes nothing.
    ac->removeAnimationByName(NULL);
    EXPECT_EQ(b, ac->animationByName("run"));
    ac->removeAnimationByName("run");
    EXPECT_EQ(nullptr, ac->animationByName("run"));
}

TEST_F(SpriteFrameCacheTest, AnimationLists)
{
    sheet("frames.plist", meta(1) + dict("frames", dict("f1", str("frame", "{{0,0},{8,8}}")) + dict("f2", str("frame", "{{8,0},{8,8}}"))));
    // Format 1 lists its frames as plain names; the entry helper below builds the format 2 form,
    // where each frame has its own delay units.
    auto names = [](std::initializer_list<const char*> list) {
        std::string s = "<key>frames</key><array>";
        for (const char* n : list) s += std::string("<string>") + n + "</string>";
        return s + "</array>";
    };
    auto entry = [](const char* name, const char* units) {
        return "<dict>" + str("spriteframe", name) + num("delayUnits", units) + "</dict>";
    };
    // This list names its sprite sheet, so loading it also brings in f1 and f2. The unknown frame
    // is skipped and walk keeps the other two, while an animation with no known frame at all is
    // not added.
    root.write("v1.plist", plist(dict("properties", "<key>format</key><integer>1</integer><key>spritesheets</key><array><string>frames.plist</string></array>")
                                 + dict("animations", dict("walk", names({"f1", "nope", "f2"}) + num("delay", "0.2"))
                                                        + dict("none", names({"nope"})))));
    // No sheet is listed here, so f1 must already be cached; v1.plist has to be loaded first.
    root.write("v2.plist", plist(dict("properties", "<key>format</key><integer>2</integer>")
                                 + dict("animations", dict("jump", "<key>frames</key><array>" + entry("f1", "2") + entry("zz", "5") + "</array>"
                                                                   + num("delayPerUnit", "0.5") + boolean("restoreOriginalFrame", true))
                                                        + dict("ghost", "<key>frames</key><array>" + entry("zz", "1") + "</array>"))));
    root.write("v0.plist", plist(dict("properties", "<key>spritesheets</key><array/>") + dict("animations", dict("odd", names({"f1"})))));
    CCAnimationCache* ac = CCAnimationCache::sharedAnimationCache();
    ac->addAnimationsWithFile("v1.plist");
    CCAnimation* walk = ac->animationByName("walk");
    ASSERT_NE(nullptr, walk);
    EXPECT_EQ(2u, walk->getFrames()->count());
    EXPECT_EQ(1u, walk->getLoops());
    EXPECT_NEAR(0.2f, walk->getDelayPerUnit(), 1e-6);
    EXPECT_EQ(nullptr, ac->animationByName("none"));

    ac->addAnimationsWithFile("v2.plist");
    CCAnimation* jump = ac->animationByName("jump");
    ASSERT_NE(nullptr, jump);
    EXPECT_EQ(1u, jump->getFrames()->count());
    // The unknown frame's 5 units are not counted, which leaves the 2 of f1.
    EXPECT_EQ(2.0f, jump->getTotalDelayUnits());
    // Without a loops entry a format 2 animation gets 0, whereas format 1 gave walk 1.
    EXPECT_EQ(0u, jump->getLoops());
    EXPECT_TRUE(jump->getRestoreOriginalFrame());
    CCAnimation* ghost = ac->animationByName("ghost");
    // Unlike format 1, format 2 keeps an animation whose frames are all unknown. It is empty and
    // its duration is zero.
    ASSERT_NE(nullptr, ghost);
    EXPECT_EQ(0.0f, ghost->getDuration());

    LogCapture log;
    ac->addAnimationsWithFile("v0.plist");
    // The frame f1 is available by now, so the animation is left out because its list states no
    // format.
    EXPECT_EQ(nullptr, ac->animationByName("odd"));
    ac->addAnimationsWithFile("absent.plist");
    EXPECT_TRUE(log.contains("absent.plist"));
}

} // namespace

// A sheet naming a texture outside the game's folders loads no frames.
TEST_F(SpriteFrameCacheTest, ATextureOutsideTheGameFoldersIsRefused)
{
    // (An absolute name is taken from the sheet's folder, like any other.)
    for (const char* name : {"../../../../../etc/passwd", "a/../../../../../../../etc/hosts"}) {
        // The second name begins in an ordinary folder and climbs out afterwards, so looking at
        // the start of the name is not enough; the path has to be resolved first.
        SCOPED_TRACE(name);
        LogCapture log;
        // An image is also written as ui/evil.png, so a texture is there under the default name,
        // yet the sheet must not fall back to it. Both rounds use one sheet name, so the refused
        // load must not count as loaded, or the second would log nothing.
        sheet("ui/evil.plist", meta(1, str("textureFileName", name)) + dict("frames", dict("e", str("frame", "{{0,0},{1,1}}"))));
        cache()->addSpriteFramesWithFile("ui/evil.plist");
        EXPECT_EQ(nullptr, cache()->spriteFrameByName("e"));
        EXPECT_TRUE(log.contains("outside the game's folders"));
    }
}
