/*
 * Maps each loaded path to a slot number and has the sound engine load or unload that slot. A
 * number comes from the released ones first, then from a rising counter; a failed load is not
 * remembered, so the next request tries the file again.
 */
#include "CDBufferManager.h"

#include "CDSoundEngine.h"

NS_AUDIO_BEGIN

CDBufferManager::CDBufferManager()
{
}

bool CDBufferManager::initWithEngine(CDSoundEngine* engine)
{
    m_soundEngine = engine;
    m_nextBufferId = 0;
    return engine != nullptr;
}

int CDBufferManager::bufferForFile(const char* filePath, bool create)
{
    std::string key = filePath ? filePath : "";
    auto it = m_loadedBuffers.find(key);
    if (it != m_loadedBuffers.end()) {
        return it->second;
    }
    if (!create || !m_soundEngine) {
        return -1;
    }
    int soundId;
    // The last number released is reused first: after releasing 1 and then 0, the next file gets
    // 0.
    if (!m_freedBuffers.empty()) {
        soundId = m_freedBuffers.back();
        m_freedBuffers.pop_back();
    } else {
        soundId = m_nextBufferId++;
    }
    if (m_soundEngine->loadBuffer(soundId, filePath)) {
        m_loadedBuffers[key] = soundId;
        return soundId;
    }
    // The unused number goes back to the list, so failed loads do not use up slots.
    m_freedBuffers.push_back(soundId);
    return -1;
}

void CDBufferManager::releaseBufferForFile(const char* filePath)
{
    auto it = m_loadedBuffers.find(filePath ? filePath : "");
    if (it == m_loadedBuffers.end()) {
        return;
    }
    int soundId = it->second;
    if (m_soundEngine) {
        m_soundEngine->unloadBuffer(soundId);
    }
    m_loadedBuffers.erase(it);
    m_freedBuffers.push_back(soundId);
}

NS_AUDIO_END
