#ifndef TARVEX_AUDIO_CD_AUDIO_SESSION_H
#define TARVEX_AUDIO_CD_AUDIO_SESSION_H

// The platform's audio session, reduced to what the audio manager asks of it.
// A desktop has no session: the category is recorded, not enforced; whether
// other audio plays, the audio route, failing activations and interruptions
// are plain state that the platform layer (or a test) sets.

#include <functional>
#include <string>

#include "CDConfig.h"

NS_AUDIO_BEGIN

extern const char* const kCDAudioSessionCategoryAmbient;
extern const char* const kCDAudioSessionCategorySoloAmbient;
extern const char* const kCDAudioSessionCategoryPlayback;
extern const char* const kCDAudioSessionCategoryPlayAndRecord;

// Receives the session's interruptions.
class CDAudioSessionDelegate
{
public:
    virtual ~CDAudioSessionDelegate() {}
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
};

class CDAudioSession
{
public:
    static CDAudioSession* sharedSession();

    bool setCategory(const char* category);
    const std::string& category() const { return m_category; }
    // Fails while failNextActivations has failures left.
    bool setActive(bool active);
    bool isActive() const { return m_active; }
    bool isOtherAudioPlaying() const { return m_otherAudioPlaying; }
    // "" means no route (the device is muted).
    const std::string& audioRoute() const { return m_route; }

    void setDelegate(CDAudioSessionDelegate* delegate) { m_delegate = delegate; }
    CDAudioSessionDelegate* delegate() const { return m_delegate; }

    // Platform state and test controls.
    void setOtherAudioPlaying(bool playing) { m_otherAudioPlaying = playing; }
    void setAudioRoute(const char* route) { m_route = route ? route : ""; }
    void failNextActivations(int count) { m_failActivations = count; }
    void setCategoryFails(bool fails) { m_categoryFails = fails; }
    int activationAttempts() const { return m_activationAttempts; }
    void beginInterruption();
    void endInterruption();
    // Back to the start state (keeps the delegate).
    void reset();

    // Sleeping between activation retries; a test installs its own.
    typedef std::function<void(double seconds)> Sleeper;
    static void setSleeper(Sleeper sleeper);
    static void sleep(double seconds);

private:
    CDAudioSession();

    std::string m_category;
    std::string m_route;
    bool m_active = false;
    bool m_otherAudioPlaying = false;
    bool m_categoryFails = false;
    int m_failActivations = 0;
    int m_activationAttempts = 0;
    CDAudioSessionDelegate* m_delegate = nullptr;
};

NS_AUDIO_END

#endif
