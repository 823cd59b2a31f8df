#ifndef TARVEX_AUDIO_CD_OPENAL_SUPPORT_H
#define TARVEX_AUDIO_CD_OPENAL_SUPPORT_H

// Sound files to one block of PCM bytes for an OpenAL buffer. Ogg Vorbis
// (extension "ogg" in any case, or no extension) goes through libvorbisfile;
// everything else (WAV, CAF) through libsndfile and is accepted only as
// linear PCM of 8 or 16 bits, at most two channels, not big-endian.
//
// The block is allocated with malloc and owned by the caller (free). A file
// that cannot be read gives NULL, size 0 and a log line; it never ends the
// process.

#include <AL/al.h>

#include "CDConfig.h"

NS_AUDIO_BEGIN

void* CDGetOpenALAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                           ALsizei* outSampleRate);
void* CDloadOggAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                         ALsizei* outSampleRate);
void* CDloadWaveAudioData(const char* path, ALsizei* outDataSize, ALenum* outDataFormat,
                          ALsizei* outSampleRate);

// Whether the decoder for path is the Ogg one (no extension, or "ogg" in any case).
bool CDIsOggPath(const char* path);

NS_AUDIO_END

#endif
