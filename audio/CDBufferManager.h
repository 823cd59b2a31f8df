#ifndef TARVEX_AUDIO_CD_BUFFER_MANAGER_H
#define TARVEX_AUDIO_CD_BUFFER_MANAGER_H

// Sound files by path to the sound engine's buffer slots, reusing the slots
// of released files first.

#include <map>
#include <string>
#include <vector>

#include "CCObject.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDSoundEngine;

class CDBufferManager : public engine2d::CCObject
{
public:
    CDBufferManager();
    bool initWithEngine(CDSoundEngine* engine);

    // The file's sound id, loading it into a slot when create is true; -1
    // when it is not loaded and create is false, or when it cannot be loaded.
    int bufferForFile(const char* filePath, bool create);
    void releaseBufferForFile(const char* filePath);

private:
    std::map<std::string, int> m_loadedBuffers;
    std::vector<int> m_freedBuffers;
    CDSoundEngine* m_soundEngine = nullptr;   // not retained
    int m_nextBufferId = 0;
};

NS_AUDIO_END

#endif
