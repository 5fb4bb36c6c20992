// LAME encoding and the WAV writer.
#include "encode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <lame/lame.h>

// Configures the encoder, then writes four things in order: the ID3v2 tag, the audio in chunks,
// the flushed remainder, and last the info frame over its placeholder. The buffer holds
// interleaved left and right samples, so the number of frames is half its size. Once the encoder
// exists, each way out has to close it.
bool encode_mp3(const Song &song, const std::vector<float> &stereo, const std::string &path) {
    lame_global_flags *lame = lame_init();
    if (!lame) return false;
    lame_set_in_samplerate(lame, SAMPLE_RATE);
    lame_set_out_samplerate(lame, SAMPLE_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, static_cast<int>(song.bitrate));
    lame_set_quality(lame, 2);
    lame_set_bWriteVbrTag(lame, 1); // the info frame tells decoders the exact length
    id3tag_init(lame);
    id3tag_v2_only(lame);
    id3tag_set_title(lame, song.title.c_str());
    id3tag_set_artist(lame, song.artist.c_str());
    id3tag_set_album(lame, song.album.c_str());
    char field[64];
    std::snprintf(field, sizeof field, "TBPM=%g", song.tempo);
    id3tag_set_fieldvalue(lame, field);
    // The frame count is divided out first, then turned into milliseconds: 11554200 frames at
    // 44100 Hz give 262000.
    const long millis = std::lround(stereo.size() / 2 * 1000.0 / SAMPLE_RATE);
    std::snprintf(field, sizeof field, "TLEN=%ld", millis);
    id3tag_set_fieldvalue(lame, field);
    // With automatic writing off, LAME keeps the tag out of the audio stream. The code writes it
    // by hand and so knows tag_size, the offset that the seek at the end depends on.
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        lame_close(lame);
        return false;
    }
    bool ok = true;
    std::vector<unsigned char> buffer(1 << 20);
    size_t tag_size = lame_get_id3v2_tag(lame, buffer.data(), buffer.size());
    ok = ok && std::fwrite(buffer.data(), 1, tag_size, file) == tag_size;
    const int chunk = 8192;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int i = 0; i < frames && ok; i += chunk) {
        int n = std::min(chunk, frames - i);
        // i counts frames, so the sample offset is twice that; the cast makes the multiplication
        // happen in size_t rather than int.
        int bytes = lame_encode_buffer_interleaved_ieee_float(lame, &stereo[static_cast<size_t>(i) * 2], n, buffer.data(),
                                                               static_cast<int>(buffer.size()));
        ok = bytes >= 0 && std::fwrite(buffer.data(), 1, bytes, file) == static_cast<size_t>(bytes);
    }
    // The encoder holds back samples until it can complete a frame, so the end of the song comes
    // out only here.
    int bytes = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    ok = ok && bytes >= 0 && std::fwrite(buffer.data(), 1, bytes, file) == static_cast<size_t>(bytes);
    // The info frame was left empty at the start of the audio; fill it in now.
    size_t info = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
    // The placeholder is the first thing after the tag, hence the seek to tag_size. This must
    // follow the flush, when the totals are known, and precede lame_close, which frees them.
    ok = ok && std::fseek(file, static_cast<long>(tag_size), SEEK_SET) == 0 &&
         std::fwrite(buffer.data(), 1, info, file) == info;
    lame_close(lame);
    // fclose stands first so that it runs even when ok is already false; it can also report a
    // failure to write out buffered data.
    return std::fclose(file) == 0 && ok;
}

namespace {

// Shifts put the lowest byte first whatever the byte order of the host: 44100 is 0xAC44 and
// becomes 44 AC 00 00.
void put32(FILE *f, uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(FILE *f, uint16_t v) {
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

} // namespace

bool write_wav(const std::vector<float> &stereo, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Each float becomes a two-byte sample, so one second of stereo, 88200 values, takes 176400
    // bytes.
    const uint32_t data_bytes = static_cast<uint32_t>(stereo.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    put32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, SAMPLE_RATE);
    put32(f, SAMPLE_RATE * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data_bytes);
    // Clamping comes before scaling, because a value beyond full scale would not fit in 16 bits.
    // The result runs from -32767 to 32767.
    std::vector<int16_t> pcm(stereo.size());
    for (size_t i = 0; i < stereo.size(); i++)
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(stereo[i], -1.0f, 1.0f) * 32767.0f));
    bool ok = std::fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
    return std::fclose(f) == 0 && ok;
}
