#ifndef TARVEX_TEST_LOOPBACK_DEVICE_H
#define TARVEX_TEST_LOOPBACK_DEVICE_H

// An OpenAL loopback device for the sound engine: nothing plays in real
// time; the test renders samples when it wants time to pass. Music players
// made while it is installed run without their worker thread, so the test
// drives them too.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <vector>

#include "CDAudioPlayer.h"
#include "CDSoundEngine.h"

class LoopbackDevice
{
public:
    static const int kRate = 8000;

    LoopbackDevice()
    {
        audio::CDSoundEngine::setDeviceOpener(open);
        audio::CDAudioPlayer::setUseWorkerThread(false);
    }
    ~LoopbackDevice()
    {
        audio::CDSoundEngine::setDeviceOpener(NULL);
        audio::CDAudioPlayer::setUseWorkerThread(true);
        s_device = NULL;
    }

    // Renders frames (stereo 16-bit) and returns them.
    static std::vector<short> render(int frames)
    {
        std::vector<short> out((size_t)frames * 2);
        typedef void(ALC_APIENTRY * Render)(ALCdevice*, ALCvoid*, ALCsizei);
        static Render renderSamples = (Render)alcGetProcAddress(NULL, "alcRenderSamplesSOFT");
        if (s_device && renderSamples) {
            renderSamples(s_device, out.data(), frames);
        }
        return out;
    }

    static ALCdevice* device() { return s_device; }

private:
    static ALCdevice* open(std::vector<ALCint>* attributes)
    {
        typedef ALCdevice*(ALC_APIENTRY * OpenLoopback)(const ALCchar*);
        OpenLoopback openLoopback = (OpenLoopback)alcGetProcAddress(NULL, "alcLoopbackOpenDeviceSOFT");
        s_device = openLoopback ? openLoopback(NULL) : NULL;
        *attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                       ALC_FREQUENCY, kRate, 0};
        return s_device;
    }
    static inline ALCdevice* s_device = NULL;
};

#endif
