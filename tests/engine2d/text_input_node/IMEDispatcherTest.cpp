/*
 * Exercises the shared keyboard dispatcher, first directly and then through the GL view standing
 * in for the keyboard. Receivers append every callback to one log owned by the fixture, so the
 * order of calls across several receivers can be compared as a plain list of strings. The
 * dispatcher and the view are shared objects that carry state from one test to the next. Tests
 * therefore count relative to a starting value, and receivers leave the dispatcher when they are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CCEGLView.h"
#include "CCIMEDelegate.h"
#include "CCIMEDispatcher.h"
#include "FakePlatformBackend.h"

using namespace engine2d;

namespace {

// A receiver that logs every call with its name and answers the attach and
// detach questions as told.
class Receiver : public CCIMEDelegate
{
public:
    // The log is borrowed and must outlive the receiver; the fixture's member does, as receivers
    // are locals of the test. Nothing here registers the receiver: constructing the base class
    // does that.
    Receiver(const std::string& name, std::vector<std::string>* log) : m_name(name), m_log(log) {}

    // Both answers are read at the moment of the question, so a test can change them between two
    // calls on the same receiver.
    bool canAttach = true;
    bool canDetach = true;
    std::string text;

    bool canAttachWithIME() override
    {
        m_log->push_back(m_name + ".canAttach");
        return canAttach;
    }
    void didAttachWithIME() override { m_log->push_back(m_name + ".didAttach"); }
    bool canDetachWithIME() override
    {
        m_log->push_back(m_name + ".canDetach");
        return canDetach;
    }
    void didDetachWithIME() override { m_log->push_back(m_name + ".didDetach"); }
    // The text is bounded by len and not by a terminator, so exactly len bytes are stored and
    // logged.
    void insertText(const char* t, int len) override
    {
        text.append(t, len);
        m_log->push_back(m_name + ".insert:" + std::string(t, len));
    }
    void deleteBackward() override { m_log->push_back(m_name + ".delete"); }
    const char* getContentText() override { return text.c_str(); }
    void keyboardWillShow(CCIMEKeyboardNotificationInfo& info) override { notice("willShow", info); }
    void keyboardDidShow(CCIMEKeyboardNotificationInfo& info) override { notice("didShow", info); }
    void keyboardWillHide(CCIMEKeyboardNotificationInfo& info) override { notice("willHide", info); }
    void keyboardDidHide(CCIMEKeyboardNotificationInfo& info) override { notice("didHide", info); }

private:
    // Any nonzero rectangle or duration adds "(frame)" to the entry. An expected log with bare
    // names thus also asserts that the whole notice was zero.
    void notice(const char* what, CCIMEKeyboardNotificationInfo& info)
    {
        bool zero = info.begin.equals(CCRectZero) && info.end.equals(CCRectZero) && info.duration == 0;
        m_log->push_back(m_name + "." + what + (zero ? "" : "(frame)"));
    }

    std::string m_name;
    std::vector<std::string>* m_log;
};

typedef std::vector<std::string> Log;

class IMEDispatcherTest : public ::testing::Test
{
protected:
    CCIMEDispatcher* dispatcher = CCIMEDispatcher::sharedDispatcher();
    Log log;
};

TEST_F(IMEDispatcherTest, ReceiversRegisterWhileTheyExistNewestFirst)
{
    // The count is taken first because other delegates may already be registered with the shared
    // dispatcher.
    size_t before = dispatcher->delegateCount();
    {
        Receiver a("a", &log);
        Receiver b("b", &log);
        EXPECT_EQ(before + 2, dispatcher->delegateCount());
        // Adding a receiver that is already registered, or NULL, leaves the count as it was, so no
        // receiver gets a notice twice.
        dispatcher->addDelegate(&a);
        dispatcher->addDelegate(NULL);
        EXPECT_EQ(before + 2, dispatcher->delegateCount());
        CCIMEKeyboardNotificationInfo info = {CCRectZero, CCRectZero, 0};
        dispatcher->dispatchKeyboardWillShow(info);
        dispatcher->dispatchKeyboardDidHide(info);
        EXPECT_EQ((Log{"b.willShow", "a.willShow", "b.didHide", "a.didHide"}), log);
    }
    EXPECT_EQ(before, dispatcher->delegateCount());
    // No expectation follows: the call only has to return normally.
    dispatcher->removeDelegate(NULL);
}

TEST_F(IMEDispatcherTest, TextGoesToTheAttachedReceiverOnly)
{
    Receiver a("a", &log);
    Receiver b("b", &log);
    // With nobody attached, text and deletions are dropped and the content is an empty string, not
    // a null pointer.
    dispatcher->dispatchInsertText("x", 1);
    dispatcher->dispatchDeleteBackward();
    EXPECT_STREQ("", dispatcher->getContentText());
    EXPECT_TRUE(log.empty()) << "nothing attached";

    ASSERT_TRUE(a.attachWithIME());
    EXPECT_EQ(&a, dispatcher->getAttachedDelegate());
    log.clear();
    // The length decides, not the terminator: "hello" with 2 delivers "he". The zero length and
    // the NULL text below are dropped before they reach the receiver, hence only two log entries.
    dispatcher->dispatchInsertText("hello", 2);
    dispatcher->dispatchInsertText("", 0);
    dispatcher->dispatchInsertText(NULL, 3);
    dispatcher->dispatchDeleteBackward();
    EXPECT_EQ((Log{"a.insert:he", "a.delete"}), log);
    // Still "he" after the deletion, because this receiver's deleteBackward only logs and leaves
    // its text alone.
    EXPECT_STREQ("he", dispatcher->getContentText());
    EXPECT_TRUE(a.detachWithIME());
}

// One takeover attempt: "a" may hold the keyboard already, then "b" asks for it. The name becomes
// the test's suffix, so it has to be a valid identifier part.
struct AttachCase
{
    const char* name;
    bool firstAttached;
    bool firstCanDetach;
    bool secondCanAttach;
    bool result;
    const char* expectedAttached;   // "a", "b" or ""
};

class AttachTable : public IMEDispatcherTest, public ::testing::WithParamInterface<AttachCase>
{
};

TEST_P(AttachTable, TakingTheKeyboardNeedsBothToAgree)
{
    const AttachCase& c = GetParam();
    Receiver a("a", &log);
    Receiver b("b", &log);
    if (c.firstAttached) {
        ASSERT_TRUE(a.attachWithIME());
    }
    // Set only after the first attachment, so the refusals bear on the takeover alone.
    a.canDetach = c.firstCanDetach;
    b.canAttach = c.secondCanAttach;
    EXPECT_EQ(c.result, b.attachWithIME());
    CCIMEDelegate* attached = dispatcher->getAttachedDelegate();
    std::string who = attached == &a ? "a" : (attached == &b ? "b" : "");
    EXPECT_EQ(std::string(c.expectedAttached), who);
    a.canDetach = true;
    b.canDetach = true;
    // Both are removed by hand while still alive, so their destruction afterwards meets receivers
    // that are already gone from the dispatcher.
    dispatcher->removeDelegate(&a);
    dispatcher->removeDelegate(&b);
}

// In "NewcomerRefuses", a would let go but b.canAttach is false, so the attach returns false and a
// keeps the keyboard: a refusal by either side leaves the holder as it was.
INSTANTIATE_TEST_SUITE_P(Cases, AttachTable,
                         ::testing::Values(AttachCase{"Free", false, true, true, true, "b"},
                                           AttachCase{"FreeButRefused", false, true, false, false, ""},
                                           AttachCase{"TakenOver", true, true, true, true, "b"},
                                           AttachCase{"HolderRefuses", true, false, true, false, "a"},
                                           AttachCase{"NewcomerRefuses", true, true, false, false, "a"}),
                         [](const ::testing::TestParamInfo<AttachCase>& info) { return std::string(info.param.name); });

TEST_F(IMEDispatcherTest, TakeoverAndReattachRunTheCallbacksInOrder)
{
    Receiver a("a", &log);
    Receiver b("b", &log);
    a.attachWithIME();
    b.attachWithIME();
    // Both questions come before either notification. Nobody is told of a detach that a later
    // refusal would cancel.
    EXPECT_EQ((Log{"a.canAttach", "a.didAttach", "a.canDetach", "b.canAttach", "a.didDetach", "b.didAttach"}), log);
    log.clear();
    // Attaching the current holder again is not a shortcut: it runs the full takeover with b on
    // both sides, and b can still be asked to refuse.
    EXPECT_TRUE(b.attachWithIME());
    EXPECT_EQ((Log{"b.canDetach", "b.canAttach", "b.didDetach", "b.didAttach"}), log);

    log.clear();
    EXPECT_FALSE(a.detachWithIME()) << "not attached";
    b.canDetach = false;
    EXPECT_FALSE(b.detachWithIME());
    b.canDetach = true;
    EXPECT_TRUE(b.detachWithIME());
    EXPECT_EQ(nullptr, dispatcher->getAttachedDelegate());
}

TEST_F(IMEDispatcherTest, DestroyingTheAttachedReceiverDetachesSilently)
{
    // Held on the heap so the test can destroy it at a chosen moment while the dispatcher still
    // has it attached.
    std::unique_ptr<Receiver> a(new Receiver("a", &log));
    Receiver b("b", &log);
    a->attachWithIME();
    log.clear();
    a.reset();
    EXPECT_EQ(nullptr, dispatcher->getAttachedDelegate());
    EXPECT_TRUE(log.empty()) << "no detach callback";
    // Goes nowhere: the dispatcher must have forgotten the destroyed receiver, or this would call
    // into freed memory.
    dispatcher->dispatchInsertText("lost", 4);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(dispatcher->attachDelegateWithIME(NULL));
}

// A receiver whose detach destroys the one taking over.
TEST_F(IMEDispatcherTest, AReceiverDestroyedDuringATakeoverIsNotAttached)
{
    // Destroys the newcomer after both sides have agreed but before it is attached. The dispatcher
    // has to check again, after the callback, that the newcomer still exists.
    class Spoiler : public Receiver
    {
    public:
        using Receiver::Receiver;
        std::unique_ptr<Receiver>* victim = nullptr;
        void didDetachWithIME() override { victim->reset(); }
    };
    Spoiler a("a", &log);
    std::unique_ptr<Receiver> b(new Receiver("b", &log));
    a.victim = &b;
    a.attachWithIME();
    // Called on the dispatcher and not as b->attachWithIME(), since b is deleted during the call
    // and none of its own methods may be running then.
    EXPECT_FALSE(dispatcher->attachDelegateWithIME(b.get()));
    EXPECT_EQ(nullptr, dispatcher->getAttachedDelegate());
}

// ---- the GL view as keyboard stand-in

class GLViewTextTest : public IMEDispatcherTest
{
protected:
    // Members are initialised in order, so the fake backend exists before the shared view is
    // fetched.
    FakePlatformBackend backend;
    CCEGLView* view = CCEGLView::sharedOpenGLView();
};

TEST_F(GLViewTextTest, OpeningAndClosingTheKeyboardSendsNoticesWithAZeroFrame)
{
    Receiver a("a", &log);
    Receiver b("b", &log);
    view->setIMEKeyboardState(true);
    EXPECT_TRUE(backend.textInput);
    EXPECT_TRUE(view->isKeyboardShown());
    // Asking for the state the keyboard is already in sends nothing, and the same goes for the
    // second close. The log therefore holds one set of four notices per real change.
    view->setIMEKeyboardState(true);
    view->setIMEKeyboardState(false);
    EXPECT_FALSE(backend.textInput);
    view->setIMEKeyboardState(false);
    EXPECT_EQ((Log{"b.willShow", "a.willShow", "b.didShow", "a.didShow", "b.willHide", "a.willHide", "b.didHide",
                   "a.didHide"}),
              log);
}

TEST_F(GLViewTextTest, TypedTextAndKeysReachTheAttachedReceiverWhileTheKeyboardIsUp)
{
    Receiver a("a", &log);
    a.attachWithIME();
    log.clear();
    view->onTextInput("x");
    view->onKeyDown(kCCPlatformKeyBackspace);
    EXPECT_TRUE(log.empty()) << "keyboard down";

    view->setIMEKeyboardState(true);
    log.clear();
    // A two-byte character arrives as one insertion, not byte by byte.
    view->onTextInput("\xC3\xA9");
    view->onKeyDown(kCCPlatformKeyBackspace);
    view->onKeyDown(kCCPlatformKeyReturn);
    // Escape leaves no trace in the log, while Return is delivered as the text "\n".
    view->onKeyDown(kCCPlatformKeyEscape);
    EXPECT_EQ((Log{"a.insert:\xC3\xA9", "a.delete", "a.insert:\n"}), log);

    // A composition is held, never delivered by itself; committed text or a
    // deletion drops it.
    view->onTextEditing("ni");
    EXPECT_EQ("ni", view->getMarkedText());
    view->onTextInput("\xE4\xBD\xA0");
    EXPECT_EQ("", view->getMarkedText());
    view->onTextEditing("ha");
    // The deletion does both: it drops the composition "ha" and still reaches the receiver, as the
    // last "a.delete" shows.
    view->onKeyDown(kCCPlatformKeyBackspace);
    EXPECT_EQ("", view->getMarkedText());
    EXPECT_EQ((Log{"a.insert:\xC3\xA9", "a.delete", "a.insert:\n", "a.insert:\xE4\xBD\xA0", "a.delete"}), log);
    // The view is shared, so the keyboard is lowered for the tests that follow.
    view->setIMEKeyboardState(false);
}

} // namespace
