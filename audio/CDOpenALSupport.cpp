#include "CDOpenALSupport.h"

#include <sndfile.h>
#include <strings.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CCCommon.h"
#include "CDSoundFile.h"

using engine2d::CCLog;

NS_AUDIO_BEGIN

namespace {

// The extension of the last path component: the text after its last ".";
// "" when there is none.
std::string pathExtension(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? std::string(dot + 1) : std::string();
}

// Consecutive failed reads after which a damaged Ogg stream is given up
// rather than read for ever.
const int kOggMaxFailedReads = 64;

void clearOut(ALsizei* size, ALenum* format, ALsizei* rate)
{
    if (size) *size = 0;
    if (format) *format = 0;
    if (rate) *rate = 0;
}

bool isLittleEndianData(int format)
{
    int endian = format & SF_FORMAT_ENDMASK;
    if (endian == SF_ENDIAN_LITTLE) return true;
    if (endian == SF_ENDIAN_BIG) return false;
    if (endian == SF_ENDIAN_CPU) {
        const unsigned short probe = 1;
        return *reinterpret_cast<const unsigned char*>(&probe) == 1;
    }
    // The container's own default order.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CDIsOggPath(const char* path)
{
    std::string ext = pathExtension(path ? path : "");
    return ext.empty() || strcasecmp(ext.c_str(), "ogg") == 0;
}

void* CDGetOpenALAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                           ALsizei* outSampleRate)
{
    clearOut(outDataSize, outDataFormat, outSampleRate);
    if (!path || !*path) {
        CCLog("Could not load sound: no file name");
        return NULL;
    }
    if (CDIsOggPath(path)) {
        return CDloadOggAudioData(path, outDataSize, outDataFormat, outSampleRate);
    }
    return CDloadWaveAudioData(path, outDataSize, outDataFormat, outSampleRate);
}

void* CDloadOggAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                         ALsizei* outSampleRate)
{
    clearOut(outDataSize, outDataFormat, outSampleRate);
    // A regular file only: a named pipe is never waited on.
    CDSoundFile file;
    if (!path || !file.open(path)) {
        CCLog("Could not open ogg file: %s (%s)", path ? path : "(null)", path ? strerror(errno) : "no name");
        return NULL;
    }
    OggVorbis_File vf;
    CDSoundFile::OpenFailure why;
    if (!file.openVorbis(&vf, &why)) {
        // A failed read is no damage: said as what it is.
        if (why == CDSoundFile::kReadFailed) {
            CCLog("Could not read ogg file: %s (%s)", path, strerror(file.fault()));
        } else if (why == CDSoundFile::kNoMemory) {
            CCLog("Could not load ogg file: %s: not enough memory", path);
        } else {
            CCLog("Input does not appear to be an Ogg bitstream: %s", path);
        }
        return NULL;
    }
    vorbis_info* info = ov_info(&vf, -1);
    if (!info) {
        ov_clear(&vf);
        CCLog("Ogg file without stream information: %s", path);
        return NULL;
    }
    ALenum format = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    ALsizei rate = (ALsizei)info->rate;

    std::vector<char> pcm;
    char block[4096];
    int failed = 0;
    int section = 0;
    for (;;) {
        long n = ov_read(&vf, block, sizeof(block), 0, 2, 1, &section);
        // (libvorbisfile takes a failed read at a page boundary for the end:
        // the file's own fault tells.)
        if (n == OV_EREAD || file.fault() != 0) {
            // The disk failed a read: no sound rather than a part of one.
            ov_clear(&vf);
            CCLog("Could not read ogg file: %s (%s)", path, strerror(file.fault() ? file.fault() : EIO));
            return NULL;
        }
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A hole or damaged page: skip it, but not for ever.
            if (++failed >= kOggMaxFailedReads) {
                CCLog("Ogg file damaged, decoding stopped: %s", path);
                break;
            }
            continue;
        }
        failed = 0;
        pcm.insert(pcm.end(), block, block + n);
    }
    ov_clear(&vf);

    if (pcm.empty()) {
        return NULL;
    }
    void* data = std::malloc(pcm.size());
    if (!data) {
        CCLog("Out of memory decoding %s", path);
        return NULL;
    }
    std::memcpy(data, pcm.data(), pcm.size());
    if (outDataSize) *outDataSize = (ALsizei)pcm.size();
    if (outDataFormat) *outDataFormat = format;
    if (outSampleRate) *outSampleRate = rate;
    return data;
}

void* CDloadWaveAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                          ALsizei* outSampleRate)
{
    clearOut(outDataSize, outDataFormat, outSampleRate);
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    // A regular file only: a named pipe is never waited on.
    CDSoundFile source;
    if (!path || !source.open(path)) {
        CCLog("Could not open sound file: %s (%s)", path ? path : "(null)", path ? strerror(errno) : "no name");
        return NULL;
    }
    CDSoundFile::OpenFailure why;
    int code = SF_ERR_NO_ERROR;
    SNDFILE* file = source.openSndfile(&info, &why, &code);
    if (!file) {
        // A failed read of its header is no damage: said as what it is.
        if (why == CDSoundFile::kReadFailed) {
            CCLog("Could not read sound file: %s (%s)", path, strerror(source.fault()));
        } else if (why == CDSoundFile::kNoMemory) {
            CCLog("Could not load sound file: %s: not enough memory", path);
        } else {
            CCLog("Could not open sound file: %s (%s)", path, sf_error_number(code));
        }
        return NULL;
    }
    int sub = info.format & SF_FORMAT_SUBMASK;
    int bits = sub == SF_FORMAT_PCM_16 ? 16 : (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8) ? 8 : 0;
    // One byte has no order; 16-bit data must be stored little-endian.
    bool accepted = info.channels >= 1 && info.channels <= 2 && bits != 0 && info.frames > 0 &&
                    (bits == 8 || isLittleEndianData(info.format));
    if (!accepted) {
        sf_close(file);
        CCLog("Unsupported sound format (linear PCM of 8 or 16 bits, 1 or 2 channels, "
              "little-endian): %s",
              path);
        return NULL;
    }
    const sf_count_t samples = info.frames * info.channels;
    const size_t bytes = (size_t)samples * (size_t)(bits / 8);
    if (bytes > 0x7fffffff) {
        sf_close(file);
        CCLog("Sound file too large: %s", path);
        return NULL;
    }
    void* data = std::calloc(bytes, 1);
    if (!data) {
        sf_close(file);
        CCLog("Out of memory decoding %s", path);
        return NULL;
    }
    size_t got = 0;
    if (bits == 16) {
        sf_count_t frames = sf_readf_short(file, static_cast<short*>(data), info.frames);
        got = (size_t)frames * (size_t)info.channels * 2;
    } else {
        // OpenAL's 8-bit samples are unsigned: signed files are shifted.
        got = (size_t)sf_read_raw(file, data, (sf_count_t)bytes);
        if (sub == SF_FORMAT_PCM_S8) {
            unsigned char* p = static_cast<unsigned char*>(data);
            for (size_t i = 0; i < got; ++i) p[i] ^= 0x80;
        }
    }
    const int readFault = sf_error(file);
    sf_close(file);
    if (source.fault() != 0 || readFault != SF_ERR_NO_ERROR) {
        // The disk failed a read: no sound rather than a part of one.
        std::free(data);
        CCLog("Could not read sound file: %s (%s)", path,
              source.fault() != 0 ? strerror(source.fault()) : sf_error_number(readFault));
        return NULL;
    }
    if (got == 0) {
        std::free(data);
        CCLog("No audio data in %s", path);
        return NULL;
    }
    if (outDataSize) *outDataSize = (ALsizei)got;
    if (outDataFormat) {
        *outDataFormat = bits == 16 ? (info.channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16)
                                    : (info.channels > 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8);
    }
    if (outSampleRate) *outSampleRate = (ALsizei)info.samplerate;
    return data;
}

NS_AUDIO_END
