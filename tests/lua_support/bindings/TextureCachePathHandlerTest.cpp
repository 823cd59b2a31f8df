// The texture cache asks the game file system for the real path of every
// image it reads, and the file system asks the scripts' path handler. The
// handler may purge the shared cache, or load the same image, while the
// cache method that asked waits for the answer: the method finishes on the
// cache that is shared when the handler returns, and what it hands back is
// a texture that cache holds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "BindingTestHost.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCScheduler.h"
#include "CCTextureCache.h"
#include "CFileSystem.h"
#include "ImageFixtures.h"
#include "TempDir.h"

namespace {

class TextureCachePathHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PngFixture png;
        png.width = 2;
        png.height = 3;
        png.rows.assign(2 * 3 * 3, 90);
        dir.write("img.png", makePng(png));
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(CFileSystem::getInstance());
        ASSERT_EQ("", host.run("bindtest.gl(); IMG = '" + dir.file("img.png") + "'"));
    }
    void TearDown() override
    {
        CFileSystem::getInstance()->unregisterScriptPathHandler();
        engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
        engine2d::CCTextureCache::purgeSharedTextureCache();
        engine2d::CCFileUtils::setWriteablePath(NULL);
    }

    TempDir dir;
    BindingTestHost host;
};

// Each case: what the path handler does on its first call (then it only
// answers the path), and the load that runs it.
struct HandlerCase
{
    const char* name;
    const char* onFirstCall;
    const char* load; // leaves the texture in the global `got`
};

const HandlerCase kCases[] = {
    {"purges the cache during addImage", "CCTextureCache:purgeSharedTextureCache()",
     "got = CCTextureCache:sharedTextureCache():addImage(IMG)"},
    {"purges and reloads during addImage",
     "CCTextureCache:purgeSharedTextureCache(); inner = CCTextureCache:sharedTextureCache():addImage(p)",
     "got = CCTextureCache:sharedTextureCache():addImage(IMG)"},
    {"loads the same image during addImage", "inner = CCTextureCache:sharedTextureCache():addImage(p)",
     "got = CCTextureCache:sharedTextureCache():addImage(IMG)"},
    {"purges the cache during a sprite's creation", "CCTextureCache:purgeSharedTextureCache()",
     "got = CCSprite:create(IMG):getTexture()"},
};

TEST_F(TextureCachePathHandlerTest, HandlerThatChangesTheCacheDuringALoad)
{
    for (const HandlerCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ("", host.run(std::string(R"(
            got, inner = nil, nil
            CCTextureCache:purgeSharedTextureCache()
            local calls = 0
            CFileSystem:getInstance():registerScriptPathHandler(function(p)
                calls = calls + 1
                if calls == 1 then )") + c.onFirstCall + R"( end
                return p
            end)
            )" + c.load + R"(
            bindtest.drain()
            collectgarbage("collect")
            assert(calls >= 1, "the handler ran")
            assert(got, "a texture")
            assert(inner == nil or inner == got, "the image loaded inside is the one handed out")
            local cache = CCTextureCache:sharedTextureCache()
            assert(cache:textureForKey(IMG) == got, "the shared cache holds it")
            assert(got:getPixelsWide() == 2 and got:getPixelsHigh() == 3)
            -- Loaded once: asked again, the cache answers without the handler.
            local before = calls
            assert(cache:addImage(IMG) == got)
            assert(calls == before)
            CFileSystem:getInstance():unregisterScriptPathHandler()
        )"));
    }
}

TEST_F(TextureCachePathHandlerTest, HandlerThatPurgesTheCacheDuringAnAsynchronousLoad)
{
    ASSERT_EQ("", host.run(R"(
        delivered = nil
        CCTextureCache:purgeSharedTextureCache()
        local calls = 0
        CFileSystem:getInstance():registerScriptPathHandler(function(p)
            calls = calls + 1
            if calls == 1 then CCTextureCache:purgeSharedTextureCache() end
            return p
        end)
        CCTextureCache:sharedTextureCache():addImageAsync(IMG, function(t) delivered = t end)
        assert(calls == 1, "the handler ran")
    )"));
    // The request was filed in the cache that is shared now: its loader
    // decodes the image and the scheduler hands it over. Waits for that (a
    // condition, with a generous bound for a loaded machine).
    engine2d::CCScheduler* scheduler = engine2d::CCDirector::sharedDirector()->getScheduler();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool delivered = false;
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        scheduler->update(0.0f);
        lua_State* L = host.state();
        lua_getglobal(L, "delivered");
        delivered = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!delivered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(delivered) << "the image never arrived";
    EXPECT_EQ("", host.run(R"(
        assert(CCTextureCache:sharedTextureCache():textureForKey(IMG) == delivered)
        assert(delivered:getPixelsWide() == 2)
        CFileSystem:getInstance():unregisterScriptPathHandler()
    )"));
}

} // namespace
