/*
 * Runs SimpleAudioEngine's playBackgroundMusicAsync from Lua against a recording file system that
 * maps script paths to real ones. A path mapped to a URL and a local file queues a download task
 * holding the script function, and the test then plays the download service by hand. A path mapped
 * to a plain file starts playing at once. Both tests compare the count of held script functions
 * before and after, so a leaked function shows.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "LuaTestRunner.h"
#include "RecordingFileSystem.h"
#include "SimpleAudioEngine.h"
#include "TempDir.h"

using engine2d::CCFileUtils;

namespace {

void writeWav(const std::string& path, int frames)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed assertion returns from this helper only; the calling test goes on without the file.
    ASSERT_NE(nullptr, f);
    // Callers pass 16000 frames, which at 8000 Hz make two seconds of sound.
    std::vector<short> pcm(frames, 1000);
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
}

// Download-first music from a script: the binding hands the script function
// to the download task, and the task's end reaches it like the download
// service delivers it.
class AudioBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeWav(m_dir.file("plain.wav"), 16000);
        m_fs.m_map["music/plain"] = m_dir.file("plain.wav");
        // The bar separates the URL from the local target; the queued task carries them as url and
        // path.
        m_fs.m_map["music/remote"] = "http://example.invalid/remote.wav|" + m_dir.file("remote.wav");
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(&m_fs);
    }
    void TearDown() override
    {
        audio::SimpleAudioEngine::end();
        // The shared file utilities outlive the fixture, so they must let go of m_fs before it is
        // destroyed.
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
    }
    TempDir m_dir;
    RecordingFileSystem m_fs;
    LuaTestRunner m_lua;
};

TEST_F(AudioBindingTest, ADownloadFirstPathQueuesATaskWhoseEndCallsTheScriptOnce)
{
    int before = m_lua.functionCount();
    ASSERT_EQ(0, m_lua.run(
        "calls = {}\n"
        "local audio = SimpleAudioEngine:sharedEngine()\n"
        "audio:playBackgroundMusicAsync('music/remote', function(kind, result)\n"
        "    calls[#calls + 1] = kind .. ':' .. result\n"
        "    if result == 0 then audio:playBackgroundMusic('" + m_dir.file("remote.wav") + "', true) end\n"
        "end)\n"))
        << m_lua.errorText();
    ASSERT_EQ(1u, m_fs.m_tasks.size());
    const RecordingFileSystem::DownTask& task = m_fs.m_tasks[0];
    EXPECT_EQ(1, task.type);
    EXPECT_EQ("http://example.invalid/remote.wav", task.url);
    EXPECT_EQ(m_dir.file("remote.wav"), task.path);
    EXPECT_NE(0, task.handler);
    // The waiting task holds exactly one script function.
    EXPECT_EQ(before + 1, m_lua.functionCount());
    EXPECT_FALSE(audio::SimpleAudioEngine::sharedEngine()->isBackgroundMusicPlaying());

    // The download service: the file arrives, the event is raised, the
    // handler released.
    writeWav(task.path, 16000);
    // The task type and result 0 reach the script as kind and result, giving "1:0". Result 0 also
    // makes the script play the file, so it has to be written before this call.
    m_lua.engine()->executeDownFileCallBackEvent(task.handler, task.type, 0);
    m_lua.engine()->removeScriptHandler(task.handler);
    EXPECT_EQ("1:0", m_lua.eval("table.concat(calls, ',')"));
    EXPECT_TRUE(audio::SimpleAudioEngine::sharedEngine()->isBackgroundMusicPlaying());
    EXPECT_EQ(before, m_lua.functionCount());
    EXPECT_TRUE(m_lua.errors().empty()) << m_lua.errorText();
}

TEST_F(AudioBindingTest, APlainPathPlaysAtOnceAndGivesTheFunctionBack)
{
    int before = m_lua.functionCount();
    ASSERT_EQ(0, m_lua.run(
        "called = false\n"
        "SimpleAudioEngine:sharedEngine():playBackgroundMusicAsync('music/plain', function() called = true end)\n"))
        << m_lua.errorText();
    EXPECT_TRUE(m_fs.m_tasks.empty());
    EXPECT_TRUE(audio::SimpleAudioEngine::sharedEngine()->isBackgroundMusicPlaying());
    EXPECT_EQ("false", m_lua.eval("called"));
    // With no task to hold it, the function is given back without having been called.
    EXPECT_EQ(before, m_lua.functionCount());
    // The file system was asked for the script's own path, not the mapped one.
    EXPECT_EQ("music/plain", m_fs.m_asked.back());
}

} // namespace
