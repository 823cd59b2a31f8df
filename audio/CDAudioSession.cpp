/*
 * Holds the audio session's state as plain values and can be told to refuse: a failing setCategory
 * or setActive returns false and leaves the recorded category or active flag as it was.
 * Interruptions go straight to the delegate, if one is set. The sleeper is kept outside the
 * session object, so reset() does not touch it.
 */
#include "CDAudioSession.h"

#include <chrono>
#include <thread>

NS_AUDIO_BEGIN

const char* const kCDAudioSessionCategoryAmbient = "Ambient";
const char* const kCDAudioSessionCategorySoloAmbient = "SoloAmbient";
const char* const kCDAudioSessionCategoryPlayback = "Playback";
const char* const kCDAudioSessionCategoryPlayAndRecord = "PlayAndRecord";

namespace {

void realSleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

CDAudioSession::Sleeper s_sleeper = realSleep;

} // namespace

CDAudioSession* CDAudioSession::sharedSession()
{
    static CDAudioSession s_session;
    return &s_session;
}

CDAudioSession::CDAudioSession()
{
    reset();
}

void CDAudioSession::reset()
{
    m_category = kCDAudioSessionCategorySoloAmbient;
    m_route = "Speaker";
    m_active = false;
    m_otherAudioPlaying = false;
    m_categoryFails = false;
    m_failActivations = 0;
    m_activationAttempts = 0;
}

bool CDAudioSession::setCategory(const char* category)
{
    if (m_categoryFails || !category) {
        return false;
    }
    m_category = category;
    return true;
}

bool CDAudioSession::setActive(bool active)
{
    ++m_activationAttempts;
    // Deactivating does not fail or use up a failure, though it counts as an attempt. After
    // failNextActivations(2), two setActive(true) calls return false and the third succeeds,
    // adding 3 attempts.
    if (active && m_failActivations > 0) {
        --m_failActivations;
        return false;
    }
    m_active = active;
    return true;
}

void CDAudioSession::beginInterruption()
{
    if (m_delegate) {
        m_delegate->beginInterruption();
    }
}

void CDAudioSession::endInterruption()
{
    if (m_delegate) {
        m_delegate->endInterruption();
    }
}

void CDAudioSession::setSleeper(Sleeper sleeper)
{
    // An empty sleeper brings back the real one, as calling an empty std::function would throw.
    s_sleeper = sleeper ? sleeper : Sleeper(realSleep);
}

void CDAudioSession::sleep(double seconds)
{
    s_sleeper(seconds);
}

NS_AUDIO_END
