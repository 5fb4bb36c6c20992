// The soundtrack against the section map: the map covers the show, the tagged tempo is the
// music clock's, the decoded length reaches past the show's end where the last sound rings
// out, and the sections' loudness follows their energy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mpg123.h>
#include <sstream>

#include "content_support.h"
#include "timing/music.h"

namespace {

// The show is 66 patterns of 64 rows, 66 * 64 = 4224, so a map that covers it ends with pattern
// 65.
constexpr int SHOW_END_ROW = 4224;
constexpr int RATE = 44100;

// Returns the second word of the first line whose first word is the key. A line that holds the key
// alone is passed over and the search goes on.
std::string songValue(const std::string &key) {
    std::istringstream in(readFile(sourcePath("content/music/song.txt")));
    std::string line, word, value;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (words >> word && word == key && words >> value) return value;
    }
    return "";
}

// Text frames of the ID3v2.3/2.4 tag at the start of the file.
std::map<std::string, std::string> id3Frames(const std::string &file) {
    std::map<std::string, std::string> frames;
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return frames;
    const int version = file[3];
    // Four bytes carry 7 bits each, high byte first: 00 00 02 01 is 2 * 128 + 1 = 257.
    auto syncsafe = [&](size_t at) {
        return (file[at] & 0x7f) << 21 | (file[at + 1] & 0x7f) << 14 | (file[at + 2] & 0x7f) << 7 | (file[at + 3] & 0x7f);
    };
    // The tag size leaves out its own 10-byte header. The clamp keeps a size larger than the file
    // from sending the loop past the data.
    const size_t end = std::min(file.size(), 10 + static_cast<size_t>(syncsafe(6)));
    // A zero byte where a frame id should start means padding, which ends the frames.
    for (size_t at = 10; at + 10 <= end && file[at] != 0;) {
        std::string id = file.substr(at, 4);
        // Version 4 stores frame sizes syncsafe, version 3 as plain big-endian: 00 00 01 00 is 128
        // in the first and 256 in the second. The casts stop a signed char from spreading its sign
        // bit over the higher bytes.
        size_t size = version >= 4 ? syncsafe(at + 4)
                                   : static_cast<size_t>(static_cast<uint8_t>(file[at + 4]) << 24 |
                                                         static_cast<uint8_t>(file[at + 5]) << 16 |
                                                         static_cast<uint8_t>(file[at + 6]) << 8 |
                                                         static_cast<uint8_t>(file[at + 7]));
        // Stopping at size 0 also keeps size - 1 below from wrapping.
        if (at + 10 + size > end || size == 0) break;
        if (id[0] == 'T') frames[id] = file.substr(at + 11, size - 1); // after the encoding byte
        at += 10 + size;
    }
    return frames;
}

struct Decoded {
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved stereo
    // Two samples make a frame, which holds because the decoder is restricted to stereo output.
    size_t frames() const { return samples.size() / 2; }
};

Decoded decodeSoundtrack() {
    Decoded out;
    mpg123_init();
    int error = 0;
    mpg123_handle *handle = mpg123_new(nullptr, &error);
    if (!handle) return out;
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Clearing the format table first leaves a single permitted output, so the raw bytes can be
    // read as interleaved 16-bit pairs.
    mpg123_format_none(handle);
    mpg123_format(handle, RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, sourcePath("data/Tumbra.mp3").c_str()) == MPG123_OK) {
        int encoding = 0;
        // Asking for the format also clears the pending new-format notice. Otherwise the first
        // read would return that instead of MPG123_OK and end the loop.
        mpg123_getformat(handle, &out.rate, &out.channels, &encoding);
        std::vector<unsigned char> buffer(1 << 16);
        size_t done = 0;
        int rc;
        do {
            rc = mpg123_read(handle, buffer.data(), buffer.size(), &done);
            const int16_t *pcm = reinterpret_cast<const int16_t *>(buffer.data());
            // The byte count is halved into samples. They are appended before the return code is
            // tested, so data delivered with the final code is kept.
            out.samples.insert(out.samples.end(), pcm, pcm + done / 2);
        } while (rc == MPG123_OK);
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return out;
}

// The file is decoded on the first call and the result shared by the tests, which must not depend
// on who calls first.
const Decoded &soundtrack() {
    static const Decoded decoded = decodeSoundtrack();
    return decoded;
}

double seconds(double row) { return row / ROWS_PER_SECOND; }

// Mean square over both channels in dB below full scale: a constant 16384 gives 10 * log10(0.25),
// about -6. An end past the last frame is clamped, so a huge value means "to the end". The 1e-9
// floor keeps silence finite, near -180 dB.
double rmsDb(const Decoded &d, double from, double to) {
    size_t a = static_cast<size_t>(from * RATE), b = std::min(d.frames(), static_cast<size_t>(to * RATE));
    double sum = 0;
    for (size_t i = a * 2; i < b * 2; i++) sum += static_cast<double>(d.samples[i]) * d.samples[i];
    return 10 * std::log10(std::max(sum / (2.0 * std::max<size_t>(b - a, 1)), 1e-9) / (32768.0 * 32768.0));
}

TEST(ContentSoundtrack, SectionMapCoversTheShow) {
    std::vector<SectionEntry> sections = readSections(sourcePath("content/music/sections.txt"));
    ASSERT_FALSE(sections.empty());
    int next = 0;
    bool crossingA = false, crossingB = false;
    for (const SectionEntry &s : sections) {
        // Each section must start right after the previous one's inclusive last pattern, starting
        // from 0, so gaps and overlaps both fail here.
        EXPECT_EQ(s.first, next) << s.name;
        EXPECT_GE(s.last, s.first) << s.name;
        EXPECT_GE(s.energy, 0) << s.name;
        EXPECT_LE(s.energy, 1) << s.name;
        // The creature crosses at 40..43.5 and 44..47.5: sections start with each crossing.
        crossingA = crossingA || s.first == 40;
        crossingB = crossingB || s.first == 44;
        next = s.last + 1;
    }
    EXPECT_EQ(next * 64, SHOW_END_ROW);
    EXPECT_TRUE(crossingA && crossingB);
    EXPECT_EQ(sections.back().first, 62) << "the ending begins at pattern 62";
}

TEST(ContentSoundtrack, TaggedTempoAndLengthMatchTheClockAndTheFile) {
    const std::string file = readFile(sourcePath("data/Tumbra.mp3"));
    std::map<std::string, std::string> tags = id3Frames(file);
    ASSERT_TRUE(tags.count("TBPM"));
    const double bpm = std::atof(tags["TBPM"].c_str());
    EXPECT_EQ(bpm, std::atof(songValue("tempo").c_str()));
    // A beat is 8 rows: the tempo is the music clock's rows per second.
    EXPECT_NEAR(bpm * 8 / 60, ROWS_PER_SECOND, 1e-9);

    const Decoded &d = soundtrack();
    ASSERT_EQ(d.rate, RATE);
    ASSERT_EQ(d.channels, 2);
    const double length = static_cast<double>(d.frames()) / RATE;
    EXPECT_GE(length, 258.0);
    EXPECT_GT(length, seconds(SHOW_END_ROW));
    ASSERT_TRUE(tags.count("TLEN"));
    // TLEN is in milliseconds.
    EXPECT_NEAR(std::atof(tags["TLEN"].c_str()) / 1000, length, 0.05);

    // MPEG-1 layer III at 192 kbps or more, 44.1 kHz, right after the tag.
    size_t at = 10 + ((file[6] & 0x7f) << 21 | (file[7] & 0x7f) << 14 | (file[8] & 0x7f) << 7 | (file[9] & 0x7f));
    ASSERT_LT(at + 4, file.size());
    const uint8_t *h = reinterpret_cast<const uint8_t *>(file.data() + at);
    EXPECT_EQ(h[0], 0xff);
    // The mask drops the checksum bit, so both 0xfa and 0xfb pass.
    EXPECT_EQ(h[1] & 0xfe, 0xfa);
    // Indexed by the header's 4-bit rate field: 11 gives 192. The entries 0 and 15 name no fixed
    // rate, so their zeros fail the check.
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    EXPECT_GE(kbps[h[2] >> 4], 192);
    EXPECT_EQ((h[2] >> 2) & 3, 0) << "44.1 kHz";
}

TEST(ContentSoundtrack, LastChordHasFadedByTheShowsEnd) {
    const Decoded &d = soundtrack();
    ASSERT_GT(d.frames(), 0u);
    // The closing chord sounds two patterns before the end and has died away when the show
    // stops, so the stop never cuts it off.
    const double end = seconds(SHOW_END_ROW), chord = seconds(SHOW_END_ROW - 128);
    EXPECT_GT(rmsDb(d, chord, chord + 1), -30) << "the closing chord";
    EXPECT_LT(rmsDb(d, end - 1, end), -50);
    EXPECT_LT(rmsDb(d, static_cast<double>(d.frames()) / RATE - 0.1, 1e9), -50);
    int peak = 0;
    for (int16_t s : d.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LE(peak, static_cast<int>(32768 * std::pow(10.0, -1.0 / 20)));
}

TEST(ContentSoundtrack, SectionLoudnessFollowsEnergy) {
    const Decoded &d = soundtrack();
    ASSERT_GT(d.frames(), 0u);
    std::vector<SectionEntry> sections = readSections(sourcePath("content/music/sections.txt"));
    std::vector<double> level;
    for (const SectionEntry &s : sections) level.push_back(rmsDb(d, seconds(s.first * 64), seconds((s.last + 1) * 64)));
    for (size_t i = 0; i < sections.size(); i++)
        for (size_t j = 0; j < sections.size(); j++) {
            if (sections[i].energy >= sections[j].energy + 0.4) {
                EXPECT_GT(level[i], level[j] + 2) << sections[i].name << " against " << sections[j].name;
            }
            // The climax stands clearly above every section of lower energy, however close
            // their energies: the master's compression and limiting must not even them out.
            if (sections[i].energy == 1.0 && sections[j].energy < 1.0) {
                EXPECT_GT(level[i], level[j] + 1.5) << sections[i].name << " against " << sections[j].name;
            }
        }
}

} // namespace
