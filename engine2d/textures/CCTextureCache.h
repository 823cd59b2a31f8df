#ifndef ENGINE2D_TEXTURE_CACHE_H
#define ENGINE2D_TEXTURE_CACHE_H

// The process-wide store of the textures made from image files, keyed by
// full path, so that every node naming a file shares one GL texture.
//
// Asynchronous loads decode on a loader thread and are turned into textures
// on the main thread, at most one per scheduler tick, in request order. The
// requester (a script handler, and/or a target with a selector) is answered
// once, with the texture, or with none when the file could not be loaded.
// The loader thread starts with the first asynchronous miss and is stopped
// and joined when the cache is destroyed; requests still queued then are
// dropped (their targets and handlers released without a call).

#include <string>
#include <unordered_map>

#include "CCObject.h"

NS_CC_BEGIN

class CCDictionary;
class CCImage;
class CCTexture2D;

class CC_DLL CCTextureCache : public CCObject
{
public:
    CCTextureCache();
    virtual ~CCTextureCache();

    const char* description(void);

    static CCTextureCache* sharedTextureCache();
    // Destroys the shared cache (joining its loader); the next
    // sharedTextureCache makes a new, empty one.
    static void purgeSharedTextureCache();

    // The cached texture of the file, loaded now when missing; NULL when it
    // cannot be loaded. Not autoreleased: the cache holds it.
    CCTexture2D* addImage(const char* path);

    // The scripts' entry: the path goes through the file-system hook; a real
    // path "url|local" becomes an image download task whose completion comes
    // back here with the local path.
    void addImageAsync(const char* path, int nHandler);
    // Answers at once (inside the call) when the texture is cached.
    void addImageAsync(const char* path, CCObject* target, SEL_CallFuncO selector, int nHandler = 0);
    // The delivery step, scheduled every tick while requests are pending.
    void addImageAsyncCallBack(float dt);

    // A texture of a decoded image. With a key it is cached under the key's
    // full path (a texture already there is returned instead); without one a
    // new texture is made every time and the caller owns its one reference;
    // an empty key caches nothing (the texture is autoreleased).
    // NULL when no texture can be made of the image.
    CCTexture2D* addUIImage(CCImage* image, const char* key);

    CCTexture2D* textureForKey(const char* key);
    void removeAllTextures();
    // Drops the textures that nothing but the cache retains.
    void removeUnusedTextures();
    void removeTexture(CCTexture2D* texture);
    void removeTextureForKey(const char* textureKeyName);
    // Walks the cache and adds up the sizes; prints nothing.
    void dumpCachedTextureInfo();

    // Keyed by the path as passed.
    CCTexture2D* addPVRImage(const char* path);

    // Nothing to reload: the GL context is never lost on this platform.
    static void reloadAllTextures();

    // Requests not yet answered.
    int getPendingAsyncCount() const { return m_nAsyncRefCount; }

private:
    struct AsyncLoader;

    void startLoader();
    void stopLoader();
    // The texture stored under the key (as the table keeps it), or NULL.
    CCTexture2D* cachedFor(const std::string& key);
    // Every change of the table goes through these two, which keep the key
    // of each texture beside it: removeTexture finds it without a walk.
    void storeTexture(CCTexture2D* texture, const std::string& key);
    void forgetKey(const std::string& key);

    CCDictionary* m_pTextures;
    // Each texture of the table is stored under one key (every store is of
    // a texture made for it).
    std::unordered_map<CCTexture2D*, std::string> m_keyOfTexture;
    AsyncLoader* m_pLoader;
    int m_nAsyncRefCount;
};

NS_CC_END

#endif
