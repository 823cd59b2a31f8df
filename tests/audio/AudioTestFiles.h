#ifndef TARVEX_TEST_AUDIO_TEST_FILES_H
#define TARVEX_TEST_AUDIO_TEST_FILES_H

// Sound files made by the tests: PCM files of any libsndfile format, and Ogg
// Vorbis files encoded with libvorbisenc. The content is a 440 Hz tone at
// half amplitude.

#include <string>

// sfFormat is a libsndfile format (major | subtype | endian). False when
// libsndfile refused to write it.
bool writeSoundFile(const std::string& path, int sfFormat, int channels, int rate, int frames);
bool writeOggFile(const std::string& path, int channels, int rate, int frames);

#endif
