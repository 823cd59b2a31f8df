#include "CDAudioStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "CCCommon.h"
#include "CDOpenALSupport.h"

using engine2d::CCLog;

NS_AUDIO_BEGIN

namespace {
// Failed reads in a row after which a damaged stream counts as ended.
const int kMaxFailedReads = 64;
} // namespace

CDAudioStream::~CDAudioStream()
{
    close();
}

void CDAudioStream::close()
{
    if (m_oggOpen) {
        ov_clear(&m_vf);
        m_oggOpen = false;
    }
    if (m_sf) {
        sf_close(m_sf);
        m_sf = nullptr;
    }
    m_file.close();
    m_failed = false;
}

void CDAudioStream::readFailed()
{
    if (!m_failed) {
        m_failed = true;
        CCLog("Music: cannot read %s: %s; the music stops", m_path.c_str(),
              strerror(m_file.fault() ? m_file.fault() : EIO));
    }
}

bool CDAudioStream::open(const char* path)
{
    const bool opened = openFile(path);
    // A stream that could not be opened (again) reads nothing, as one whose
    // read failed: the next seek tries the file once more.
    m_failed = !opened;
    return opened;
}

bool CDAudioStream::openFile(const char* path)
{
    close();
    if (!path || !*path) {
        CCLog("Music: no file name");
        return false;
    }
    m_ogg = CDIsOggPath(path);
    m_path = path;
    // A regular file only: a named pipe is never waited on.
    if (!m_file.open(path)) {
        CCLog("Music: could not open %s (%s)", path, strerror(errno));
        return false;
    }
    CDSoundFile::OpenFailure why;
    if (m_ogg) {
        if (!m_file.openVorbis(&m_vf, &why)) {
            if (why == CDSoundFile::kReadFailed) {
                CCLog("Music: could not read %s (%s)", path, strerror(m_file.fault()));
            } else if (why == CDSoundFile::kNoMemory) {
                CCLog("Music: could not open %s: not enough memory", path);
            } else {
                CCLog("Music: not an Ogg Vorbis stream: %s", path);
            }
            m_file.close();
            return false;
        }
        m_oggOpen = true;
        vorbis_info* info = ov_info(&m_vf, -1);
        if (!info || info->channels < 1 || info->channels > 2) {
            CCLog("Music: unsupported channel count in %s", path);
            close();
            return false;
        }
        m_channels = info->channels;
        m_rate = (int)info->rate;
        ogg_int64_t total = ov_pcm_total(&m_vf, -1);
        m_totalFrames = total > 0 ? (long)total : 0;
        return true;
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    int code = SF_ERR_NO_ERROR;
    m_sf = m_file.openSndfile(&info, &why, &code);
    if (!m_sf) {
        if (why == CDSoundFile::kReadFailed) {
            CCLog("Music: could not read %s (%s)", path, strerror(m_file.fault()));
        } else if (why == CDSoundFile::kNoMemory) {
            CCLog("Music: could not open %s: not enough memory", path);
        } else {
            CCLog("Music: could not open %s (%s)", path, sf_error_number(code));
        }
        m_file.close();
        return false;
    }
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) {
        CCLog("Music: unsupported channel count in %s", path);
        close();
        return false;
    }
    m_channels = info.channels;
    m_rate = info.samplerate;
    m_totalFrames = (long)info.frames;
    return true;
}

long CDAudioStream::read(short* out, long maxFrames)
{
    if (maxFrames <= 0) {
        return 0;
    }
    if (m_failed) {
        return 0;
    }
    if (m_sf) {
        sf_count_t n = sf_readf_short(m_sf, out, maxFrames);
        if (m_file.fault() != 0) {
            // What was read before the failure is not played on from.
            readFailed();
            return 0;
        }
        return n > 0 ? (long)n : 0;
    }
    if (!m_oggOpen) {
        return 0;
    }
    const long frameBytes = 2L * m_channels;
    char* dst = reinterpret_cast<char*>(out);
    long want = maxFrames * frameBytes;
    long got = 0;
    int failed = 0;
    int section = 0;
    while (got < want) {
        long n = ov_read(&m_vf, dst + got, (int)(want - got), 0, 2, 1, &section);
        // (libvorbisfile takes a failed read at a page boundary for the end:
        // the file's own fault tells.)
        if (n == OV_EREAD || m_file.fault() != 0) {
            // The disk failed a read: the music stops there, said so.
            readFailed();
            return 0;
        }
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (++failed >= kMaxFailedReads) {
                break;
            }
            continue;
        }
        failed = 0;
        got += n;
    }
    return got / frameBytes;
}

bool CDAudioStream::seek(long frame)
{
    if (m_failed) {
        // A failed read is not kept past the play it stopped: the next play
        // (a seek to where it starts) opens the file anew, with its own line
        // should that fail too.
        const std::string path = m_path;
        if (!open(path.c_str())) {
            return false;
        }
    }
    if (m_sf) {
        return sf_seek(m_sf, frame, SEEK_SET) >= 0;
    }
    if (m_oggOpen) {
        return ov_pcm_seek(&m_vf, frame) == 0;
    }
    return false;
}

NS_AUDIO_END
