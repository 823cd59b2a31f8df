/*
 * Checks the shared texture cache end to end: one texture per file or key, removal by texture, by
 * key or when unused, and asynchronous loads answered through the scheduler. Image files are
 * generated below the test's root, so each expected colour and size is known. An asynchronous
 * request is queued by addImageAsync, decoded on the loader's thread and answered on a scheduler
 * tick, first to the script handler and then to the native receiver. The tests therefore have to
 * tick the scheduler themselves before they look at any queued answer. Retain counts and the
 * recorded script calls show whether each request let go of what it held.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "CCFileUtils.h"
#include "CCImage.h"
#include "CCScheduler.h"
#include "CCSprite.h"
#include "LogCapture.h"
#include "RecordingFileSystem.h"
#include "RecordingScriptEngine.h"
#include "ScopedAutoreleasePool.h"
#include "TextureTestFixture.h"

using namespace engine2d;

namespace {

class TextureCacheTest : public TextureTest
{
protected:
    // Asked for anew on each call, because some tests purge the shared cache midway and a stored
    // pointer would then refer to the old one.
    CCTextureCache* cache() { return CCTextureCache::sharedTextureCache(); }

    // Ticks the scheduler until nothing is pending, recording how many
    // answers each tick gave. The loader decodes on its own thread, so a
    // tick may find nothing yet; the wall clock only bounds a hung loader.
    std::vector<size_t> tickUntilDone(RecordingScriptEngine& engine)
    {
        std::vector<size_t> perTick;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (cache()->getPendingAsyncCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            // The engine's record keeps growing over the test, so the answers of one tick are the
            // difference between the counts before and after it.
            size_t before = engine.count("executeImageAsyncCallBackEvent");
            CCDirector::sharedDirector()->getScheduler()->update(1 / 60.0f);
            size_t delivered = engine.count("executeImageAsyncCallBackEvent") - before;
            // Ticks without an answer are left out, since their number depends on how fast the
            // loader's thread runs. Three loads with idle ticks between them still give {1, 1, 1}.
            if (delivered) perTick.push_back(delivered);
            std::this_thread::yield();
        }
        // If the deadline ended the loop, requests are still pending and this reports it; the test
        // goes on, as EXPECT does not stop it.
        EXPECT_EQ(0, cache()->getPendingAsyncCount());
        return perTick;
    }

    // Native receiver of asynchronous loads.
    struct Receiver : public CCObject
    {
        // Holds plain pointers without retaining them, so they are for comparing with textures
        // that the cache still holds.
        std::vector<CCTexture2D*> got;
        void loaded(CCObject* t) { got.push_back((CCTexture2D*)t); }
    };
};

TEST_F(TextureCacheTest, OneTexturePerFile)
{
    std::string full = writeSolidPng("img/a.png", 2, 2, 255, 0, 0);
    CCTexture2D* relative = cache()->addImage("img/a.png");
    ASSERT_NE(nullptr, relative);
    // The same file is asked for by its full path here and by its relative path above; both must
    // lead to one entry, or the file would take up memory twice.
    EXPECT_EQ(relative, cache()->addImage(full.c_str()));
    EXPECT_EQ(relative, cache()->textureForKey("img/a.png"));
    EXPECT_EQ(nullptr, cache()->textureForKey("img/none.png"));
    EXPECT_EQ(nullptr, cache()->addImage("img/none.png"));
}

// A file whose full path is longer than the table keeps a key (a game below a
// deep folder) is still one texture: found again by its path, removed by it.
TEST_F(TextureCacheTest, AFileBelowADeepFolderIsOneTexture)
{
    // Three folder names of 100 characters and two slashes give 302 characters, before the root in
    // front and the file name behind are added.
    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
    writeSolidPng(deep + "/a.png", 2, 2, 255, 0, 0);
    writeSolidPng(deep + "/b.png", 2, 2, 0, 255, 0);
    CCTexture2D* a = cache()->addImage((deep + "/a.png").c_str());
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, cache()->addImage((deep + "/a.png").c_str()));
    EXPECT_EQ(a, cache()->textureForKey((deep + "/a.png").c_str()));
    CCTexture2D* b = cache()->addImage((deep + "/b.png").c_str());
    ASSERT_NE(nullptr, b);
    // Both paths share their first 302 characters and differ only at the end, so a key cut off at
    // a fixed length would take b for a.
    EXPECT_NE(a, b);
    cache()->removeTextureForKey((deep + "/a.png").c_str());
    EXPECT_EQ(nullptr, cache()->textureForKey((deep + "/a.png").c_str()));
    EXPECT_EQ(b, cache()->textureForKey((deep + "/b.png").c_str()));
    cache()->removeTexture(b);
    EXPECT_EQ(nullptr, cache()->textureForKey((deep + "/b.png").c_str()));
}

TEST_F(TextureCacheTest, ExtensionsInAnyCaseLoadSynchronously)
{
    for (const char* name : {"u.PNG", "m.Png", "g.abb", "noext"}) {
        // The bytes are a PNG whatever the name says, so loading may not depend on the extension
        // being known or written in lower case.
        writeSolidPng(name, 1, 1, 0, 255, 0);
        EXPECT_NE(nullptr, cache()->addImage(name)) << name;
    }
}

TEST_F(TextureCacheTest, UnusedTexturesGoAndUsedOnesStay)
{
    writeSolidPng("a.png", 1, 1, 1, 2, 3);
    writeSolidPng("b.png", 1, 1, 1, 2, 3);
    // Nobody keeps this texture, while the sprite below holds a reference to its own. That
    // difference is what removeUnusedTextures goes by.
    cache()->addImage("a.png");
    CCSprite* sprite = CCSprite::create("b.png");
    ASSERT_NE(nullptr, sprite);
    cache()->removeUnusedTextures();
    EXPECT_EQ(nullptr, cache()->textureForKey("a.png"));
    EXPECT_EQ(sprite->getTexture(), cache()->textureForKey("b.png"));
    // Removal by texture takes the entry out even though the sprite still uses the texture; the
    // sprite's own reference keeps it alive.
    cache()->removeTexture(sprite->getTexture());
    EXPECT_EQ(nullptr, cache()->textureForKey("b.png"));
}

TEST_F(TextureCacheTest, DecodedImagesWithAndWithoutKey)
{
    std::string bytes = png(1, 1, {9, 9, 9, 255});
    CCImage* img = new CCImage();
    ASSERT_TRUE(img->initWithImageData((void*)bytes.data(), (int)bytes.size()));
    // Without a key there is nothing to find the texture by later, so each call makes a new one
    // that belongs to the caller and must be released by it.
    CCTexture2D* a = cache()->addUIImage(img, NULL);
    CCTexture2D* b = cache()->addUIImage(img, NULL);
    EXPECT_NE(a, b);
    EXPECT_EQ(1u, a->retainCount()); // the caller's
    a->release();
    b->release();
    CCTexture2D* keyed = cache()->addUIImage(img, "k");
    EXPECT_EQ(keyed, cache()->addUIImage(img, "k"));
    EXPECT_EQ(keyed, cache()->textureForKey("k"));

    // An image larger than GL allows gives nothing, and nothing is cached.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(0);
    // With the limit at 0 even this 1 x 1 image is too large. TearDown purges the configuration,
    // so the limit does not reach later tests.
    EXPECT_EQ(nullptr, cache()->addUIImage(img, "big"));
    EXPECT_EQ(nullptr, cache()->textureForKey("big"));
    img->release();
}

// Removal by texture, by key and of the unused ones, in random orders,
// against a table of key to texture: each texture goes with its own key only,
// and a key stored again (removed first) is found again.
TEST_F(TextureCacheTest, RandomRemovalsByTextureOrKeyLeaveTheSameTableAsTheKeys)
{
    std::string bytes = png(1, 1, {9, 9, 9, 255});
    CCImage* img = new CCImage();
    ASSERT_TRUE(img->initWithImageData((void*)bytes.data(), (int)bytes.size()));
    for (unsigned int seed = 1; seed <= 8; ++seed) {
        // Adds the seed to a failure message, so that the failing sequence can be run again by
        // itself.
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::map<std::string, CCTexture2D*> model;
        // The textures handed out are autoreleased into this pool; once it
        // goes, the cache holds them alone.
        ScopedAutoreleasePool pool;
        for (int step = 0; step < 200; ++step) {
            // Only 40 keys for 200 steps, so keys are often added twice, removed while absent and
            // stored again after removal.
            const std::string key = "k" + std::to_string(rng() % 40);
            switch (rng() % 4) {
            // Two of the four cases add, so that the table fills up in spite of the two cases that
            // remove.
            case 0:
            case 1: {
                CCTexture2D* t = cache()->addUIImage(img, key.c_str());
                ASSERT_NE(nullptr, t);
                // A key that is still stored must give back its old texture; only a key that is
                // new or was removed may bring a different one.
                if (model.count(key)) {
                    EXPECT_EQ(model[key], t);
                }
                model[key] = t;
                break;
            }
            case 2:
                if (!model.empty()) {
                    auto it = model.begin();
                    std::advance(it, (long)(rng() % model.size()));
                    // The cache goes first because the texture is read through the iterator, which
                    // erase makes invalid.
                    cache()->removeTexture(it->second);
                    model.erase(it);
                }
                break;
            default:
                // The key may be absent here. The cache must then change nothing, just as erase on
                // the map does nothing for an unknown key.
                cache()->removeTextureForKey(key.c_str());
                model.erase(key);
                break;
            }
        }
        // Goes through every possible key and not just those in the model, so an entry that
        // outlived its removal is found as well.
        for (int k = 0; k < 40; ++k) {
            const std::string key = "k" + std::to_string(k);
            auto it = model.find(key);
            EXPECT_EQ(it == model.end() ? nullptr : it->second, cache()->textureForKey(key.c_str())) << key;
        }
        // Nothing else holds them: all go as unused, and the table is empty.
        CCPoolManager::sharedPoolManager()->currentPool()->clear();
        cache()->removeUnusedTextures();
        // Only the keys are read from here on, since the pointers in the model may refer to
        // textures that are already freed.
        for (const auto& kv : model) {
            EXPECT_EQ(nullptr, cache()->textureForKey(kv.first.c_str()));
        }
    }
    img->release();
}

TEST_F(TextureCacheTest, AsynchronousLoadsArriveOnePerTickInOrder)
{
    ScopedScriptEngine engine;
    // Made on the heap with a count of 1, so that the references taken by pending requests can be
    // read from its retain count.
    Receiver* receiver = new Receiver();
    const char* names[] = {"a.png", "b.jpg", "c.PNG"};
    writeSolidPng("a.png", 2, 2, 255, 0, 0);
    // Three components for each of 2 x 2 pixels make the 12 bytes, all of value 200.
    root.write("b.jpg", makeJpeg(2, 2, 3, std::vector<unsigned char>(12, 200)));
    writeSolidPng("c.PNG", 2, 2, 0, 0, 255);
    for (int i = 0; i < 3; i++) {
        cache()->addImageAsync(names[i], receiver, callfuncO_selector(Receiver::loaded), 11 + i);
    }
    // The test's own reference and three requests make 4. Without the extra ones a receiver
    // released early could be called after its end.
    EXPECT_EQ(4u, receiver->retainCount()); // one per request
    std::vector<size_t> perTick = tickUntilDone(*engine);
    // One answer per tick spreads the work of making textures over frames, even when the loader
    // has decoded several images by then.
    EXPECT_EQ(std::vector<size_t>({1, 1, 1}), perTick);

    std::vector<ScriptCall> calls = engine->callsOf("executeImageAsyncCallBackEvent");
    ASSERT_EQ(3u, calls.size());
    for (int i = 0; i < 3; i++) {
        // The handlers 11, 12 and 13 were given out in the order of the requests, so they also
        // prove the order of the answers.
        EXPECT_EQ(11 + i, calls[i].ints[0]);
        EXPECT_EQ((const void*)cache()->textureForKey(names[i]), calls[i].objects[0]);
        EXPECT_EQ(cache()->textureForKey(names[i]), receiver->got[i]);
    }
    EXPECT_EQ(3u, engine->count("removeScriptHandler"));
    // The script handler is answered before the native receiver.
    EXPECT_EQ("executeImageAsyncCallBackEvent", engine->ops()[0]);
    // Each answered request has released the receiver again, which brings the count from 4 back to
    // the test's own 1.
    EXPECT_EQ(1u, receiver->retainCount());
    receiver->release();

    // The step is unscheduled: further ticks change nothing.
    engine->clear();
    CCDirector::sharedDirector()->getScheduler()->update(1 / 60.0f);
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(TextureCacheTest, ACachedTextureIsAnsweredInsideTheCall)
{
    ScopedScriptEngine engine;
    writeSolidPng("a.png", 1, 1, 1, 1, 1);
    CCTexture2D* t = cache()->addImage("a.png");
    // May live on the stack, because the answer is given before addImageAsync returns and no
    // request stays behind that could refer to it.
    Receiver receiver;
    cache()->addImageAsync("a.png", &receiver, callfuncO_selector(Receiver::loaded), 5);
    EXPECT_EQ(std::vector<std::string>({"executeImageAsyncCallBackEvent", "removeScriptHandler"}), engine->ops());
    ASSERT_EQ(1u, receiver.got.size());
    EXPECT_EQ(t, receiver.got[0]);
    EXPECT_EQ(0, cache()->getPendingAsyncCount());
}

TEST_F(TextureCacheTest, FailedAsynchronousLoadsAreAnsweredWithoutTexture)
{
    ScopedScriptEngine engine;
    LogCapture log;
    writeSolidPng("m.Png", 1, 1, 1, 1, 1);
    writeSolidPng("big.png", 4, 4, 1, 1, 1);
    root.write("bad.png", "not a png");
    // A limit of 2 refuses the 4 x 4 image but lets the 1 x 1 one through, so m.Png can fail only
    // for its name.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(2);
    cache()->addImageAsync("m.Png", 1);     // the loader's test is case-sensitive
    cache()->addImageAsync("bad.png", 2);   // cannot be decoded
    cache()->addImageAsync("big.png", 3);   // larger than GL allows
    tickUntilDone(*engine);
    std::vector<ScriptCall> calls = engine->callsOf("executeImageAsyncCallBackEvent");
    ASSERT_EQ(3u, calls.size());
    for (const ScriptCall& c : calls) {
        // A failure is still answered, with a null texture, so that a waiting script learns of it
        // and its handler is removed like any other.
        EXPECT_EQ(nullptr, c.objects[0]) << c;
    }
    EXPECT_EQ(3u, engine->count("removeScriptHandler"));
    EXPECT_TRUE(log.contains("unsupported format"));
    EXPECT_TRUE(log.contains("can not load"));
    EXPECT_EQ(nullptr, cache()->textureForKey("big.png"));
}

TEST_F(TextureCacheTest, DownloadFirstPathsBecomeImageTasks)
{
    ScopedScriptEngine engine;
    RecordingFileSystem fs;
    // The entry holds the address and the local path with a bar between them; the task below must
    // carry the two parts separately.
    fs.m_map["face.png"] = "http://example.test/face.png|" + root.file("face.png");
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(&fs);
    cache()->addImageAsync("face.png", 42);
    // Taken out right after the call, so that the load of the local file further down does not go
    // through the recorder, and before fs goes out of scope.
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
    ASSERT_EQ(1u, fs.m_tasks.size());
    EXPECT_EQ(0, fs.m_tasks[0].type);
    EXPECT_EQ("http://example.test/face.png", fs.m_tasks[0].url);
    EXPECT_EQ(root.file("face.png"), fs.m_tasks[0].path);
    EXPECT_EQ(42, fs.m_tasks[0].handler);
    // Nothing is answered or queued in the cache yet: handler 42 travels with the task and is
    // handed back in by the second call.
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_EQ(0, cache()->getPendingAsyncCount());

    // The finished download loads the local file.
    writeSolidPng("face.png", 1, 1, 0, 0, 0);
    // With no target and no selector, only the script handler is answered.
    cache()->addImageAsync(fs.m_tasks[0].path.c_str(), NULL, NULL, 42);
    tickUntilDone(*engine);
    EXPECT_EQ(1u, engine->count("executeImageAsyncCallBackEvent"));
}

TEST_F(TextureCacheTest, PurgingWithRequestsPendingJoinsTheLoader)
{
    ScopedScriptEngine engine;
    Receiver* receiver = new Receiver();
    for (int i = 0; i < 4; i++) {
        writeSolidPng("p" + std::to_string(i) + ".png", 2, 2, 1, 1, 1);
        cache()->addImageAsync(("p" + std::to_string(i) + ".png").c_str(), receiver,
                               callfuncO_selector(Receiver::loaded), 100 + i);
    }
    // No tick has run since the requests were made, so none can have been answered, however many
    // images the loader has decoded meanwhile.
    CCTextureCache::purgeSharedTextureCache();
    // Every request let go of its target and handler, unanswered.
    EXPECT_EQ(1u, receiver->retainCount());
    EXPECT_EQ(4u, engine->count("removeScriptHandler"));
    EXPECT_EQ(0u, engine->count("executeImageAsyncCallBackEvent"));
    EXPECT_TRUE(receiver->got.empty());
    receiver->release();

    // A new cache loads again on a new loader.
    cache()->addImageAsync("p0.png", 7);
    tickUntilDone(*engine);
    EXPECT_EQ(1u, engine->count("executeImageAsyncCallBackEvent"));
}

TEST_F(TextureCacheTest, AHandlerMayPurgeTheCache)
{
    ScopedScriptEngine engine;
    writeSolidPng("a.png", 1, 1, 1, 1, 1);
    writeSolidPng("b.png", 1, 1, 1, 1, 1);
    // Two requests, so that the second is still waiting when the answer to the first purges the
    // cache.
    cache()->addImageAsync("a.png", 1);
    cache()->addImageAsync("b.png", 2);
    bool purged = false;
    engine->setHook([&](const ScriptCall& c) {
        // The purge happens inside the cache's own scheduled step, which must not touch the cache
        // after the handler returns. The flag lets it happen just once.
        if (c.op == "executeImageAsyncCallBackEvent" && !purged) {
            purged = true;
            CCTextureCache::purgeSharedTextureCache();
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits for the flag and does not use tickUntilDone, which would ask cache() for its pending
    // count and so reach for a new cache after the purge.
    while (!purged && std::chrono::steady_clock::now() < deadline) {
        CCDirector::sharedDirector()->getScheduler()->update(1 / 60.0f);
        std::this_thread::yield();
    }
    // The hook refers to the local flag, so it is taken off before the flag goes out of scope.
    engine->setHook(nullptr);
    EXPECT_TRUE(purged);
    // One handler was answered and the other dropped by the purge; each must be removed exactly
    // once.
    EXPECT_EQ(2u, engine->count("removeScriptHandler"));
}

} // namespace
