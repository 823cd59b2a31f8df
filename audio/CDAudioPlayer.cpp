/*
 * Streams 16-bit sound through a few recycled OpenAL buffers. Frames go from m_stream through
 * m_scratch into a buffer; m_queued records which file frames each queued buffer holds, and played
 * buffers return to m_freeBuffers. service() does this recycling, on the worker thread or for a
 * direct caller, while the control methods change the same state under m_mutex; methods ending in
 * Locked expect it to be held. The end of the music puts the player in s_finished, under a
 * separate lock, until deliverFinishedNotices() calls the delegate.
 */
#include "CDAudioPlayer.h"

#include <algorithm>
#include <chrono>

#include "CCCommon.h"

using engine2d::CCLog;

NS_AUDIO_BEGIN

namespace {

// Read once in init(), so a change affects only players made later.
bool s_useWorkerThread = true;

// Players whose music ended, waiting for the main thread.
std::mutex s_finishedMutex;
std::vector<CDAudioPlayer*> s_finished;

// The destructor calls this after joining the worker, so that thread cannot add the player again
// afterwards.
void forgetFinished(CDAudioPlayer* player)
{
    std::lock_guard<std::mutex> lock(s_finishedMutex);
    s_finished.erase(std::remove(s_finished.begin(), s_finished.end(), player), s_finished.end());
}

} // namespace

void CDAudioPlayer::setUseWorkerThread(bool use)
{
    s_useWorkerThread = use;
}

void CDAudioPlayer::deliverFinishedNotices()
{
    for (;;) {
        CDAudioPlayer* player = nullptr;
        {
            // The lock covers only the removal. A delegate that deletes a player reaches
            // forgetFinished(), which takes this same non-recursive mutex.
            std::lock_guard<std::mutex> lock(s_finishedMutex);
            if (s_finished.empty()) {
                return;
            }
            player = s_finished.front();
            s_finished.erase(s_finished.begin());
        }
        // A delegate may destroy players; each is taken out of the list
        // before its delegate runs, and a destroyed one removes itself.
        if (player->m_delegate) {
            player->m_delegate->audioPlayerDidFinishPlaying(player, true);
        }
    }
}

CDAudioPlayer* CDAudioPlayer::createWithContentsOfFile(const char* path)
{
    CDAudioPlayer* p = new CDAudioPlayer();
    if (!p->init(path)) {
        delete p;
        return nullptr;
    }
    return p;
}

CDAudioPlayer::CDAudioPlayer()
{
}

bool CDAudioPlayer::init(const char* path)
{
    if (!m_stream.open(path)) {
        return false;
    }
    // Clears any older error, so the check below sees only the result of alGenSources.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        m_source = 0;
        CCLog("Music: no OpenAL source for %s", path);
        return false;
    }
    alGenBuffers(kBufferCount, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &m_source);
        m_source = 0;
        std::fill(m_buffers, m_buffers + kBufferCount, 0);
        CCLog("Music: no OpenAL buffers for %s", path);
        return false;
    }
    // Music plays as it is: not positioned, not attenuated.
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(m_source, AL_GAIN, m_volume);
    alGetError();
    m_freeBuffers.assign(m_buffers, m_buffers + kBufferCount);
    takeStreamShape();
    // The worker starts last, because it calls service() at once and needs the source, buffers and
    // stream shape in place.
    if (s_useWorkerThread) {
        m_worker = std::thread(&CDAudioPlayer::workerLoop, this);
    }
    return true;
}

CDAudioPlayer::~CDAudioPlayer()
{
    if (m_worker.joinable()) {
        {
            // Setting m_quit under the mutex keeps the wake-up from falling between the worker's
            // test and its wait. The lock is released before the join, since the worker needs it
            // to leave its loop.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_worker.join();
    }
    forgetFinished(this);
    if (m_source) {
        alSourceStop(m_source);
        // OpenAL refuses to delete a buffer still attached to a source, so the queue is detached
        // and the source deleted first.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
    }
    if (m_buffers[0]) {
        alDeleteBuffers(kBufferCount, m_buffers);
    }
    alGetError();
}

void CDAudioPlayer::workerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // service() locks m_mutex itself, so it must be free here. The wait below ends early only
        // for m_quit; otherwise a refill step follows about every 20 ms.
        lock.unlock();
        service();
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this]() { return m_quit; });
    }
}

long CDAudioPlayer::positionLocked()
{
    if (m_queued.empty()) {
        return m_position;
    }
    ALint offset = 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    const Queued& front = m_queued.front();
    // The offset is added to the file frame where the front buffer begins, and capped at that
    // buffer's length. With startFrame 22050 and 11025 frames, offset 4000 gives 26050, and offset
    // 12000 gives 33075.
    return front.startFrame + std::min<long>(offset, front.frames);
}

// Empties the source and returns every queued buffer to the free list. m_position is left alone,
// so a caller that wants to keep the place must read it first, as stop() does.
void CDAudioPlayer::unqueueAllLocked()
{
    alSourceStop(m_source);
    // A stopped source has every buffer processed.
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(m_source, 1, &b);
    }
    // This also detaches buffers the loop could not take, such as those queued on a source that
    // has not played yet, which do not count as processed.
    alSourcei(m_source, AL_BUFFER, 0);
    alGetError();
    for (const Queued& q : m_queued) {
        m_freeBuffers.push_back(q.buffer);
    }
    m_queued.clear();
}

// Returns true only if the buffer was queued. The caller then takes it off m_freeBuffers; on false
// it stays there for later use. Once m_endOfData is set, nothing more is decoded until
// primeLocked() clears it.
bool CDAudioPlayer::fillLocked(ALuint buffer)
{
    if (m_endOfData) {
        return false;
    }
    long n = m_stream.read(m_scratch.data(), m_framesPerBuffer);
    if (n == 0) {
        // The end of the file: loop or end. A read that failed (said by the
        // stream) ends the music: it never starts again from the top.
        if (m_stream.failed() || m_loopsLeft == 0 || !m_stream.seek(0)) {
            m_endOfData = true;
            return false;
        }
        // A count of 2 drops to 0 over two rewinds, giving three playings; -1 is never lowered and
        // loops on.
        if (m_loopsLeft > 0) {
            --m_loopsLeft;
        }
        m_nextFrame = 0;
        n = m_stream.read(m_scratch.data(), m_framesPerBuffer);
        // A rewound stream that still yields nothing ends the music, so an empty file set to loop
        // cannot spin.
        if (n == 0) {
            m_endOfData = true;
            return false;
        }
    }
    // The size is in bytes, two per sample: 11025 stereo frames make 44100.
    alBufferData(buffer, m_format, m_scratch.data(), (ALsizei)(n * m_stream.channels() * 2),
                 m_stream.rate());
    alSourceQueueBuffers(m_source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        m_endOfData = true;
        return false;
    }
    m_queued.push_back(Queued{buffer, m_nextFrame, n});
    m_nextFrame += n;
    return true;
}

void CDAudioPlayer::takeStreamShape()
{
    m_format = m_stream.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // A quarter second per buffer.
    m_framesPerBuffer = std::max(256, m_stream.rate() / 4);
    m_scratch.resize((size_t)m_framesPerBuffer * m_stream.channels());
}

void CDAudioPlayer::primeLocked()
{
    unqueueAllLocked();
    m_stream.seek(m_position);
    // A stream whose read failed opens its file anew at this seek, and the
    // file may have been replaced by one of another channel count or rate:
    // the buffers are filled (and the scratch sized) for the file as it is
    // now. Nothing is queued here, so no buffer of the old shape is mixed in.
    takeStreamShape();
    m_nextFrame = m_position;
    m_endOfData = false;
    while (!m_freeBuffers.empty()) {
        ALuint b = m_freeBuffers.back();
        if (!fillLocked(b)) {
            break;
        }
        m_freeBuffers.pop_back();
    }
}

bool CDAudioPlayer::prepareToPlay()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A playing or paused player already has its queue, and priming again would throw it away.
    if (m_playing || m_paused) {
        return true;
    }
    m_loopsLeft = m_numberOfLoops;
    primeLocked();
    return !m_queued.empty();
}

bool CDAudioPlayer::play()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_playing) {
            return true;
        }
        if (!(m_paused && !m_queued.empty())) {
            // A queue prepared for m_position is used as it is. After stop() or a seek the queue
            // is empty, so it is filled from m_position and the loop count starts afresh.
            if (m_queued.empty() || m_queued.front().startFrame != m_position) {
                m_loopsLeft = m_numberOfLoops;
                primeLocked();
            }
        }
        if (m_queued.empty()) {
            return false;
        }
        alGetError();
        alSourcePlay(m_source);
        if (alGetError() != AL_NO_ERROR) {
            return false;
        }
        m_playing = true;
        m_paused = false;
    }
    m_wake.notify_all();
    return true;
}

void CDAudioPlayer::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_playing) {
        return;
    }
    alSourcePause(m_source);
    alGetError();
    // Read after the source has paused, so the offset no longer moves. The queue is kept, and
    // play() goes on from it without decoding again.
    m_position = positionLocked();
    m_playing = false;
    m_paused = true;
}

void CDAudioPlayer::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The position must be taken before the queue is emptied, because it is worked out from the
    // front buffer.
    m_position = positionLocked();
    unqueueAllLocked();
    m_playing = false;
    m_paused = false;
}

bool CDAudioPlayer::isPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}

double CDAudioPlayer::currentTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (double)positionLocked() / (double)m_stream.rate();
}

void CDAudioPlayer::setCurrentTime(double seconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        long frame = (long)(seconds * m_stream.rate());
        // Seeks outside the file are clamped: at 44100 Hz, 2.5 seconds is frame 110250, and -1
        // second becomes frame 0.
        frame = std::max(0L, std::min(frame, m_stream.totalFrames()));
        bool wasPlaying = m_playing;
        unqueueAllLocked();
        m_position = frame;
        // When paused or stopped, only the position changes, and the emptied queue makes the next
        // play() fill from there. A playing source is refilled at once and keeps its remaining
        // loops.
        if (wasPlaying) {
            primeLocked();
            alSourcePlay(m_source);
            alGetError();
        }
    }
    m_wake.notify_all();
}

double CDAudioPlayer::duration() const
{
    return (double)m_stream.totalFrames() / (double)m_stream.rate();
}

void CDAudioPlayer::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = volume;
    alSourcef(m_source, AL_GAIN, volume);
    alGetError();
}

void CDAudioPlayer::setNumberOfLoops(int loops)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numberOfLoops = loops;
    // Also applies to music already playing: the decoder counts the new loops from where it
    // stands, which is ahead of what is heard.
    m_loopsLeft = loops;
}

void CDAudioPlayer::service()
{
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_playing) {
            return;
        }
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !m_queued.empty()) {
            ALuint b = 0;
            alSourceUnqueueBuffers(m_source, 1, &b);
            if (alGetError() != AL_NO_ERROR) {
                break;
            }
            // OpenAL gives buffers back in the order they were queued, so the front record belongs
            // to b.
            m_queued.pop_front();
            m_freeBuffers.push_back(b);
        }
        while (!m_freeBuffers.empty()) {
            if (!fillLocked(m_freeBuffers.back())) {
                break;
            }
            m_freeBuffers.pop_back();
        }
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // Checked after the refill, so a stopped source with an empty queue and m_endOfData set
        // has played its last buffer, not merely run dry.
        if (state != AL_PLAYING && state != AL_PAUSED) {
            if (!m_queued.empty()) {
                // Ran dry before the refill: go on.
                alSourcePlay(m_source);
            } else if (m_endOfData) {
                // The platform player rewinds when it finishes.
                unqueueAllLocked();
                m_playing = false;
                m_position = 0;
                finished = true;
            }
        }
        alGetError();
    }
    // The player is listed after m_mutex is released, so the two locks are not held together. The
    // delegate is not called here, as this may be the worker thread.
    if (finished) {
        std::lock_guard<std::mutex> lock(s_finishedMutex);
        s_finished.push_back(this);
    }
}

NS_AUDIO_END
