#ifndef TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_H
#define TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_H

// The one audio interface of the program: background music on the audio
// manager's music channel and short effects on the sound engine. Every path
// goes through the file utilities' real-path hook first; volumes are clamped
// to 0..1. Main thread.

#include "CDConfig.h"
#include "TypeInfo.h"

NS_AUDIO_BEGIN

class SimpleAudioEngine : public TypeInfo
{
public:
    SimpleAudioEngine();
    ~SimpleAudioEngine();

    long getClassTypeInfo() override;

    // Created on first call.
    static SimpleAudioEngine* sharedEngine();
    // Deletes the singleton and shuts the audio down; the next sharedEngine
    // builds everything again.
    static void end();

    void preloadBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic(const char* pszFilePath, bool bLoop = false);
    // A plain real path plays at once, looping; the handler is not called and
    // is released at once.
    // A download-first real path ("URL|local path") queues a download task of
    // type 1 for the handler and plays nothing: the script plays the local
    // file when the download event reaches it.
    void playBackgroundMusicAsync(const char* pszFilePath, int nHandler);
    // bReleaseData is not used.
    void stopBackgroundMusic(bool bReleaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();

    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);

    // The effect's id (for stopEffect; never given twice in a run), or the
    // sound engine's result codes: 0xFEEDBAB when the file cannot be loaded
    // or sound is off, 0xFEEDFAC when looping effects hold every source.
    unsigned int playEffect(const char* pszFilePath, bool bLoop = false);
    void stopEffect(unsigned int nSoundId);
    void preloadEffect(const char* pszFilePath);
    void unloadEffect(const char* pszFilePath);
    void pauseAllEffects();
    void resumeAllEffects();
};

NS_AUDIO_END

#endif
