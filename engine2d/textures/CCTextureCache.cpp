#include "CCTextureCache.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCImage.h"
#include "CCObjectHold.h"
#include "CCScheduler.h"
#include "CCScriptSupport.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCThread.h"

NS_CC_BEGIN

namespace {

// One asynchronous request.
struct AsyncStruct
{
    std::string filename; // full path
    CCObject* target;     // retained while the request lives
    SEL_CallFuncO selector;
    int handler;
};

// One answer of the loader: a decoded image, or none with the reason.
struct ImageInfo
{
    AsyncStruct* asyncStruct;
    CCImage* image; // owned; NULL when the request failed
    CCImage::EImageFormat imageType;
    std::string error;
};

std::string lowerCase(const char* text)
{
    std::string s = text;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)tolower(c); });
    return s;
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// The loader's test, case as written: other spellings are not decoded here.
bool asyncImageType(const std::string& name, CCImage::EImageFormat& type)
{
    if (contains(name, ".jpg") || contains(name, ".jpeg")) {
        type = CCImage::kFmtJpg;
    } else if (contains(name, ".png") || contains(name, ".PNG")) {
        type = CCImage::kFmtPng;
    } else if (contains(name, ".tiff") || contains(name, ".TIFF")) {
        type = CCImage::kFmtTiff;
    } else {
        return false;
    }
    return true;
}

CCTextureCache* g_sharedTextureCache = NULL;

} // namespace

// The loader thread with its two queues. The request queue is filled by the
// main thread and emptied by the loader; the result queue the other way
// round. No lock is held while decoding or calling back.
struct CCTextureCache::AsyncLoader
{
    std::thread thread;
    std::mutex requestMutex;
    std::condition_variable requestReady;
    std::deque<AsyncStruct*> requests;
    bool needQuit = false;

    std::mutex resultMutex;
    std::deque<ImageInfo*> results;

    void run()
    {
        CCThread thread;
        thread.createAutoreleasePool();
        for (;;) {
            AsyncStruct* request = NULL;
            {
                std::unique_lock<std::mutex> lock(requestMutex);
                requestReady.wait(lock, [this] { return needQuit || !requests.empty(); });
                if (needQuit) {
                    return;
                }
                request = requests.front();
                requests.pop_front();
            }

            ImageInfo* info = new ImageInfo();
            info->asyncStruct = request;
            info->image = NULL;
            info->imageType = CCImage::kFmtUnKnown;
            if (!asyncImageType(request->filename, info->imageType)) {
                info->error = "unsupported format " + request->filename;
            } else {
                CCImage* image = new CCImage();
                if (image->initWithImageFileThreadSafe(request->filename.c_str(), info->imageType)) {
                    info->image = image;
                } else {
                    image->release();
                    info->error = "can not load " + request->filename;
                }
            }
            std::lock_guard<std::mutex> lock(resultMutex);
            results.push_back(info);
        }
    }
};

static void releaseRequest(AsyncStruct* request)
{
    CC_SAFE_RELEASE(request->target);
    if (request->handler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->removeScriptHandler(request->handler);
        }
    }
    delete request;
}

CCTextureCache::CCTextureCache()
: m_pTextures(new CCDictionary())
, m_pLoader(NULL)
, m_nAsyncRefCount(0)
{
    CCAssert(g_sharedTextureCache == NULL, "g_sharedTextureCache == __null");
}

CCTextureCache::~CCTextureCache()
{
    stopLoader();
    CC_SAFE_RELEASE(m_pTextures);
}

CCTextureCache* CCTextureCache::sharedTextureCache()
{
    if (!g_sharedTextureCache) {
        g_sharedTextureCache = new CCTextureCache();
    }
    return g_sharedTextureCache;
}

void CCTextureCache::purgeSharedTextureCache()
{
    CCTextureCache* cache = g_sharedTextureCache;
    if (!cache) {
        return;
    }
    g_sharedTextureCache = NULL;
    // The scheduler retains the cache while deliveries are pending: let go
    // of it so that the cache (and its loader) end now.
    if (cache->m_nAsyncRefCount > 0) {
        cache->m_nAsyncRefCount = 0;
        CCDirector::sharedDirector()->getScheduler()->unscheduleSelector(
            schedule_selector(CCTextureCache::addImageAsyncCallBack), cache);
    }
    cache->release();
}

const char* CCTextureCache::description()
{
    return CCString::createWithFormat("<CCTextureCache | Number of textures = %u>", m_pTextures->count())
        ->getCString();
}

void CCTextureCache::startLoader()
{
    m_pLoader = new AsyncLoader();
    AsyncLoader* loader = m_pLoader;
    m_pLoader->thread = std::thread([loader] { loader->run(); });
}

void CCTextureCache::stopLoader()
{
    if (!m_pLoader) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pLoader->requestMutex);
        m_pLoader->needQuit = true;
    }
    m_pLoader->requestReady.notify_all();
    m_pLoader->thread.join();

    // Nothing is delivered any more: release what the requests held.
    for (AsyncStruct* request : m_pLoader->requests) {
        releaseRequest(request);
    }
    for (ImageInfo* info : m_pLoader->results) {
        CC_SAFE_RELEASE(info->image);
        releaseRequest(info->asyncStruct);
        delete info;
    }
    delete m_pLoader;
    m_pLoader = NULL;
}

namespace {

// The file hook hands every path to the scripts' path handler, which may
// purge the shared cache (or add the same image) while a cache method waits
// for it. The method keeps its cache alive meanwhile and files what it made
// in the cache that is shared once the handler has returned.
class CacheHold
{
public:
    explicit CacheHold(CCTextureCache* cache) : m_cache(cache), m_shared(g_sharedTextureCache == cache)
    {
        m_cache->retain();
    }
    ~CacheHold() { m_cache->release(); }
    CacheHold(const CacheHold&) = delete;
    CacheHold& operator=(const CacheHold&) = delete;

    // The cache to file into now.
    CCTextureCache* current() const
    {
        return (m_shared && g_sharedTextureCache != m_cache) ? CCTextureCache::sharedTextureCache() : m_cache;
    }

private:
    CCTextureCache* m_cache;
    bool m_shared;
};

} // namespace

CCTexture2D* CCTextureCache::addImage(const char* path)
{
    CCAssert(path != NULL, "path != __null");
    if (path == NULL) {
        return NULL;
    }
    CacheHold hold(this);
    std::string fullpath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(path);
    CCTexture2D* texture = cachedFor(fullpath);
    if (texture) {
        return texture;
    }

    std::string lowerPath = lowerCase(path);
    if (contains(lowerPath, ".pvr")) {
        return addPVRImage(fullpath.c_str());
    }

    CCImage::EImageFormat type = CCImage::kFmtUnKnown;
    if (contains(lowerPath, ".png")) {
        type = CCImage::kFmtPng;
    } else if (contains(lowerPath, ".jpg") || contains(lowerPath, ".jpeg")) {
        type = CCImage::kFmtJpg;
    } else if (contains(lowerPath, ".tif") || contains(lowerPath, ".tiff")) {
        type = CCImage::kFmtTiff;
    } else if (contains(lowerPath, ".abb")) {
        type = CCImage::kFmtAbb;
    }

    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> data(
        CCFileUtils::sharedFileUtils()->getFileData(fullpath.c_str(), "rb", &size));
    if (!data) {
        return NULL;
    }
    // What is made here goes when memory runs out (std::bad_alloc) on the
    // way: the cache is as it was.
    CCImage* image = new CCImage();
    CCObjectHold imageHold(image);
    image->release();
    bool decoded = image->initWithImageData(data.get(), (int)std::min<unsigned long>(size, 0x7FFFFFFF), type, 0, 0, 8);
    data.reset();
    if (!decoded) {
        return NULL;
    }

    // A handler may have loaded the same file meanwhile: that one is kept.
    CCTextureCache* store = hold.current();
    if (CCTexture2D* loaded = store->cachedFor(fullpath)) {
        return loaded;
    }
    texture = new CCTexture2D();
    bool made;
    try {
        made = texture->initWithImage(image);
        if (made) {
            store->storeTexture(texture, fullpath);
        }
    } catch (...) {
        texture->release();
        throw;
    }
    if (made) {
        texture->release();
    } else {
        // The texture released itself.
        CCLog("CCTextureCache: couldn't add image: %s", path);
        texture = NULL;
    }
    return texture;
}

CCTexture2D* CCTextureCache::addPVRImage(const char* path)
{
    CCAssert(path != NULL, "path != __null");
    if (path == NULL) {
        return NULL;
    }
    std::string key = path;
    CCTexture2D* texture = cachedFor(key);
    if (texture) {
        return texture;
    }
    std::string fullpath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(path);
    CacheHold hold(this);
    texture = new CCTexture2D();
    if (texture->initWithPVRFile(fullpath.c_str())) {
        texture->autorelease();
        CCTextureCache* store = hold.current();
        if (CCTexture2D* loaded = store->cachedFor(key)) {
            return loaded;
        }
        store->storeTexture(texture, key);
        return texture;
    }
    CCLog("CCTextureCache: couldn't add PVRImage: %s", path);
    texture->release();
    return NULL;
}

CCTexture2D* CCTextureCache::addUIImage(CCImage* image, const char* key)
{
    CCAssert(image != NULL, "image != __null");
    if (image == NULL) {
        return NULL;
    }
    std::string forKey;
    if (key) {
        forKey = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(key);
        CCTexture2D* cached = cachedFor(forKey);
        if (cached) {
            return cached;
        }
    }
    CCTexture2D* texture = new CCTexture2D();
    if (!texture->initWithImage(image)) {
        // The texture released itself; nothing is stored or handed out.
        return NULL;
    }
    if (key) {
        // An empty key names nothing: the texture is handed out uncached.
        if (!forKey.empty()) {
            storeTexture(texture, forKey);
        }
        texture->autorelease();
    }
    return texture;
}

void CCTextureCache::addImageAsync(const char* path, int nHandler)
{
    CCAssert(path != NULL, "path != __null");
    if (path == NULL) {
        return;
    }
    CacheHold hold(this);
    CCFileUtils* fileUtils = CCFileUtils::sharedFileUtils();
    const char* mapped = fileUtils->getRealFilePath(path);
    std::string realPath = mapped ? mapped : path;
    size_t bar = realPath.find('|');
    if (bar != std::string::npos) {
        // Downloaded first; the finished task calls addImageAsync again.
        std::string url = realPath.substr(0, bar);
        std::string local = realPath.substr(bar + 1);
        fileUtils->addDownTask(0, url.c_str(), local.c_str(), nHandler);
        return;
    }
    hold.current()->addImageAsync(realPath.c_str(), NULL, NULL, nHandler);
}

void CCTextureCache::addImageAsync(const char* path, CCObject* target, SEL_CallFuncO selector, int nHandler)
{
    CCAssert(path != NULL, "path != __null");
    if (path == NULL) {
        return;
    }
    std::string fullpath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(path);
    CCTexture2D* texture = cachedFor(fullpath);
    if (texture) {
        // Keep everything alive through the answers: a handler may drop the
        // texture, the target or the cache.
        this->retain();
        texture->retain();
        CC_SAFE_RETAIN(target);
        if (nHandler) {
            CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
            if (engine) {
                engine->executeImageAsyncCallBackEvent(nHandler, texture);
                engine->removeScriptHandler(nHandler);
            }
        }
        if (target && selector) {
            (target->*selector)(texture);
        }
        CC_SAFE_RELEASE(target);
        texture->release();
        this->release();
        return;
    }

    if (!m_pLoader) {
        startLoader();
    }
    if (m_nAsyncRefCount == 0) {
        CCDirector::sharedDirector()->getScheduler()->scheduleSelector(
            schedule_selector(CCTextureCache::addImageAsyncCallBack), this, 0, false);
    }
    ++m_nAsyncRefCount;

    CC_SAFE_RETAIN(target);
    AsyncStruct* request = new AsyncStruct();
    request->filename = fullpath;
    request->target = target;
    request->selector = selector;
    request->handler = nHandler;
    {
        std::lock_guard<std::mutex> lock(m_pLoader->requestMutex);
        m_pLoader->requests.push_back(request);
    }
    m_pLoader->requestReady.notify_one();
}

void CCTextureCache::addImageAsyncCallBack(float dt)
{
    CC_UNUSED_PARAM(dt);
    if (!m_pLoader) {
        return;
    }
    ImageInfo* info = NULL;
    {
        std::lock_guard<std::mutex> lock(m_pLoader->resultMutex);
        if (m_pLoader->results.empty()) {
            return;
        }
        info = m_pLoader->results.front();
        m_pLoader->results.pop_front();
    }

    // A handler may purge the cache: stay alive until the end of the step.
    this->retain();
    AsyncStruct* request = info->asyncStruct;
    CCTexture2D* texture = NULL;
    if (info->image) {
        texture = new CCTexture2D();
        if (texture->initWithImage(info->image)) {
            storeTexture(texture, request->filename);
            texture->autorelease();
        } else {
            // Released itself (too large): the requester gets no texture.
            texture = NULL;
        }
        info->image->release();
    } else {
        CCLog("CCTextureCache: %s", info->error.c_str());
    }
    delete info;

    if (texture) {
        texture->retain();
    }
    if (request->handler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->executeImageAsyncCallBackEvent(request->handler, texture);
            engine->removeScriptHandler(request->handler);
        }
        request->handler = 0;
    }
    if (request->target && request->selector) {
        (request->target->*request->selector)(texture);
    }
    CC_SAFE_RELEASE(texture);
    releaseRequest(request);

    // A purge during the calls already unscheduled the step.
    if (m_nAsyncRefCount > 0 && --m_nAsyncRefCount == 0) {
        CCDirector::sharedDirector()->getScheduler()->unscheduleSelector(
            schedule_selector(CCTextureCache::addImageAsyncCallBack), this);
    }
    this->release();
}

CCTexture2D* CCTextureCache::textureForKey(const char* key)
{
    if (key == NULL) {
        return NULL;
    }
    return cachedFor(CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(key));
}

// Every key goes through the form the table keeps, or a texture below a deep
// folder would never be found again and each add would load its file anew.
CCTexture2D* CCTextureCache::cachedFor(const std::string& key)
{
    return (CCTexture2D*)m_pTextures->objectForKey(ccStoredDictKey(key));
}

void CCTextureCache::storeTexture(CCTexture2D* texture, const std::string& key)
{
    const std::string stored = ccStoredDictKey(key);
    forgetKey(stored);
    m_keyOfTexture[texture] = stored;
    m_pTextures->setObject(texture, stored);
}

void CCTextureCache::forgetKey(const std::string& key)
{
    if (CCTexture2D* held = cachedFor(key)) {
        m_keyOfTexture.erase(held);
    }
}

void CCTextureCache::removeAllTextures()
{
    m_keyOfTexture.clear();
    m_pTextures->removeAllObjects();
}

void CCTextureCache::removeUnusedTextures()
{
    if (m_pTextures->count() == 0) {
        return;
    }
    // Collected first: the table is not changed while it is walked.
    std::vector<std::string> unused;
    CCDictElement* element = NULL;
    CCDICT_FOREACH(m_pTextures, element)
    {
        if (element->getObject()->retainCount() == 1) {
            unused.push_back(element->getStrKey());
        }
    }
    for (const std::string& key : unused) {
        forgetKey(key);
        m_pTextures->removeObjectForKey(ccStoredDictKey(key));
    }
}

void CCTextureCache::removeTexture(CCTexture2D* texture)
{
    if (!texture) {
        return;
    }
    auto found = m_keyOfTexture.find(texture);
    if (found != m_keyOfTexture.end()) {
        const std::string key = found->second;
        m_keyOfTexture.erase(found);
        m_pTextures->removeObjectForKey(ccStoredDictKey(key));
    }
}

void CCTextureCache::removeTextureForKey(const char* textureKeyName)
{
    if (textureKeyName == NULL) {
        return;
    }
    // An empty name is no key (the table refuses empty keys).
    std::string key = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(textureKeyName);
    if (!key.empty()) {
        forgetKey(key);
        m_pTextures->removeObjectForKey(ccStoredDictKey(key));
    }
}

void CCTextureCache::reloadAllTextures()
{
}

void CCTextureCache::dumpCachedTextureInfo()
{
    unsigned int count = 0;
    unsigned long totalBytes = 0;
    CCDictElement* element = NULL;
    CCDICT_FOREACH(m_pTextures, element)
    {
        CCTexture2D* texture = (CCTexture2D*)element->getObject();
        totalBytes += (unsigned long)texture->getPixelsWide() * texture->getPixelsHigh()
                      * texture->bitsPerPixelForFormat() / 8;
        count++;
    }
    (void)count;
    (void)totalBytes;
}

NS_CC_END
