#ifndef TARVEX_AUDIO_CD_CONFIG_H
#define TARVEX_AUDIO_CD_CONFIG_H

// Limits, result codes and notification names shared by the audio engine.

#define NS_AUDIO_BEGIN namespace audio {
#define NS_AUDIO_END }

NS_AUDIO_BEGIN

// playSound results that name no source: nothing was played because playing
// is off, the sound is not loaded or the group is silenced ...
const unsigned int CD_MUTE = 0xFEEDBAB;
// ... or no source could be had, or OpenAL refused the play.
const unsigned int CD_NO_SOURCE = 0xFEEDFAC;

// The sound engine's fixed source pool and its growable buffer-slot table.
const int CD_SOURCE_LIMIT = 32;
const int CD_BUFFERS_START = 64;
const int CD_BUFFERS_INCREMENT = 16;

const float CD_SAMPLE_RATE_DEFAULT = 44100.0f;

// Notifications of the audio notification centre (CDNotificationCenter).
extern const char* const kCDN_BadAlContext;
extern const char* const kCDN_AsynchLoadComplete;
extern const char* const kCDN_AudioManagerInitialised;
// The application's lifecycle notices, posted by the application shell.
extern const char* const kCDN_ApplicationWillResignActive;
extern const char* const kCDN_ApplicationDidBecomeActive;
extern const char* const kCDN_ApplicationWillTerminate;

NS_AUDIO_END

#endif
