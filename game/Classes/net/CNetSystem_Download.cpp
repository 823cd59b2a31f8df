// CNetSystem: download tasks and their delivery on the main thread.

#include <cstring>

#include "CCScriptSupport.h"
#include "CCTextureCache.h"
#include "CNetSystem.h"

using engine2d::CCScriptEngineManager;
using engine2d::CCScriptEngineProtocol;

namespace {

// A downloaded image goes to the texture cache, which loads it off the main
// thread and then calls and releases the handler.
void loadIntoTextureCache(const char* path, int handler)
{
    engine2d::CCTextureCache::sharedTextureCache()->addImageAsync(path, NULL, NULL, handler);
}

CNetSystem::ImageTaskLoader s_imageTaskLoader = &loadIntoTextureCache;

void releaseHandler(CCScriptEngineProtocol* engine, int handler)
{
    if (engine && handler)
    {
        engine->removeScriptHandler(handler);
    }
}

} // namespace

void CNetSystem::setImageTaskLoader(ImageTaskLoader loader)
{
    s_imageTaskLoader = loader ? loader : &loadIntoTextureCache;
}

void CNetSystem::addDownTask(int type, const char* url, const char* path, int handler)
{
    m_downTasks.add(TDownTask(type, url ? url : "", path ? path : "", handler));
}

void CNetSystem::addDownTask(const char* spec, int handler)
{
    const char* bar = spec ? strchr(spec, '|') : NULL;
    if (!bar)
    {
        // Nothing will ever call the handler: give its function back.
        releaseHandler(CCScriptEngineManager::sharedManager()->getScriptEngine(), handler);
        return;
    }
    std::string url(spec, bar - spec);
    addDownTask(kDownTaskScript, url.c_str(), bar + 1, handler);
}

void CNetSystem::setDownFileRun()
{
    m_downTasks.startWorker();
}

bool CNetSystem::isDownTaskFree()
{
    return m_downTasks.isFree();
}

void CNetSystem::deliver(const TDownTask& task)
{
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    switch (task.type)
    {
    case kDownTaskImage:
        if (task.result == 0 && s_imageTaskLoader)
        {
            // The texture cache calls and releases the handler once loaded.
            s_imageTaskLoader(task.path.c_str(), task.handler);
            return;
        }
        if (engine && task.handler)
        {
            engine->executeImageAsyncCallBackEvent(task.handler, NULL);
        }
        break;
    case kDownTaskMusic:
    case kDownTaskScript:
        if (engine && task.handler)
        {
            engine->executeDownFileCallBackEvent(task.handler, task.type, task.result);
        }
        break;
    default:
        break;
    }
    releaseHandler(engine, task.handler);
}
