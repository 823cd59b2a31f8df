/*
 * Generates the tone files that the audio tests read, so no sound files need to be stored with
 * them. Both writers take their samples from one sine function; one hands them to libsndfile in a
 * single block, the other feeds them in chunks through the Vorbis encoder and packs the result
 * into Ogg pages.
 */
#include "AudioTestFiles.h"

#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The phase is worked out in double from the frame number, so no error builds up. Frame 0 is
// exactly 0, which the 8-bit decoding test relies on.
float toneSample(int frame, int rate)
{
    return 0.5f * (float)std::sin(2.0 * M_PI * 440.0 * frame / rate);
}

} // namespace

bool writeSoundFile(const std::string& path, int sfFormat, int channels, int rate, int frames)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = rate;
    info.channels = channels;
    info.format = sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        return false;
    }
    // Samples are interleaved: frame i of channel c sits at i * channels + c. The cast comes
    // before the multiplication so that it is not done in int.
    std::vector<float> data((size_t)frames * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            data[(size_t)i * channels + c] = toneSample(i, rate);
        }
    }
    // Counts frames, not single samples, so it compares directly with the request.
    sf_count_t written = sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return written == frames;
}

bool writeOggFile(const std::string& path, int channels, int rate, int frames)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(out);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 20240601);

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComment);
    ogg_stream_packetin(&os, &headerCode);
    ogg_page og;
    // A flush, unlike pageout, also writes pages that are not full. The audio has to begin on a
    // fresh page after the three headers.
    while (ogg_stream_flush(&os, &og) != 0) {
        std::fwrite(og.header, 1, og.header_len, out);
        std::fwrite(og.body, 1, og.body_len, out);
    }

    const int chunk = 1024;
    int done = 0;
    bool eos = false;
    while (!eos) {
        // 4000 frames give chunks of 1024, 1024, 1024 and 928; the pass after that has n = 0 and
        // tells the encoder that the input has ended.
        int n = frames - done < chunk ? frames - done : chunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // The encoder wants one array per channel, not interleaved samples.
                    buffer[c][i] = toneSample(done + i, rate);
                }
            }
            vorbis_analysis_wrote(&vd, n);
            done += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, NULL);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    std::fwrite(og.header, 1, og.header_len, out);
                    std::fwrite(og.body, 1, og.body_len, out);
                    if (ogg_page_eos(&og)) {
                        eos = true;
                    }
                }
            }
        }
        if (n <= 0 && !eos) {
            // Everything is submitted; flush what is left.
            while (ogg_stream_flush(&os, &og) != 0) {
                std::fwrite(og.header, 1, og.header_len, out);
                std::fwrite(og.body, 1, og.body_len, out);
            }
            // Ends the loop even if no page carried the end mark.
            eos = true;
        }
    }
    // Cleared in reverse order of setup, since the block and the encoder state depend on the info.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    std::fclose(out);
    return true;
}
