#ifndef TARVEX_TEST_SOUND_FIXTURES_H
#define TARVEX_TEST_SOUND_FIXTURES_H

// A short mono square wave at 8000 Hz written by libsndfile in any format it
// writes (WAV, Ogg Vorbis, ...): the effects and music of the tests that
// play a game while its disk fails.

#include <sndfile.h>

#include <string>
#include <vector>

inline bool writeSquareWave(const std::string& path, int format, int frames)
{
    SF_INFO info = {};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == NULL) {
        return false;
    }
    std::vector<short> pcm((size_t)frames);
    for (int i = 0; i < frames; ++i) {
        pcm[(size_t)i] = (short)((i % 40 < 20) ? 8000 : -8000);
    }
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    return true;
}

#endif
