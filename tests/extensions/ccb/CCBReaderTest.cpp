/*
 * Tests the layout reader from single encoded numbers up to trees spread over several files. The
 * low-level tests put a reader directly over raw bytes and call its read methods in the order the
 * bytes were written. The others build whole files, read them from memory or from a temporary
 * folder, and inspect the tree, the manager and the log. Damaged input has to give no node or a
 * valid tree, while a nested file that cannot be used costs no more than its own placeholder,
 * unless the joined tree is too deep. The resource root is global, so tests that set it also clear
 * it.
 */
#include <gtest/gtest.h>

#include "CCBTestSupport.h"
#include "DirectorHarness.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "CCFileUtils.h"
#include "CCLayer.h"
#include "CCScene.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class ReaderTest : public ::testing::Test
{
protected:
    // A reader over the given body bytes, cursors at 0.
    CCBReader* over(const std::vector<uint8_t>& body)
    {
        CCBReader* r = new CCBReader(CCNodeLoaderLibrary::library());
        r->autorelease();
        // The bytes carry no magic or version: initWithData leaves them unchecked, and the first
        // read call starts at the first byte of body.
        r->initWithData(layoutData(std::string(body.begin(), body.end())), NULL);
        return r;
    }
    DirectorHarness harness;
};

// A root CCNode with no properties and no children.
LayoutFileBuilder plainRoot(const std::string& cls = "CCNode")
{
    LayoutFileBuilder b;
    b.sequences(0).autoPlay(-1).node(cls).props(0).children(0);
    return b;
}

// Bits are taken from the low end of each byte: n zeros, a one, then n more bits, which together
// form v with the one on top. Unsigned values are v - 1; signed ones are v / 2 for odd v and -(v /
// 2) for even v. So 0x04 holds 0, 0, 1, 0, 0, which makes v = 4 and reads as 3 unsigned or -2
// signed.
TEST_F(ReaderTest, IntegersDecodeAsStored)
{
    struct Row { std::vector<uint8_t> bytes; bool isSigned; int value; };
    const Row rows[] = {
        {{0x01}, false, 0}, {{0x02}, false, 1}, {{0x04}, false, 3},
        {{0x01}, true, 0},  {{0x06}, true, 1},  {{0x02}, true, -1},
        // n = 2: 0, 0, 1, then 0, 1 (v = 5) and 0, 0 (v = 4).
        {{0x14}, true, 2},  {{0x04}, true, -2},
    };
    for (const Row& row : rows) {
        CCBReader* r = over(row.bytes);
        EXPECT_EQ(row.value, r->readInt(row.isSigned)) << (int)row.bytes[0];
        EXPECT_FALSE(r->hasFailed());
    }
}

// The value 3 needs five bits (v = 4), and the reader must drop the other three before the next
// byte. The marker bytes 0xAB and 0xCD would come out shifted if it did not.
TEST_F(ReaderTest, IntegerEndsOnAByteBoundary)
{
    LayoutFileBuilder b;
    b.uint(3).byte(0xAB).uint(0).byte(0xCD);
    CCBReader* r = over(b.body());
    EXPECT_EQ(3, r->readInt(false));
    EXPECT_EQ(0xAB, r->readByte());
    EXPECT_EQ(0, r->readInt(false));
    EXPECT_EQ(0xCD, r->readByte());
}

// The type byte alone gives 0, 1, -1 or 0.5 for types 0 to 3. Type 4 is followed by a signed
// integer and type 5 by the four bytes of a float. The markers 0x77 and 0x88 are read between the
// floats to catch one that takes too few or too many bytes.
TEST_F(ReaderTest, FloatsByTypeByte)
{
    LayoutFileBuilder b;
    b.byte(3).byte(0x77).fullFloat(2.25f, 5).byte(0x88).byte(4).sint(-7).byte(2).byte(0).byte(1);
    CCBReader* r = over(b.body());
    EXPECT_EQ(0.5f, r->readFloat());
    EXPECT_EQ(0x77, r->readByte());  // type 3 took one byte
    EXPECT_EQ(2.25f, r->readFloat());
    EXPECT_EQ(0x88, r->readByte());  // type 5 took five
    EXPECT_EQ(-7.0f, r->readFloat());
    EXPECT_EQ(-1.0f, r->readFloat());
    EXPECT_EQ(0.0f, r->readFloat());
    EXPECT_EQ(1.0f, r->readFloat());
}

TEST_F(ReaderTest, StringCacheEntriesWithBigEndianLengths)
{
    std::string longName(300, 'x');
    LayoutFileBuilder b;
    b.sequences(2).sequence(1, "", 0).sequence(1, longName, 1).autoPlay(-1).node("CCNode").props(0).children(0);
    std::string bytes = b.bytes();
    // The 300-byte entry's length, high byte first.
    ASSERT_NE(std::string::npos, bytes.find(std::string("\x01\x2c", 2) + longName));
    CCBAnimationManager* manager = NULL;
    ASSERT_NE((CCNode*)NULL, readLayout(bytes, CCSizeMake(1, 1), NULL, &manager));
    EXPECT_EQ(0, manager->getSequenceId(""));
    EXPECT_EQ(1, manager->getSequenceId(longName.c_str()));
    EXPECT_EQ(-1, manager->getSequenceId("nothing"));
}

// A valid file starts with "ibcc". The reversed magic is refused silently, so the empty log has to
// be checked before the version test writes its line. The last read shows that the same layout is
// accepted with the right header.
TEST_F(ReaderTest, HeaderFailures)
{
    LogCapture log;
    EXPECT_EQ(NULL, readLayout(plainRoot().bytes(3, "ccbi")));
    EXPECT_EQ(0u, log.count());  // wrong magic: no log line

    EXPECT_EQ(NULL, readLayout(plainRoot().bytes(2)));
    EXPECT_TRUE(log.contains("WARNING! Incompatible ccbi file version (file: 2 reader: 3)"));

    EXPECT_NE((CCNode*)NULL, readLayout(plainRoot().bytes()));
}

// The manager is handed out even though no node could be made, so a caller must judge success by
// the returned node and not by the manager.
TEST_F(ReaderTest, UnknownRootClassStillHandsOutTheManager)
{
    LogCapture log;
    CCBAnimationManager* manager = NULL;
    EXPECT_EQ(NULL, readLayout(plainRoot("CCNoSuchThing").bytes(), CCSizeMake(1, 1), NULL, &manager));
    EXPECT_TRUE(log.contains("no corresponding node loader for CCNoSuchThing"));
    EXPECT_NE((CCBAnimationManager*)NULL, manager);
}

TEST_F(ReaderTest, UnknownChildClassAbandonsTheRead)
{
    LogCapture log;
    LayoutFileBuilder b;
    // The first child is valid and already read when the second one fails. The result is still
    // NULL and not a tree with one child missing.
    b.sequences(0).autoPlay(-1).node("CCNode").props(0).children(2);
    b.node("CCNode").props(0).children(0);
    b.node("CCNoSuchThing").props(0).children(0);
    EXPECT_EQ(NULL, readLayout(b.bytes()));
    EXPECT_TRUE(log.contains("no corresponding node loader for CCNoSuchThing"));
}

// Every cut of a valid file, and a cache index past the cache, stop safely.
TEST_F(ReaderTest, TruncatedAndCorruptFilesYieldNoNode)
{
    LayoutFileBuilder b;
    b.sequences(1).sequence(2, "intro", 0).autoPlay(-1);
    b.node("CCNode", 1, "root", 1).animSeq(0, 1).animProp("rotation", 5, 2);
    // The first keyframe has an easing type with a parameter, so some of the cuts below fall
    // inside those fields as well.
    b.keyframe(0, 2, 1.5f).flt(10).keyframe(1).flt(20);
    b.props(3).position("position", 10, 20, 1).degrees("rotation", 5).check("visible", true);
    b.children(1).node("CCLayer").props(1).integer("tag", 7).children(0);
    std::string whole = b.bytes();
    // The uncut file has to load first; otherwise the loop would pass for a layout that fails for
    // some other reason.
    ASSERT_NE((CCNode*)NULL, readLayout(whole));
    // The cuts run from an empty file to one that lacks just its last byte. That last cut must
    // fail too, which means the reader needs the file to its very end.
    for (size_t n = 0; n < whole.size(); ++n) {
        EXPECT_EQ(NULL, readLayout(whole.substr(0, n))) << "cut at " << n;
    }

    LayoutFileBuilder bad;
    bad.sequences(0).autoPlay(-1).uint(99);  // class name index past the cache
    LogCapture log;
    EXPECT_EQ(NULL, readLayout(bad.bytes()));
    EXPECT_TRUE(log.contains("CCBReader: unreadable layout file"));
}

// Each byte of a valid file replaced by a few values: a tree or nothing,
// never a crash or an assertion (the sanitizer build watches the reads).
TEST_F(ReaderTest, FlippedBytesNeverCrash)
{
    LayoutFileBuilder b;
    // The sequence chains to its own id and plays on load, so the damaged files that still parse
    // can also go through starting an animation, not just through parsing.
    b.sequences(1).sequence(2, "intro", 0, 0).autoPlay(0);
    b.node("CCSprite", 1, "root", 1).animSeq(0, 2).animProp("rotation", 5, 2);
    b.keyframe(0, 5, 0.3f).flt(10).keyframe(1).flt(20).animProp("position", 0, 2);
    b.keyframe(0).flt(1).flt(2).keyframe(1, 9).flt(3).flt(4);
    b.props(3, 1).position("position", 10, 20, 4).degrees("rotation", 5).check("visible", true).integer("tag", 3);
    b.children(1).node("CCLayer").props(2).check("isTouchEnabled", false).scaleLock("scale", 1, 2, 1).children(0);
    std::string whole = b.bytes();
    ASSERT_NE((CCNode*)NULL, readLayout(whole));
    const unsigned char values[] = {0x00, 0x01, 0x80, 0xff};
    // Starts behind the four magic bytes, where a change would merely be refused at once. In the
    // integer coding 0x00 lengthens the run of zeros and 0x01 ends it immediately, so these values
    // disturb counts and indexes strongly.
    for (size_t i = 4; i < whole.size(); ++i) {
        for (unsigned char v : values) {
            std::string bad = whole;
            bad[i] = (char)v;
            // The result is ignored because a changed byte may still leave a readable file; the
            // test is that the call returns.
            readLayout(bad);
        }
    }
}

TEST_F(ReaderTest, OverlongIntegersAndHugeCountsAreRefused)
{
    LogCapture log;
    // 40 zero bits before the one bit.
    std::string zeros = std::string("ibcc") + std::string(5, '\0') + "\x01";
    EXPECT_EQ(NULL, readLayout(zeros));
    // A string cache that claims more entries than the file has bytes.
    LayoutFileBuilder head;
    head.uint(3).uint(1000000);
    // Assembled by hand from the version and the false count, because bytes() writes a cache that
    // matches its strings.
    std::string huge = "ibcc" + std::string(head.body().begin(), head.body().end());
    EXPECT_EQ(NULL, readLayout(huge));
    EXPECT_TRUE(log.contains("string cache past the end"));

    // Property counts that are each in range but overflow when added.
    const int64_t counts[][2] = {{2147483647, 1}, {1, 2147483647}, {2147483647, 2147483647}, {1073741824, 1073741824}};
    for (const auto& c : counts) {
        LayoutFileBuilder b;
        b.sequences(0).autoPlay(-1).node("CCNode").uint(c[0]).uint(c[1]).children(0);
        // A fresh capture for each row, so that a message from an earlier row cannot satisfy the
        // check.
        LogCapture countLog;
        EXPECT_EQ(NULL, readLayout(b.bytes())) << c[0] << " + " << c[1];
        EXPECT_TRUE(countLog.contains("property count out of range")) << c[0] << " + " << c[1];
    }
}

TEST_F(ReaderTest, DeepNestingIsBounded)
{
    LayoutFileBuilder b;
    b.sequences(0).autoPlay(-1);
    // Each node announces one child, the last one included, so the file also ends too early. The
    // message checked below is what shows that the depth limit stopped the read and not the end of
    // the data.
    for (int i = 0; i < 1000; ++i) b.node("CCNode").props(0).children(1);
    LogCapture log;
    EXPECT_EQ(NULL, readLayout(b.bytes()));
    EXPECT_TRUE(log.contains("nested too deep"));
}

TEST_F(ReaderTest, MemberAssignmentNameOnlyWhenTypeIsNotZero)
{
    // Type 3: a name is read and nothing is assigned; type 0: no name.
    LayoutFileBuilder b;
    b.sequences(0).autoPlay(-1).node("CCNode", 3, "odd").props(1).integer("tag", 5).children(1);
    b.node("CCNode").props(1).integer("tag", 6).children(0);
    CCNode* root = readLayout(b.bytes());
    ASSERT_NE((CCNode*)NULL, root);
    // The right tags show that the reader stayed in step: it took the name's index for the root
    // and looked for none in the child.
    EXPECT_EQ(5, root->getTag());
    EXPECT_EQ(6, static_cast<CCNode*>(root->getChildren()->objectAtIndex(0))->getTag());
}

// Plays two parts for one reader, assigner and completion listener, and keeps both kinds of call
// in the order they arrive. Nodes are noted by tag, so a test has to give them different tags.
class RecordingAssigner : public CCObject, public CCBMemberVariableAssigner, public CCNodeLoaderListener
{
public:
    bool onAssignCCBMemberVariable(CCObject* target, CCString* name, CCNode* node) override
    {
        // Only owner is compared, so a target that is anything else is noted as the root. owner
        // must therefore be set before the read starts.
        assigned.push_back(std::string(name->getCString()) + (target == owner ? "@owner" : "@root"));
        (void)node;
        return true;
    }
    void onCCBNodeComplete(CCNode* node, CCNodeLoader*) override { completed.push_back(node->getTag()); }
    std::vector<std::string> assigned;
    std::vector<int> completed;
    CCObject* owner = NULL;
};

// Assignment type 1 goes to the root and type 2 to the owner. A node is assigned before its
// children are read but completed after them, so the root with tag 1 is assigned first and
// completed last.
TEST_F(ReaderTest, AssignmentsAndCompletionOrder)
{
    RecordingAssigner rec;
    CCNode* owner = CCNode::create();
    rec.owner = owner;
    LayoutFileBuilder b;
    b.sequences(0).autoPlay(-1).node("CCNode", 1, "self").props(1).integer("tag", 1).children(2);
    b.node("CCNode", 2, "fromOwner").props(1).integer("tag", 2).children(0);
    b.node("CCNode").props(1).integer("tag", 3).children(0);
    // The same object is passed as the assigner and again as the listener.
    CCBReader* reader = new CCBReader(CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary(), &rec, NULL, &rec);
    CCNode* root = reader->readNodeGraphFromData(layoutData(b.bytes()), owner, CCSizeMake(10, 10));
    reader->release();
    ASSERT_NE((CCNode*)NULL, root);
    EXPECT_EQ((std::vector<std::string>{"self@root", "fromOwner@owner"}), rec.assigned);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), rec.completed);
}

// A nested file takes the placeholder's place, with its timelines.
TEST_F(ReaderTest, NestedFileReplacesItsPlaceholder)
{
    TempDir dir;
    LayoutFileBuilder inner;
    inner.sequences(0).autoPlay(-1).node("CCLayer").props(1).integer("tag", 99).children(0);
    dir.write("inner.ccbi", inner.bytes());
    CCFileUtils::setResourceRoot(dir.path().c_str());

    LayoutFileBuilder b;
    b.sequences(1).sequence(1, "spin", 0).autoPlay(-1);
    b.node("CCNode").props(0).children(2);
    b.node("CCBFile", 0, "", 1).animSeq(0, 1).animProp("rotation", 5, 2).keyframe(0).flt(0).keyframe(1).flt(90);
    // The layout names "inner.ccb" while the file on disk is "inner.ccbi"; the reader swaps the
    // extension. The tag of 7 set here competes with the 99 inside the nested file.
    b.props(4).position("position", 10, 20, 0).integer("tag", 7).degrees("rotation", 0).ccbFile("ccbFile", "inner.ccb");
    b.children(0);
    b.node("CCBFile").props(1).ccbFile("ccbFile", "missing.ccb").children(0);

    CCBAnimationManager* manager = NULL;
    CCNode* root = readLayout(b.bytes(), CCSizeMake(100, 100), NULL, &manager);
    // Cleared before the assertions, since a failed ASSERT leaves the test at once and the global
    // root would keep pointing at a deleted folder.
    CCFileUtils::setResourceRoot(NULL);
    ASSERT_NE((CCNode*)NULL, root);
    ASSERT_EQ(2u, root->getChildrenCount());
    CCNode* embedded = static_cast<CCNode*>(root->getChildren()->objectAtIndex(0));
    EXPECT_EQ(NULL, dynamic_cast<CCBFile*>(embedded));
    EXPECT_NE((CCLayer*)NULL, dynamic_cast<CCLayer*>(embedded));
    // The placeholder's own properties win over those of the nested root: 7 and not 99.
    EXPECT_EQ(7, embedded->getTag());
    EXPECT_EQ(ccp(10, 20).x, embedded->getPosition().x);
    EXPECT_EQ(20.0f, embedded->getPosition().y);
    EXPECT_TRUE(embedded->isVisible());
    // A missing nested file leaves an empty placeholder.
    EXPECT_NE((CCBFile*)NULL, dynamic_cast<CCBFile*>(root->getChildren()->objectAtIndex(1)));

    // The placeholder's timeline turns the node that is in the tree.
    manager->retain();
    CCScene* scene = CCScene::create();
    scene->addChild(root);
    harness.show(scene);
    manager->runAnimations("spin", 0);
    // The ticks have to outlast the one-second spin, after which the rotation stays at its last
    // value.
    harness.ticks(70);
    EXPECT_NEAR(90.0f, embedded->getRotation(), 0.01f);
    manager->release();
}

// Files a layout names are read only from inside the game's folders: a
// nested layout beside the root, reached by "..", or at an absolute path,
// stays an empty placeholder.
TEST_F(ReaderTest, NestedFilesOutsideTheGameFoldersAreNotRead)
{
    TempDir parent;
    LayoutFileBuilder inner;
    inner.sequences(0).autoPlay(-1).node("CCLayer").props(1).integer("tag", 99).children(0);
    parent.write("outside.ccbi", inner.bytes());
    parent.write("game/inside.ccbi", inner.bytes());
    CCFileUtils::setResourceRoot(parent.file("game").c_str());
    // The third name is the counterpart that must load. Without it, a reader that never found any
    // nested file would pass as well.
    for (const std::string& name : {std::string("../outside.ccb"), parent.file("outside.ccb"), std::string("inside.ccb")}) {
        SCOPED_TRACE(name);
        LogCapture log;
        LayoutFileBuilder b;
        b.sequences(0).autoPlay(-1).node("CCNode").props(0).children(1);
        b.node("CCBFile").props(1).ccbFile("ccbFile", name).children(0);
        CCNode* root = readLayout(b.bytes());
        // A refused name does not fail the read; the naming layout still comes back with its
        // placeholder.
        ASSERT_NE((CCNode*)NULL, root);
        ASSERT_EQ(1u, root->getChildrenCount());
        CCNode* child = static_cast<CCNode*>(root->getChildren()->objectAtIndex(0));
        const bool inside = name == "inside.ccb";
        EXPECT_EQ(inside, dynamic_cast<CCLayer*>(child) != NULL);
        EXPECT_EQ(!inside, log.contains("outside the game's folders"));
    }
    CCFileUtils::setResourceRoot(NULL);
}

// A layout read from a folder outside the game's folders may name a nested
// layout in its own folder (and that one in its own), but nothing beside
// that folder.
TEST_F(ReaderTest, ALayoutOutsideTheGameFoldersMayNameFilesInItsOwnFolder)
{
    TempDir game;
    TempDir elsewhere;
    LayoutFileBuilder innermost;
    innermost.sequences(0).autoPlay(-1).node("CCLayer").props(0).children(0);
    elsewhere.write("sub/innermost.ccbi", innermost.bytes());
    elsewhere.write("beside.ccbi", innermost.bytes());
    LayoutFileBuilder inner;
    inner.sequences(0).autoPlay(-1).node("CCLayer").props(0).children(2);
    // Both names are absolute paths outside the resource root. The first is in the same folder as
    // inner.ccbi and is accepted; the second is one folder up and is refused.
    inner.node("CCBFile").props(1).ccbFile("ccbFile", elsewhere.file("sub/innermost.ccb")).children(0);
    inner.node("CCBFile").props(1).ccbFile("ccbFile", elsewhere.file("beside.ccb")).children(0);
    elsewhere.write("sub/inner.ccbi", inner.bytes());
    LayoutFileBuilder outer;
    outer.sequences(0).autoPlay(-1).node("CCNode").props(0).children(1);
    outer.node("CCBFile").props(1).ccbFile("ccbFile", elsewhere.file("sub/inner.ccb")).children(0);
    elsewhere.write("sub/outer.ccbi", outer.bytes());
    CCFileUtils::setResourceRoot(game.path().c_str());

    LogCapture log;
    CCBReader* reader = new CCBReader(CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary());
    // Read by path and not from memory, because the folder of the naming file is what decides
    // which nested names are allowed.
    CCNode* root = reader->readNodeGraphFromFile(elsewhere.file("sub/outer.ccbi").c_str(), NULL, CCSizeMake(10, 10));
    ASSERT_NE((CCNode*)NULL, root);
    root->retain();
    reader->release();
    ASSERT_EQ(1u, root->getChildrenCount());
    CCNode* inside = static_cast<CCNode*>(root->getChildren()->objectAtIndex(0));
    ASSERT_TRUE(dynamic_cast<CCLayer*>(inside) != NULL) << "the nested layout in the same folder was refused";
    ASSERT_EQ(2u, inside->getChildrenCount());
    CCNode* innermostNode = static_cast<CCNode*>(inside->getChildren()->objectAtIndex(0));
    EXPECT_TRUE(dynamic_cast<CCLayer*>(innermostNode) != NULL);
    // One folder up from the naming file is outside: an empty placeholder.
    CCNode* besideNode = static_cast<CCNode*>(inside->getChildren()->objectAtIndex(1));
    EXPECT_TRUE(dynamic_cast<CCLayer*>(besideNode) == NULL);
    std::vector<std::string> refusals;
    for (const std::string& line : log.lines()) {
        if (line.find("outside the game's folders") != std::string::npos) refusals.push_back(line);
    }
    // Exactly one refusal shows that the two layouts in the shared folder passed without a
    // message. The line checked next gives both paths with the .ccbi extension.
    EXPECT_EQ(1u, refusals.size());
    EXPECT_TRUE(log.contains(elsewhere.file("sub/inner.ccbi") + " names " + elsewhere.file("beside.ccbi")));
    root->release();
    CCFileUtils::setResourceRoot(NULL);
}

TEST_F(ReaderTest, SelfNestingFileStops)
{
    TempDir dir;
    LayoutFileBuilder b;
    // The root is itself a placeholder that names its own file, so each load asks for the next
    // one.
    b.sequences(0).autoPlay(-1).node("CCBFile").props(1).ccbFile("ccbFile", "self.ccbi").children(0);
    dir.write("self.ccbi", b.bytes());
    CCFileUtils::setResourceRoot(dir.path().c_str());
    LogCapture log;
    CCBReader* reader = new CCBReader(CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary());
    CCNode* root = reader->readNodeGraphFromFile("self.ccbi", NULL, CCSizeMake(10, 10));
    reader->release();
    CCFileUtils::setResourceRoot(NULL);
    // Reaching the limit on nested files ends the chain but keeps the tree built so far, unlike a
    // tree that passes the node depth limit, which is not returned at all.
    EXPECT_NE((CCNode*)NULL, root);
    EXPECT_TRUE(log.contains("nested layout files too deep"));
}

TEST_F(ReaderTest, AutoPlayRunsBeforeTheRootIsReturned)
{
    LayoutFileBuilder b;
    // The id of 4 differs from the sequence's place in the list, which is 0, so autoplay must look
    // the sequence up by id.
    b.sequences(1).sequence(1, "a", 4).autoPlay(4).node("CCNode").props(0).children(0);
    CCNode* root = readLayout(b.bytes());
    ASSERT_NE((CCNode*)NULL, root);
    // No tick has passed and the node has no keyframes, so the one action belongs to the sequence
    // itself and was started during the read.
    EXPECT_EQ(1u, root->numberOfRunningActions());

    LayoutFileBuilder none;
    none.sequences(1).sequence(1, "a", 4).autoPlay(-1).node("CCNode").props(0).children(0);
    EXPECT_EQ(0u, readLayout(none.bytes())->numberOfRunningActions());
}

TEST(ReaderHelpers, PathHelpers)
{
    EXPECT_STREQ("c.png", CCBReader::lastPathComponent(CCString::create("a/b/c.png"))->getCString());
    EXPECT_STREQ("c", CCBReader::lastPathComponent(CCString::create("c"))->getCString());
    // Only the last extension is removed, so "a/b.x.ccb" keeps its ".x" and its folder.
    EXPECT_STREQ("a/b.x", CCBReader::deletePathExtension(CCString::create("a/b.x.ccb"))->getCString());
    EXPECT_STREQ("ab", CCBReader::concat(CCString::create("a"), CCString::create("b"))->getCString());
}

} // namespace

// Nested layout files that together pass the tree's depth limit: the
// layout is not read (as one file nested too deep is not), rather than read
// without the levels that did not fit; one level less is read whole.
TEST_F(ReaderTest, NestedFilesDeeperThanTheTreeLimitAreNotRead)
{
    // Files of `levels` nodes each, the last node of each a placeholder that
    // the next file's root replaces; the last file has `extra` more. The
    // path from the root down: (files - 1) * (levels - 1) + levels + extra
    // nodes: 1,000 (the deepest tree) and 1,001.
    const int files = 5;
    // The paths are 4 * 199 + 200 + 4 = 1000 nodes for the first row and 1001 for the second. The
    // limit itself is thus still allowed and one node more is not.
    const int rows[][2] = {{200, 4}, {200, 5}};
    for (const auto& row : rows) {
        const int levels = row[0];
        const int extra = row[1];
        TempDir dir;
        for (int f = 0; f < files; ++f) {
            LayoutFileBuilder b;
            b.sequences(0).autoPlay(-1);
            // Four files give 199 plain nodes each, and their placeholders add none because the
            // next root takes their place. The last file gives 199 + extra nodes and one leaf: 796
            // + 203 + 1 = 1000 for an extra of 4.
            const int own = levels - 1 + (f + 1 == files ? extra : 0);
            for (int i = 0; i < own; ++i) b.node("CCNode").props(0).children(1);
            if (f + 1 < files) {
                b.node("CCBFile").props(1).ccbFile("ccbFile", "f" + std::to_string(f + 1) + ".ccb").children(0);
            } else {
                b.node("CCNode").props(0).children(0);
            }
            dir.write("f" + std::to_string(f) + ".ccbi", b.bytes());
        }
        CCFileUtils::setResourceRoot(dir.path().c_str());
        LogCapture log;
        CCBReader* reader = new CCBReader(CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary());
        CCNode* root = reader->readNodeGraphFromFile("f0.ccbi", NULL, CCSizeMake(10, 10));
        reader->release();
        CCFileUtils::setResourceRoot(NULL);
        const unsigned int nodes = (unsigned int)((files - 1) * (levels - 1) + levels + extra);
        // The log is checked too, so that a NULL from some other cause, such as a file that was
        // not found, does not pass.
        if (nodes > kCCNodeMaxTreeDepth) {
            EXPECT_EQ((CCNode*)NULL, root) << nodes;
            EXPECT_TRUE(log.contains("depth limit of 1000 nodes; not read")) << nodes;
            continue;
        }
        ASSERT_NE((CCNode*)NULL, root) << nodes;
        unsigned int count = 1;
        // Walks down the single chain, counting the root as 1 and adding one for each step. A
        // level left out or a placeholder left without its file would end the walk early and give
        // a smaller count.
        for (CCNode* n = root; n->getChildrenCount() == 1; ++count) {
            n = static_cast<CCNode*>(n->getChildren()->objectAtIndex(0));
        }
        EXPECT_EQ(nodes, count);
        EXPECT_FALSE(log.contains("refused"));
    }
}
