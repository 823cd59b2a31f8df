#ifndef TARVEX_AUDIO_CD_AUDIO_PLAYER_H
#define TARVEX_AUDIO_CD_AUDIO_PLAYER_H

// The music player: streams one sound file through its own OpenAL source
// (outside the sound engine's pool) in the current OpenAL context, with the
// behaviour of the platform's audio player: play, pause, stop (keeping the
// position), current time, volume and a loop count (0 plays once, n plays
// n + 1 times, -1 for ever).
//
// A worker thread keeps the source's queue filled; the end of playing is
// handed to the main thread, where deliverFinishedNotices tells the delegates
// (the application's frame calls it). Tests may switch the worker off and
// drive service() themselves.

#include <AL/al.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CDAudioStream.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDAudioPlayer;

class CDAudioPlayerDelegate
{
public:
    virtual ~CDAudioPlayerDelegate() {}
    virtual void audioPlayerDidFinishPlaying(CDAudioPlayer* player, bool successfully) = 0;
    virtual void audioPlayerBeginInterruption(CDAudioPlayer* player) { (void)player; }
    virtual void audioPlayerEndInterruption(CDAudioPlayer* player) { (void)player; }
};

class CDAudioPlayer
{
public:
    // NULL (with a log line) when the file cannot be decoded or no OpenAL
    // source can be made.
    static CDAudioPlayer* createWithContentsOfFile(const char* path);
    ~CDAudioPlayer();
    CDAudioPlayer(const CDAudioPlayer&) = delete;
    CDAudioPlayer& operator=(const CDAudioPlayer&) = delete;

    // Decodes the first buffers so that play starts at once.
    bool prepareToPlay();
    bool play();
    void pause();
    void stop();
    bool isPlaying();

    double currentTime();
    void setCurrentTime(double seconds);
    double duration() const;

    float volume() const { return m_volume; }
    void setVolume(float volume);
    int numberOfLoops() const { return m_numberOfLoops; }
    void setNumberOfLoops(int loops);

    void setDelegate(CDAudioPlayerDelegate* delegate) { m_delegate = delegate; }
    CDAudioPlayerDelegate* delegate() const { return m_delegate; }
    ALuint sourceId() const { return m_source; }

    // One refill step: takes back played buffers, queues decoded ones,
    // restarts after an underrun, and notices the end.
    void service();

    // Whether new players start a worker thread (default true).
    static void setUseWorkerThread(bool use);
    // Main thread: tells the delegates of players that finished.
    static void deliverFinishedNotices();

    // Frames per queued buffer and buffers per player.
    static const int kBufferCount = 4;
    long framesPerBuffer() const { return m_framesPerBuffer; }

private:
    CDAudioPlayer();
    bool init(const char* path);

    struct Queued
    {
        ALuint buffer;
        long startFrame;
        long frames;
    };

    long positionLocked();
    void unqueueAllLocked();
    bool fillLocked(ALuint buffer);
    void primeLocked();
    // The OpenAL format, frames per buffer and scratch of the open stream.
    void takeStreamShape();
    void workerLoop();

    std::mutex m_mutex;
    CDAudioStream m_stream;
    ALuint m_source = 0;
    ALuint m_buffers[kBufferCount] = {0, 0, 0, 0};
    std::vector<ALuint> m_freeBuffers;
    std::deque<Queued> m_queued;
    std::vector<short> m_scratch;
    ALenum m_format = 0;
    long m_framesPerBuffer = 0;
    long m_nextFrame = 0;    // the decoder's position
    long m_position = 0;     // the playing position while nothing is queued
    int m_loopsLeft = 0;
    bool m_playing = false;
    bool m_paused = false;
    bool m_endOfData = false;
    float m_volume = 1.0f;
    int m_numberOfLoops = 0;
    CDAudioPlayerDelegate* m_delegate = nullptr;

    std::thread m_worker;
    std::condition_variable m_wake;
    bool m_quit = false;
};

NS_AUDIO_END

#endif
