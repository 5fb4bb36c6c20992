// The sync-track player: reading track files (sound and damaged), the key search, sampling
// with the four curves, the float and int readers, the device and its file names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sync/data.h"
#include "sync/rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order: -2 becomes fe ff ff ff. Going through
// uint32_t keeps the shifts of negative values plain.
void putInt(Bytes &bytes, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// One key takes 9 bytes in the file: 4 of row, 4 of value, 1 of type. The type is a raw signed
// byte so that the cases can also store values outside 0-3, such as -1 and 127.
struct Key {
    int32_t row;
    float value;
    int8_t type;
};

// A track file as the format lays it out; count defaults to the number of keys.
Bytes trackFile(std::vector<Key> keys, std::optional<int32_t> count = std::nullopt) {
    Bytes bytes;
    // An explicit count is written as given and may contradict the keys that follow, which is how
    // the cases get a count of -2 or INT32_MAX before two keys.
    putInt(bytes, count ? *count : static_cast<int32_t>(keys.size()));
    for (const Key &key : keys) {
        putInt(bytes, key.row);
        uint32_t bits;
        // Copies the float's bit pattern; a cast to an integer would convert the value instead.
        std::memcpy(&bits, &key.value, 4);
        putInt(bytes, static_cast<int32_t>(bits));
        bytes.push_back(static_cast<uint8_t>(key.type));
    }
    return bytes;
}

// drop must not exceed the size, or the unsigned subtraction wraps. Taking 5 from a three-key file
// of 31 bytes leaves 26, so the third key has only 4 of its 9 bytes.
Bytes cut(Bytes bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

Bytes plus(Bytes bytes, Bytes tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/meridel-sync-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    void write(const std::string &name, const Bytes &bytes) const {
        FILE *file = std::fopen((path + "/" + name).c_str(), "wb");
        // A failed ASSERT only returns from this helper, which must therefore return void; the
        // calling test goes on with the failure recorded.
        ASSERT_NE(file, nullptr);
        // An empty vector may have a null data pointer. The file has been created by then, so the
        // empty-file case still differs from the missing-file one.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// These are the type bytes as a file holds them, kept apart from the player's SYNC_ constants, so
// that renumbering those would make the cases fail.
constexpr int8_t STEP = 0, LINEAR = 1, SMOOTH = 2, RAMP = 3;

// The values run from 0 to 1 over 10 rows, so a sample is the curve itself at t = row / 10. Smooth
// at row 2.5 gives 0.0625 * (3 - 0.5) = 0.15625; ramp at 7.5 gives 0.75 squared, 0.5625.
std::vector<Key> twoKeys(int8_t type) { return {{0, 0.0f, type}, {10, 1.0f, type}}; }

struct Sample {
    double row;
    float value;
};

struct Case {
    const char *name;
    std::optional<Bytes> file; // none: the file does not exist
    int32_t keyCount;
    std::vector<Sample> samples;
};

// keyCount is the number of keys that survive reading, not the count in the file. With mixed
// types, row 15 is halfway along a linear span from 1 to 3 and gives 2; row 25 is halfway along a
// ramp from 3 to 7 and gives 3 + 0.25 * 4 = 4. In the 32-bit case the span is 4294967295 rows,
// more than an int32_t difference can hold, and row -0.5 is its exact middle. A NaN row gives the
// first key's value, an infinite one the last's.
const Case cases[] = {
    {"missing file", std::nullopt, 0, {{-5, 0}, {0, 0}, {100, 0}}},
    {"empty file", Bytes{}, 0, {{0, 0}, {50, 0}}},
    {"single key", trackFile({{100, 5.0f, LINEAR}}), 1, {{0, 5}, {100, 5}, {4000, 5}}},
    {"linear", trackFile(twoKeys(LINEAR)), 2, {{2.5, 0.25f}, {10, 1}, {11.5, 1}, {4000, 1}, {-3, 0}}},
    {"smooth", trackFile(twoKeys(SMOOTH)), 2, {{2.5, 0.15625f}, {5, 0.5f}, {10, 1}}},
    {"step", trackFile(twoKeys(STEP)), 2, {{0, 0}, {9.999, 0}, {10, 1}, {12, 1}}},
    {"ramp", trackFile(twoKeys(RAMP)), 2, {{5, 0.25f}, {7.5, 0.5625f}, {10, 1}}},
    {"first key's type decides each span",
     trackFile({{0, 0, STEP}, {10, 1, LINEAR}, {20, 3, RAMP}, {30, 7, STEP}}),
     4,
     {{5, 0}, {15, 2}, {25, 4}, {30, 7}, {-1000, 0}}},
    {"rows at the ends of the 32-bit range",
     trackFile({{INT32_MIN, 0, LINEAR}, {INT32_MAX, 1, LINEAR}}),
     2,
     {{-0.5, 0.5f}, {-1e12, 0}, {1e12, 1}, {NaN, 0}, {INFINITY, 1}}},
    // Damaged files: what was read whole is kept, nothing outside the keys is touched.
    {"file shorter than its count", cut(trackFile({{0, 0, LINEAR}, {10, 1, LINEAR}, {20, 4, LINEAR}}), 5), 2,
     {{5, 0.5f}, {20, 1}}},
    {"count only", Bytes{3, 0, 0, 0}, 0, {{0, 0}}},
    {"count cut short", Bytes{1, 0}, 0, {{0, 0}}},
    {"negative count", trackFile({{0, 1, LINEAR}, {10, 2, LINEAR}}, -2), 0, {{5, 0}}},
    {"absurd count", trackFile({{0, 1, LINEAR}, {10, 2, LINEAR}}, INT32_MAX), 2, {{5, 1.5f}}},
    {"bytes after the last key", plus(trackFile({{0, 1, LINEAR}, {10, 2, LINEAR}}, 1), Bytes(50, 0xff)), 1,
     {{5, 1}, {20, 1}}},
    {"type outside 0-3 samples as step", trackFile({{0, 1, 7}, {10, 2, -1}, {20, 3, 127}, {30, 4, LINEAR}}), 4,
     {{5, 1}, {15, 2}, {25, 3}}},
    {"unsorted row is dropped", trackFile({{0, 0, LINEAR}, {20, 2, LINEAR}, {10, 9, LINEAR}, {30, 3, LINEAR}}), 3,
     {{10, 1}, {25, 2.5f}}},
    {"repeated row: the first wins", trackFile({{0, 0, LINEAR}, {10, 1, STEP}, {10, 9, LINEAR}, {20, 3, STEP}}), 3,
     {{5, 0.5f}, {10, 1}, {15, 1}, {20, 3}}},
};

// gtest finds this through the namespace of Case and then prints the name instead of the struct's
// bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class TrackFiles : public ::testing::TestWithParam<Case> {};

// The device joins its base path, an underscore, the track name and ".track", so "sync" and "t"
// lead to the file written here. Without a file the lookup must still return a track, one with no
// keys.
TEST_P(TrackFiles, ReadAndSample) {
    const Case &c = GetParam();
    TempDir dir;
    if (c.file) dir.write("sync_t.track", *c.file);
    SyncDevice *device = sync_device_new((dir.path + "/sync").c_str());
    ASSERT_NE(device, nullptr);
    SyncTrack *track = sync_track_lookup(device, "t");
    ASSERT_EQ(track->keyCount, c.keyCount);
    // Equal neighbours would make a span of zero rows, and the curve would divide by zero.
    for (int i = 1; i < track->keyCount; i++) EXPECT_LT(track->keys[i - 1].row, track->keys[i].row);
    for (const Sample &s : c.samples) {
        EXPECT_FLOAT_EQ(sync_float(track, s.row), s.value) << "row " << s.row;
        // The float check allows a few units in the last place, this one does not: a sample
        // expected to be a whole number must not come out a hair below it.
        EXPECT_EQ(sync_int(track, s.row), static_cast<int32_t>(std::floor(s.value))) << "row " << s.row;
    }
}

// gtest allows only letters, digits and underscores in these names and wants them unique, so two
// cases must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Sync, TrackFiles, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A miss gives ~i, where i is the first key after the row: row 15 comes before key 1, so ~1 = -2,
// and row 35 is past all three, so ~3 = -4. The result is negative for every miss, which keeps a
// miss before key 0 (-1) apart from a hit on it (0).
TEST(SyncTrack, KeySearchGivesIndexOrOnesComplement) {
    SyncKey keys[] = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    SyncTrack track = {const_cast<char *>("t"), keys, 3};
    EXPECT_EQ(sync_key_search(&track, 5), -1);
    EXPECT_EQ(sync_key_search(&track, 10), 0);
    EXPECT_EQ(sync_key_search(&track, 15), -2);
    EXPECT_EQ(sync_key_search(&track, 30), 2);
    EXPECT_EQ(sync_key_search(&track, 35), -4);
    SyncTrack empty = {const_cast<char *>("e"), nullptr, 0};
    EXPECT_EQ(sync_key_search(&empty, 0), -1);
}

// Flooring differs from a cast below zero: -0.5 gives -1, not 0. Casting NaN or 1e20 to int32_t is
// undefined in C++, so the reader has to settle those itself, as 0 and as the nearest limit.
TEST(SyncTrack, IntReaderFloorsAndStaysInRange) {
    const struct {
        float value;
        int32_t expected;
    } values[] = {{2.7f, 2}, {-0.5f, -1}, {-2.0f, -2}, {0.0f, 0}, {NaN, 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}};
    for (const auto &v : values) {
        SyncKey key = {0, v.value, SYNC_STEP};
        SyncTrack track = {const_cast<char *>("t"), &key, 1};
        EXPECT_EQ(sync_int(&track, 3.0), v.expected) << v.value;
    }
    EXPECT_EQ(sync_float(nullptr, 12.0), 0.0f);
    EXPECT_EQ(sync_int(nullptr, 12.0), 0);
}

TEST(SyncDevice, LookupReadsTheFileOnceAndKeepsTheTrack) {
    TempDir dir;
    dir.write("sync_glow.rad.track", trackFile({{0, 4.0f, STEP}}));
    SyncDevice *device = sync_device_new((dir.path + "/sync").c_str());
    SyncTrack *glow = sync_track_lookup(device, "glow.rad");
    SyncTrack *other = sync_track_lookup(device, "glow");
    EXPECT_EQ(glow->keyCount, 1);
    EXPECT_EQ(other->keyCount, 0);
    // The file now says 9 at row 0; reading 4 afterwards shows that the second lookup did not go
    // back to it.
    dir.write("sync_glow.rad.track", trackFile({{0, 9.0f, STEP}, {5, 1.0f, STEP}}));
    EXPECT_EQ(sync_track_lookup(device, "glow.rad"), glow);
    EXPECT_EQ(sync_float(glow, 0), 4.0f);
    EXPECT_EQ(device->trackCount, 2);
    // Indexes follow the order of the first lookups. "glow.ra" is a prefix of one name and extends
    // the other, so a comparison of prefixes would find it wrongly.
    EXPECT_EQ(sync_find_track(device, "glow.rad"), 0);
    EXPECT_EQ(sync_find_track(device, "glow"), 1);
    EXPECT_EQ(sync_find_track(device, "glow.ra"), -1);
    EXPECT_STREQ(device->tracks[0]->name, "glow.rad");
}

TEST(SyncDevice, FileNameKeepsDotsAndRefusesWhatDoesNotFit) {
    EXPECT_STREQ(sync_track_file_name("data/sync", "glow.rad"), "data/sync_glow.rad.track");
    EXPECT_STREQ(sync_track_file_name("data/sync", "cam.rot"), "data/sync_cam.rot.track");
    // 259 characters and the terminator fill the buffer exactly.
    std::string prefix(100, 'p');
    // The prefix's 100 characters, the underscore, 152 of 'n' and the 6 of ".track" make 259. One
    // more must give an empty name, since a shortened one could name another track's file.
    std::string fits(259 - 100 - 1 - 6, 'n');
    EXPECT_EQ(std::string(sync_track_file_name(prefix.c_str(), fits.c_str())), prefix + "_" + fits + ".track");
    EXPECT_STREQ(sync_track_file_name(prefix.c_str(), (fits + "n").c_str()), "");
    EXPECT_STREQ(sync_track_file_name(std::string(300, 'p').c_str(), "x"), "");
    EXPECT_STREQ(sync_track_file_name("p", std::string(1000, 'n').c_str()), "");
    // A refused name is a track without a file, not an error.
    SyncDevice *device = sync_device_new("data/sync");
    SyncTrack *track = sync_track_lookup(device, std::string(400, 'n').c_str());
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_EQ(sync_float(track, 1.0), 0.0f);
}

TEST(SyncDevice, NewKeysReplaceTheOldInTheSameTrack) {
    TempDir dir;
    dir.write("sync_cam.fov.track", trackFile({{0, 40.0f, LINEAR}, {64, 60.0f, STEP}}));
    SyncDevice *device = sync_device_new((dir.path + "/sync").c_str());
    SyncTrack *slot = sync_track_lookup(device, "cam.fov");
    // Row 32 is halfway from 40 to 60.
    ASSERT_EQ(sync_float(slot, 32), 50.0f);
    // Out-of-order and repeated rows are dropped, as in reading a file.
    SyncKey fresh[] = {{0, 10, SYNC_STEP}, {16, 20, SYNC_LINEAR}, {16, 99, SYNC_STEP}, {8, 99, SYNC_STEP}, {32, 40, 0}};
    auto *keys = static_cast<SyncKey *>(std::malloc(sizeof fresh));
    std::memcpy(keys, fresh, sizeof fresh);
    sync_track_set_keys(slot, keys, 5);
    EXPECT_EQ(sync_track_lookup(device, "cam.fov"), slot);
    // Of the rows 0, 16, 16, 8 and 32 the second 16 and the 8 go. Row 8 then holds the step's 10,
    // row 24 is halfway from 20 to 40, and row 100 stays at the last value.
    EXPECT_EQ(slot->keyCount, 3);
    EXPECT_EQ(sync_float(slot, 8), 10.0f);
    EXPECT_EQ(sync_float(slot, 24), 30.0f);
    EXPECT_EQ(sync_float(slot, 100), 40.0f);
    // Null with a count of 0 empties the track, and the pointer from the first lookup stays
    // usable.
    sync_track_set_keys(slot, nullptr, 0);
    EXPECT_EQ(slot->keyCount, 0);
    EXPECT_EQ(sync_float(slot, 8), 0.0f);
}

TEST(SyncDeviceDeathTest, AddingAPresentNameStops) {
    SyncDevice *device = sync_device_new("data/sync");
    sync_track_add(device, "cam.rot");
    // The second add runs in a child process, whose death leaves the other tests alone. The
    // pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(sync_track_add(device, "cam.rot"), "sync_find_track\\(d, name\\) < 0");
}

// Rows in their text forms, read whole and within the caller's range.
TEST(SyncRows, WholeRowsAndPatternRows) {
    // A colon separates a pattern of 64 rows from the row in it: 12:32 is 12 * 64 + 32 = 800, and
    // 33554431:63 is exactly INT32_MAX. The part after the colon must be below 64, and a pattern
    // form takes no minus sign even where negative rows are in range.
    const struct {
        const char *text;
        int32_t lowest, highest;
        bool ok;
        int32_t row;
    } cases[] = {
        {"800", 0, 4224, true, 800},       {"12:32", 0, 4224, true, 800},     {"0:00", 0, 4224, true, 0},
        {"66:00", 0, 4224, true, 4224},    {"66:01", 0, 4224, false, 0},      {"12:64", 0, 4224, false, 0},
        {"-3", 0, 4224, false, 0},         {"-3", INT32_MIN, 10, true, -3},   {"+7", 0, 10, true, 7},
        {"-1:00", INT32_MIN, 10, false, 0}, {"1:2:3", 0, 4224, false, 0},    {"12:", 0, 4224, false, 0},
        {":12", 0, 4224, false, 0},        {"", 0, 4224, false, 0},           {" 8", 0, 4224, false, 0},
        {"8 ", 0, 4224, false, 0},         {"1-2x", 0, 4224, false, 0},       {"0x10", 0, 4224, false, 0},
        {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"33554431:63", INT32_MIN, INT32_MAX, true, INT32_MAX},
        {"33554432:00", INT32_MIN, INT32_MAX, false, 0},
        {"99999999999999999999", INT32_MIN, INT32_MAX, false, 0},
    };
    for (const auto &c : cases) {
        // The sentinel shows that a refused text leaves the caller's row untouched.
        int32_t row = -12345;
        EXPECT_EQ(sync_parse_row(c.text, c.lowest, c.highest, &row), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(row, c.ok ? c.row : -12345) << '"' << c.text << '"';
    }
}

} // namespace
