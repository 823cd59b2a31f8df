#include "CDAudioStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CDOpenALSupport.h"

using engine2d::CCLog;
using engine2d::ccOpenRegularFile;
using engine2d::ccOpenRegularFileStream;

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
}

bool CDAudioStream::open(const char* path)
{
    close();
    if (!path || !*path) {
        CCLog("Music: no file name");
        return false;
    }
    m_ogg = CDIsOggPath(path);
    if (m_ogg) {
        // A regular file only: a named pipe is never waited on.
        FILE* f = ccOpenRegularFileStream(path);
        if (!f) {
            CCLog("Music: could not open %s (%s)", path, strerror(errno));
            return false;
        }
        if (ov_open(f, &m_vf, NULL, 0) < 0) {
            std::fclose(f);
            CCLog("Music: not an Ogg Vorbis stream: %s", path);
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
    // A regular file only: a named pipe is never waited on.
    const int fd = ccOpenRegularFile(path);
    m_sf = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, 1) : NULL;
    if (fd >= 0 && !m_sf) {
        ::close(fd);
    }
    if (!m_sf) {
        CCLog("Music: could not open %s (%s)", path, fd < 0 ? strerror(errno) : sf_strerror(NULL));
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
    if (m_sf) {
        sf_count_t n = sf_readf_short(m_sf, out, maxFrames);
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
        if (n == 0) {
            break;
        }
        if (n == OV_EREAD) {
            // The disk failed a read: the music stops there, said so.
            CCLog("Music: could not read on in its file");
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
    if (m_sf) {
        return sf_seek(m_sf, frame, SEEK_SET) >= 0;
    }
    if (m_oggOpen) {
        return ov_pcm_seek(&m_vf, frame) == 0;
    }
    return false;
}

NS_AUDIO_END
