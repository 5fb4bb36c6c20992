// LAME encoding and the WAV writer.
#include "encode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <lame/lame.h>

#include "tools/files/output_file.h"

// Runs LAME in a fixed order: settings, lame_init_params, ID3 tag, audio in chunks, flush, then
// the info frame written back near the start. A single ok flag carries any failure past the
// remaining steps, so the encoder is closed on each path, and output_commit is reached only at the
// very end.
bool encode_mp3(const Song &song, const std::vector<float> &stereo, const std::string &path, std::string *error) {
    lame_global_flags *lame = lame_init();
    if (!lame) {
        *error = path + ": the encoder cannot start";
        return false;
    }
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
    // The buffer is interleaved, so half its size is the frame count: 2 * SAMPLE_RATE floats give
    // 1000 ms.
    const long millis = std::lround(stereo.size() / 2 * 1000.0 / SAMPLE_RATE);
    std::snprintf(field, sizeof field, "TLEN=%ld", millis);
    id3tag_set_fieldvalue(lame, field);
    // The tag is fetched and written by hand below, because its size is needed later to find the
    // info frame.
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        *error = path + ": the encoder refuses its settings";
        return false;
    }
    OutputFile out;
    if (!output_open(&out, path, error)) {
        lame_close(lame);
        return false;
    }
    // LAME's worst case for a chunk is 1.25 * 8192 + 7200 = 17440 bytes, far below this 1 MiB.
    std::vector<unsigned char> buffer(1 << 20);
    size_t tag_size = lame_get_id3v2_tag(lame, buffer.data(), buffer.size());
    bool ok = output_write(&out, buffer.data(), tag_size);
    const int chunk = 8192;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int i = 0; i < frames && ok; i += chunk) {
        int n = std::min(chunk, frames - i);
        int bytes = lame_encode_buffer_interleaved_ieee_float(lame, &stereo[static_cast<size_t>(i) * 2], n, buffer.data(),
                                                               static_cast<int>(buffer.size()));
        // Zero bytes is a normal result while LAME collects samples for a frame; only a negative
        // count is an error.
        ok = bytes >= 0 && output_write(&out, buffer.data(), bytes);
    }
    // Flushing drains the samples LAME still holds; without it the end of the song would be lost.
    int bytes = ok ? lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size())) : -1;
    ok = ok && bytes >= 0 && output_write(&out, buffer.data(), bytes);
    // The info frame was left empty at the start of the audio; fill it in now.
    size_t info = ok ? lame_get_lametag_frame(lame, buffer.data(), buffer.size()) : 0;
    // The info frame is the first MP3 frame, directly after the tag, so it starts at offset
    // tag_size.
    if (ok && std::fseek(out.file, static_cast<long>(tag_size), SEEK_SET) != 0) {
        out.error = errno;
        ok = false;
    }
    ok = ok && output_write(&out, buffer.data(), info);
    lame_close(lame);
    // With no file error recorded, the failure is put down to the encoder and the output is
    // dropped here; a recorded one goes on to output_commit.
    if (!ok && !out.error) {
        output_discard(&out);
        *error = path + ": the encoder failed";
        return false;
    }
    return output_commit(&out, error);
}

namespace {

// Low byte first, as RIFF wants, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::string &bytes, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes += static_cast<char>(v >> (8 * i));
}

void put16(std::string &bytes, uint16_t v) {
    for (int i = 0; i < 2; i++) bytes += static_cast<char>(v >> (8 * i));
}

} // namespace

bool write_wav(const std::vector<float> &stereo, const std::string &path, std::string *error) {
    const uint32_t data_bytes = static_cast<uint32_t>(stereo.size() * 2);
    std::string bytes = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    put32(bytes, 36 + data_bytes);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, 2);
    put32(bytes, SAMPLE_RATE);
    // Bytes per second: two channels of two bytes each make 4 per frame.
    put32(bytes, SAMPLE_RATE * 4);
    put16(bytes, 4);
    put16(bytes, 16);
    bytes += "data";
    put32(bytes, data_bytes);
    bytes.reserve(bytes.size() + data_bytes);
    // Clamping first keeps loud samples from wrapping round in 16 bits. Scaling by 32767 is
    // symmetric: -1.0 gives -32767, stored as 01 80.
    for (float sample : stereo)
        put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
    return output_write_file(path, bytes.data(), bytes.size(), error);
}
