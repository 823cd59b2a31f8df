#ifndef TARVEX_AUDIO_CD_SOUND_ENGINE_H
#define TARVEX_AUDIO_CD_SOUND_ENGINE_H

// Short sounds through OpenAL: the device and context, a fixed pool of at most
// 32 sources, a growable table of buffer slots (the sound id is the slot
// index) and source groups that decide which source a new sound takes.
// Main thread, except loadBufferFromData (serialised by its own lock) and the
// asynchronous loader's thread.

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CCObject.h"
#include "CDAudioInterruptProtocol.h"
#include "CDConfig.h"

namespace engine2d {
class CCArray;
}

NS_AUDIO_BEGIN

class CDSoundSource;

// Buffer slot states.
enum
{
    CD_BS_EMPTY = 0,
    CD_BS_LOADED = 1,
    CD_BS_FAILED = 2,
};

struct _sourceInfo
{
    bool usable;
    ALuint sourceId;
    ALuint attachedBufferId;
};

struct _bufferInfo
{
    ALuint bufferId;
    int bufferState;
    void* bufferData;   // always NULL: OpenAL keeps its own copy
    ALenum format;
    ALsizei sizeInBytes;
    ALsizei frequencyInHertz;
};

struct _sourceGroup
{
    int startIndex;
    int currentIndex;
    int totalSources;
    bool enabled;          // true: silenced, the group plays nothing
    bool nonInterruptible;
    // One per source of the group: the source index << 1, bit 0 set while locked.
    std::vector<int> sourceStatuses;
};

// A load request of loadBuffersAsynchronously.
class CDBufferLoadRequest : public engine2d::CCObject
{
public:
    static CDBufferLoadRequest* create(int soundId, const char* filePath);
    bool init(int soundId, const char* filePath);
    int soundId() const { return m_soundId; }
    const std::string& filePath() const { return m_filePath; }

private:
    int m_soundId = -1;
    std::string m_filePath;
};

class CDSoundEngine : public engine2d::CCObject, public CDAudioInterruptProtocol
{
public:
    // How the engine opens OpenAL. The default opens the default device and
    // a context without attributes; a test may install an opener that makes
    // a loopback device (it then gives the context attributes too).
    typedef ALCdevice* (*DeviceOpener)(std::vector<ALCint>* contextAttributes);
    static void setDeviceOpener(DeviceOpener opener);

    static void setMixerSampleRate(float rate);
    static float mixerSampleRate();

    static CDSoundEngine* create();
    CDSoundEngine();
    virtual ~CDSoundEngine();
    // Opens OpenAL and makes the sources and the first 64 buffer slots. True
    // even when no device or context could be had: the engine then is not
    // functioning, every play gives CD_MUTE and every load fails.
    bool init();

    // Redefines the groups; refused (false, groups unchanged) when a count is
    // negative or the counts add up to more than the sources made. Entries
    // of the array that are no numbers count as 0.
    bool defineSourceGroups(engine2d::CCArray* counts);
    bool defineSourceGroups(const int* counts, int total);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId);
    void stopSourceGroup(int sourceGroupId);
    unsigned int sourceGroupTotal() const { return m_sourceGroupTotal; }

    // The OpenAL source name now playing the sound, or CD_MUTE / CD_NO_SOURCE.
    // A source holding a looping sound (playing or paused) or locked by a
    // CDSoundSource is never taken; in an interruptible group the source
    // taken may cut off a one-shot, the one taken least recently first.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();

    bool loadBuffer(int soundId, const char* filePath);
    bool loadBufferFromData(int soundId, void* data, ALenum format, ALsizei size, ALsizei freq);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    ALsizei bufferSizeInBytes(int soundId);
    ALsizei bufferFrequencyInHertz(int soundId);
    // The slot's OpenAL buffer name and state (0 / CD_BS_FAILED for ids outside the table).
    ALuint bufferIdForSound(int soundId);
    int bufferStateForSound(int soundId);
    int bufferTotal() const { return m_bufferTotal; }

    float masterGain();
    void setMasterGain(float newGainValue);

    bool mute() override { return m_mute; }
    void setMute(bool newMuteValue) override;
    bool enabled() override { return m_enabled; }
    void setEnabled(bool enabledValue) override;

    // A source of the group reserved for the caller, with the sound attached,
    // or NULL. Autoreleased; the source returns to the group when it goes.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    ALCcontext* openALContext() const { return m_context; }
    int sourceTotal() const { return m_sourceTotal; }
    ALenum lastErrorCode() const { return m_lastErrorCode; }
    bool functioning() const { return m_functioning; }
    bool getGainWorks() const { return m_getGainWorks; }
    float asynchLoadProgress() const { return m_asynchLoadProgress; }
    void setAsynchLoadProgress(float progress) { m_asynchLoadProgress = progress; }

    // Loads each request (array of CDBufferLoadRequest) on a worker thread in
    // order, advancing asynchLoadProgress, then posts kCDN_AsynchLoadComplete.
    // The engine joins the worker before it goes.
    void loadBuffersAsynchronously(engine2d::CCArray* loadRequests);
    void waitForAsynchLoad();

    // The OpenAL source name of a pool index (0 for an unusable index).
    ALuint sourceIdAtIndex(int index) const;
    bool isSourceLocked(int sourceIndex) const;

    // For CDSoundSource.
    void _lockSource(int sourceIndex, bool lock);
    void _attachSoundSource(CDSoundSource* source);
    void _detachSoundSource(CDSoundSource* source);
    bool _soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId);

private:
    void openAL();
    void generateSources();
    void setUpBuffers(int startIndex, int endIndex);
    void freeSourceGroups();
    int getSourceIndexForSourceGroup(int sourceGroupId);
    bool validSourceGroup(int sourceGroupId) const;
    void testGetGain();

    std::vector<_bufferInfo> m_buffers;
    _sourceInfo m_sources[CD_SOURCE_LIMIT];
    std::vector<_sourceGroup> m_sourceGroups;
    ALCcontext* m_context = NULL;
    ALCdevice* m_device = NULL;
    unsigned int m_sourceGroupTotal = 0;
    float m_preMuteGain = 1.0f;
    std::mutex m_mutexBufferLoad;
    bool m_mute = false;
    bool m_enabled = false;
    ALenum m_lastErrorCode = AL_NO_ERROR;
    bool m_functioning = false;
    std::atomic<float> m_asynchLoadProgress{0.0f};
    bool m_getGainWorks = false;
    int m_sourceTotal = 0;
    int m_bufferTotal = 0;

    std::set<CDSoundSource*> m_soundSources;
    std::thread m_asynchLoader;
};

NS_AUDIO_END

#endif
