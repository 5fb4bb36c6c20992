// The track compiler: the binary layout against bytes written out by hand, text to binary
// to text, malformed sources and damaged track files, and the command itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_limited.h"
#include "sync/data.h"
#include "timing/show_tracks.h"
#include "tools/trackc/trackc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// content/tracks/test/layout.tracks, spelled out.
const Bytes CAM_ROT_BYTES = {
    0x04, 0x00, 0x00, 0x00,                                     // 4 keys
    0xfd, 0xff, 0xff, 0xff, 0x00, 0x00, 0x20, 0xc0, 0x03,       // row -3, -2.5, ramp
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,       // row 0, 0.0, linear
    0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x3f, 0x02,       // row 72 (1:08), 1.5, smooth
    0x20, 0x03, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3e, 0x00,       // row 800 (12:32), 0.25, step
};
// 13 bytes: 4 of count, then the row at offset 4, the value at 8 and the type at 12. The damaged
// files further down are made by changing bytes at such offsets, so they depend on this layout.
const Bytes LOGO_NUM_BYTES = {
    0x01, 0x00, 0x00, 0x00,                                     // 1 key
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00,       // row 128, 1.0, step
};

std::string sourceDir() {
    const char *dir = std::getenv("MERIDEL_SOURCE_DIR");
    // Without the variable, paths are taken from the current folder, which must then be the
    // repository's root.
    return dir ? dir : ".";
}

// A file that cannot be opened gives an empty string and no failure, so callers that need the file
// to exist must check for that. Binary mode keeps the bytes as they are.
std::string readText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

Bytes readBytes(const std::string &path) {
    std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

void writeBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp fills in the name in place, so the template must be a writable array.
        char name[] = "/tmp/meridel-trackc-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    // Hidden entries count too, so a temporary file left behind by the compiler changes the
    // result.
    int count() const {
        int entries = 0;
        DIR *dir = opendir(path.c_str());
        while (dir && readdir(dir)) entries++;
        if (dir) closedir(dir);
        return entries - 2; // less "." and ".."
    }
};

// Runs the compiler; its error output goes to *errors. A `fileSizeLimit` above 0 is the
// child's limit on the size of any file it writes.
int runTrackc(std::vector<std::string> args, std::string *errors, long long fileSizeLimit = 0,
              const char *output = nullptr) {
    // The arguments are taken by value, so the caller's list is not changed. runLimited uses
    // execve, which does no PATH search, so the first argument has to be the program's path.
    args.insert(args.begin(), TRACKC_PATH);
    return runLimited(args, errors, fileSizeLimit, output);
}

// Every file of a folder (hidden ones too), name to contents.
std::map<std::string, std::string> folderFiles(const std::string &path) {
    std::map<std::string, std::string> files;
    DIR *dir = opendir(path.c_str());
    // A folder that cannot be opened gives an empty map, because the condition yields null at
    // once.
    while (dirent *entry = dir ? readdir(dir) : nullptr)
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            files[entry->d_name] = readText(path + "/" + entry->d_name);
    if (dir) closedir(dir);
    return files;
}

std::vector<TrackcTrack> parseOrFail(const std::string &text) {
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    // ASSERT cannot be used in a function that returns a value, so after a failure the caller gets
    // whatever was parsed and should check the size before indexing.
    EXPECT_TRUE(trackc_parse(text, "t.tracks", &tracks, &errors)) << (errors.empty() ? "" : errors[0]);
    return tracks;
}

TEST(TrackCompiler, CompilesTheFixtureToTheHandWrittenBytes) {
    TempDir out;
    std::string errors;
    ASSERT_EQ(runTrackc({"compile", "-o", out.path, sourceDir() + "/content/tracks/test/layout.tracks"}, &errors),
              0)
        << errors;
    // Exactly the two declared tracks, with no temporary file beside them.
    EXPECT_EQ(out.count(), 2);
    EXPECT_EQ(readBytes(out.path + "/sync_cam.rot.track"), CAM_ROT_BYTES);
    EXPECT_EQ(readBytes(out.path + "/sync_logo.num.track"), LOGO_NUM_BYTES);

    // What the player makes of them.
    SyncDevice *device = sync_device_new((out.path + "/sync").c_str());
    SyncTrack *cam = sync_track_lookup(device, "cam.rot");
    // The samples below tie the bytes to their meaning: the compiler and the expected bytes could
    // agree on a layout that the player reads differently.
    EXPECT_EQ(cam->keyCount, 4);
    EXPECT_FLOAT_EQ(sync_float(cam, -1.5), -2.5f + 0.25f * 2.5f); // ramp, halfway from -3 to 0
    EXPECT_FLOAT_EQ(sync_float(cam, 36), 0.75f);                  // linear, halfway from 0 to 72
    EXPECT_FLOAT_EQ(sync_float(cam, 900), 0.25f);
    EXPECT_EQ(sync_int(sync_track_lookup(device, "logo.num"), 200), 1);
}

TEST(TrackCompiler, TextAndBinaryRoundTrip) {
    // Values chosen to need every digit: a decimal that is not exact in binary, the smallest
    // subnormal, the largest float, negative zero.
    std::string source = readText(sourceDir() + "/content/tracks/test/layout.tracks") +
                         "track odd.values\n"
                         "  -2147483648 0.1 linear\n  0 -0 smooth\n  33554431:63 3.40282347e38 ramp\n"
                         "track empty\n"
                         "track x\n  5 1.4e-45\n";
    std::vector<TrackcTrack> tracks = parseOrFail(source);
    // The fixture's cam.rot and logo.num come first, then odd.values, empty and x; the indexes
    // below rely on that order.
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(trackc_encode(tracks[0]), CAM_ROT_BYTES);
    // 33554431 * 64 + 63 is 2147483647, the highest row there is.
    EXPECT_EQ(tracks[2].keys.back().row, INT32_MAX);

    std::vector<TrackcTrack> decoded;
    for (const TrackcTrack &track : tracks) {
        TrackcTrack back;
        std::string error;
        ASSERT_TRUE(trackc_decode(trackc_encode(track), "f.track", &back, &error)) << error;
        // The binary form holds no track name, so it is put back by hand before the text is
        // written.
        back.name = track.name;
        decoded.push_back(back);
    }
    std::string text = trackc_format(decoded);
    // Formatting must not depend on whether the keys came from text or from bytes.
    EXPECT_EQ(text, trackc_format(tracks));
    std::vector<TrackcTrack> again = parseOrFail(text);
    ASSERT_EQ(again.size(), tracks.size());
    // Comparing encoded bytes is stricter than comparing floats, for which -0 and 0 are equal; a
    // lost sign or a last digit rounded away shows here.
    for (size_t i = 0; i < tracks.size(); i++)
        EXPECT_EQ(trackc_encode(again[i]), trackc_encode(tracks[i])) << tracks[i].name;
    // Row 72 comes back as 1:08, since 72 = 64 + 8, with the row in two digits.
    EXPECT_NE(text.find("    1:08       1.5            smooth\n"), std::string::npos) << text;
    // The space after 0.1 shows that no further digits follow, although the nearest float is
    // slightly above 0.1.
    EXPECT_NE(text.find("0.1 "), std::string::npos) << text;
}

TEST(TrackCompiler, MalformedLinesNameFileAndLine) {
    const struct {
        const char *source, *error;
    } cases[] = {
        {"0 1 linear\n", "t.tracks:1: a key outside a track"},
        {"track\n", "t.tracks:1: \"track\" takes one name"},
        {"track cam/rot\n", "t.tracks:1: \"track\" takes one name"},
        {"track a b\n", "t.tracks:1: \"track\" takes one name"},
        {"track a\n# fine\n  12:64 1\n", "t.tracks:3: \"12:64\" is not a row"},
        {"track a\n  -1:00 1\n", "t.tracks:2: \"-1:00\" is not a row"},
        {"track a\n  1:2:3 1\n", "t.tracks:2: \"1:2:3\" is not a row"},
        {"track a\n  4.5 1\n", "t.tracks:2: \"4.5\" is not a row"},
        {"track a\n  2147483648 1\n", "t.tracks:2: \"2147483648\" is not a row"},
        {"track a\n  33554432:00 1\n", "t.tracks:2: \"33554432:00\" is not a row"},
        {"track a\n  0 1.2.3\n", "t.tracks:2: \"1.2.3\" is not a finite 32-bit float value"},
        {"track a\n  0 nan\n", "t.tracks:2: \"nan\" is not a finite"},
        {"track a\n  0 1e39\n", "t.tracks:2: \"1e39\" is not a finite"},
        {"track a\n  0 1 cubic\n", "t.tracks:2: \"cubic\" is not an interpolation"},
        {"track a\n  0 1 Linear\n", "t.tracks:2: \"Linear\" is not an interpolation"},
        {"track a\n  0\n", "t.tracks:2: a key is \"row value [step|linear|smooth|ramp]\""},
        {"track a\n  0 1 step extra\n", "t.tracks:2: a key is"},
        {"track a\n  1:00 1\n\n  64 2\n", "t.tracks:4: row 1:00 does not come after row 1:00 (line 2)"},
        {"track a\n  10 1\n  5 2\n", "t.tracks:3: row 0:05 does not come after row 0:10 (line 2)"},
    };
    for (const auto &c : cases) {
        std::vector<TrackcTrack> tracks;
        std::vector<std::string> errors;
        EXPECT_FALSE(trackc_parse(c.source, "t.tracks", &tracks, &errors)) << c.source;
        // One fault must give one message, with no follow-up errors from the same line.
        ASSERT_EQ(errors.size(), 1u) << c.source;
        // rfind with position 0 tests for a prefix, so the table may leave out the end of a long
        // message.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    }
    // Every bad line is reported, not only the first; a name may be declared once.
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    // Both calls add to the same vectors. The first leaves two errors, for the row "x" and the
    // value "y", yet its track \"a\" is still recorded, so the uniqueness check can add the third
    // when the second source declares it again.
    trackc_parse("track a\n  x 1\n  0 y\ntrack b\n", "one.tracks", &tracks, &errors);
    trackc_parse("track a\n", "two.tracks", &tracks, &errors);
    EXPECT_FALSE(trackc_check_unique(tracks, &errors));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], "two.tracks:1: track \"a\" was already declared at one.tracks:1");
}

TEST(TrackCompiler, DecompilingRefusesDamagedFiles) {
    // CAM_ROT_BYTES is 4 + 4 * 9 = 40 bytes, so this leaves 39.
    Bytes shortFile(CAM_ROT_BYTES.begin(), CAM_ROT_BYTES.end() - 1);
    Bytes longFile = LOGO_NUM_BYTES;
    longFile.push_back(0);
    Bytes negative = {0xff, 0xff, 0xff, 0xff};
    Bytes badType = LOGO_NUM_BYTES;
    badType.back() = 7;
    Bytes notFinite = LOGO_NUM_BYTES;
    // Offsets 10 and 11 are the high bytes of the value at 8 to 11; with the two zero bytes below
    // them they make 0x7fc00000.
    notFinite[10] = 0xc0, notFinite[11] = 0x7f; // NaN
    Bytes unsorted = CAM_ROT_BYTES;
    // Offset 13 is 4 bytes of count plus the first key's 9, the low byte of the second row. The
    // error names key 2, the first whose row fails to rise, and shows 144 as 2:16.
    unsorted[13] = 0x90; // the second key's row becomes 144, above the third's 72
    const struct {
        const char *name;
        Bytes bytes;
        const char *error;
    } cases[] = {
        {"no count", {1, 0}, "f.track: 2 bytes, too short for the key count"},
        {"short", shortFile, "f.track: 39 bytes, but a count of 4 keys takes 40 bytes"},
        {"long", longFile, "f.track: 14 bytes, but a count of 1 keys takes 13 bytes"},
        {"negative count", negative, "f.track: 4 bytes, but a count of -1 keys takes no file"},
        {"type", badType, "f.track: key 0 at row 2:00: interpolation type 7 is not 0-3"},
        {"NaN", notFinite, "f.track: key 0 at row 2:00: the value is not finite"},
        {"unsorted", unsorted, "f.track: key 2 at row 1:08: the row does not come after 2:16"},
    };
    for (const auto &c : cases) {
        TrackcTrack track;
        std::string error;
        EXPECT_FALSE(trackc_decode(c.bytes, "f.track", &track, &error)) << c.name;
        // These messages are compared whole, unlike the parser's above, so any change of wording
        // has to be made here as well.
        EXPECT_EQ(error, c.error) << c.name;
    }
    TrackcTrack empty;
    std::string error;
    // A count of 0 with nothing after it is a sound file, not a damaged one.
    EXPECT_TRUE(trackc_decode({0, 0, 0, 0}, "f.track", &empty, &error));
    EXPECT_TRUE(empty.keys.empty());
}

TEST(TrackCompiler, CommandWritesNothingOnErrorAndDecompilesByFileName) {
    TempDir dir;
    std::string good = dir.path + "/good.tracks", bad = dir.path + "/bad.tracks", errors;
    std::ofstream(good) << "track a\n  0 1\n";
    std::ofstream(bad) << "track b\n  0 1\n  0 2\n";
    std::string out = dir.path + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // One bad source stops the whole run: the good one, although listed first, must not leave its
    // track file either.
    EXPECT_EQ(runTrackc({"compile", "-o", out, good, bad}, &errors), 1);
    EXPECT_EQ(errors, bad + ":3: row 0:00 does not come after row 0:00 (line 2)\n");
    EXPECT_NE(access((out + "/sync_a.track").c_str(), F_OK), 0);

    EXPECT_EQ(runTrackc({"compile", "-o", out, "-p", "show", good}, &errors), 0) << errors;
    writeBytes(out + "/show_cam.rot.track", CAM_ROT_BYTES);
    EXPECT_EQ(runTrackc({"decompile", "-p", "show", "-o", dir.path + "/back.tracks", out + "/show_a.track",
                         out + "/show_cam.rot.track"}, &errors),
              0)
        << errors;
    std::vector<TrackcTrack> tracks = parseOrFail(readText(dir.path + "/back.tracks"));
    // Tracks come out in the order of the arguments, each named by the part of its file name
    // between the prefix and ".track".
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "a");
    EXPECT_EQ(tracks[1].name, "cam.rot");
    EXPECT_EQ(trackc_encode(tracks[1]), CAM_ROT_BYTES);

    EXPECT_EQ(runTrackc({"decompile", good}, &errors), 1);
    EXPECT_EQ(errors, good + ": not named sync_NAME.track\n");
    // Exit code 2 is for a command line that makes no sense, 1 for work that failed.
    EXPECT_EQ(runTrackc({"translate", good}, &errors), 2);
}

// The decompiled text reaches whatever the output is: a pipe or a terminal in place, a link's
// target replaced (the link stays); a write that fails is a failure with the system's words.
TEST(TrackCompiler, DecompiledTextReachesEveryOutputOrFails) {
    TempDir dir;
    const std::string track = dir.path + "/sync_cam.rot.track", text = dir.path + "/text";
    writeBytes(track, CAM_ROT_BYTES);
    std::string errors;
    // The text written to a redirected standard output is the reference that the other outputs are
    // compared with.
    ASSERT_EQ(runTrackc({"decompile", track}, &errors, 0, text.c_str()), 0) << errors;
    const std::string expected = readText(text);
    ASSERT_NE(expected.find("track cam.rot"), std::string::npos);

    // On Linux every write to /dev/full fails with ENOSPC. Since output is often buffered, the
    // failure may appear only at the flush or close, and the command must still notice it.
    EXPECT_EQ(runTrackc({"decompile", track}, &errors, 0, "/dev/full"), 1);
    EXPECT_EQ(errors, "meridel-trackc: cannot write the standard output: No space left on device\n");
    EXPECT_EQ(runTrackc({"decompile", "-o", "/dev/full", track}, &errors), 1);
    EXPECT_EQ(errors, "meridel-trackc: cannot write /dev/full: No space left on device\n");

    // /dev/stdout leads to the file the standard output was opened on.
    const std::string shown = dir.path + "/shown";
    EXPECT_EQ(runTrackc({"decompile", "-o", "/dev/stdout", track}, &errors, 0, shown.c_str()), 0) << errors;
    EXPECT_EQ(readText(shown), expected);

    const std::string link = dir.path + "/link", target = dir.path + "/target";
    std::ofstream(target) << "old";
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // the current one.
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    EXPECT_EQ(runTrackc({"decompile", "-o", link, track}, &errors), 0) << errors;
    EXPECT_EQ(readText(target), expected);
    struct stat info;
    // lstat looks at the link itself; stat would follow it and report the target's type.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string heard;
    // Opening a FIFO for reading waits for a writer and the other way round, so the reader needs
    // its own thread, started before the compiler runs in this one.
    std::thread reader([&] { heard = readText(fifo); });
    EXPECT_EQ(runTrackc({"decompile", "-o", fifo, track}, &errors), 0) << errors;
    // The join comes before the comparison because the thread writes to heard until it ends.
    reader.join();
    EXPECT_EQ(heard, expected);
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The track, text, shown, link, target and fifo, and no temporary file from any of the runs.
    EXPECT_EQ(dir.count(), 6);
}

// The set of track files is replaced as one: a write that fails half-way (here the file-size
// limit, hit by the second of three tracks) leaves every old file as it was and no
// temporary behind; track files no source declares are named and refused, or removed with
// --prune; an empty output folder is refused.
TEST(TrackCompiler, CommandReplacesTheSetWholeOrNotAtAll) {
    TempDir dir, out;
    std::string oldSource = dir.path + "/old.tracks", newSource = dir.path + "/new.tracks", errors;
    std::string bigTrack = "track big\n";
    // 2000 keys take 4 + 9 * 2000 = 18004 bytes, well over the limit of 8192 used below, while a
    // and c take 13 each. So only the middle track fails.
    for (int row = 0; row < 2000; row++) bigTrack += std::to_string(row) + " 2\n";
    std::ofstream(oldSource) << "track a\n 0 1\ntrack big\n 0 1\ntrack c\n 0 1\n";
    std::ofstream(newSource) << "track a\n 0 2\n" << bigTrack << "track c\n 0 2\n";
    ASSERT_EQ(runTrackc({"compile", "-o", out.path, oldSource}, &errors), 0) << errors;
    const std::map<std::string, std::string> before = folderFiles(out.path);
    ASSERT_EQ(before.size(), 3u);

    // The expected 1 also shows that the compiler outlived the signal SIGXFSZ, which goes with
    // passing the limit: runLimited gives -1 for a child that a signal ended.
    EXPECT_EQ(runTrackc({"compile", "-o", out.path, newSource}, &errors, 8192), 1);
    EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
    EXPECT_EQ(folderFiles(out.path), before) << "a failed compile changed the track files";

    // A rename that fails after the first went through (here: a folder where the last file
    // goes) puts the first back.
    std::string newTrack = dir.path + "/new-track.tracks";
    std::ofstream(newTrack) << "track a\n 0 5\ntrack big\n 0 5\ntrack c\n 0 5\ntrack z\n 0 5\n";
    // A file cannot be renamed over a folder, so z fails although its contents can be written. It
    // is declared last, after three tracks that can be replaced.
    ASSERT_EQ(mkdir((out.path + "/sync_z.track").c_str(), 0755), 0);
    // The snapshot is taken again because the folder is now one of the entries.
    std::map<std::string, std::string> withFolder = folderFiles(out.path);
    EXPECT_EQ(runTrackc({"compile", "-o", out.path, newTrack}, &errors), 1);
    EXPECT_NE(errors.find("sync_z.track: Is a directory"), std::string::npos) << errors;
    EXPECT_EQ(folderFiles(out.path), withFolder) << "a failed rename left part of the new set";
    // The folder has to go, or the next compile would meet it as well.
    ASSERT_EQ(rmdir((out.path + "/sync_z.track").c_str()), 0);

    ASSERT_EQ(runTrackc({"compile", "-o", out.path, newSource}, &errors), 0) << errors;
    std::map<std::string, std::string> after = folderFiles(out.path);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after["sync_big.track"].size(), 4u + 9u * 2000u);

    std::string oneSource = dir.path + "/one.tracks";
    std::ofstream(oneSource) << "track a\n 0 3\n";
    // The source declares only a, so big and c are left over. Both must be named in one run, and a
    // must keep its old contents.
    EXPECT_EQ(runTrackc({"compile", "-o", out.path, oneSource}, &errors), 1);
    EXPECT_NE(errors.find(out.path + "/sync_big.track: no source declares this track"), std::string::npos) << errors;
    EXPECT_NE(errors.find(out.path + "/sync_c.track: no source declares this track"), std::string::npos) << errors;
    EXPECT_EQ(folderFiles(out.path), after);
    EXPECT_EQ(runTrackc({"compile", "--prune", "-o", out.path, oneSource}, &errors), 0) << errors;
    after = folderFiles(out.path);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, "sync_a.track");

    // There is no shell in between, so the empty string arrives as an argument of its own. It
    // counts as a usage error (2), while a path that is a file or does not exist is a failure of
    // the run (1).
    EXPECT_EQ(runTrackc({"compile", "-o", "", oneSource}, &errors), 2);
    EXPECT_NE(errors.find("-o wants a folder"), std::string::npos) << errors;
    EXPECT_EQ(runTrackc({"compile", "-o", oneSource, oneSource}, &errors), 1);
    EXPECT_NE(errors.find("Not a directory"), std::string::npos) << errors;
    EXPECT_EQ(runTrackc({"compile", "-o", dir.path + "/missing", oneSource}, &errors), 1);
    EXPECT_NE(errors.find("No such file or directory"), std::string::npos) << errors;
}

// data/ is made from content/: the show's sources compile to exactly the committed track
// files, one for each track of the show's table and no other.
TEST(TrackCompiler, ShowSourcesMatchTheCommittedTrackFiles) {
    std::string tracksDir = sourceDir() + "/content/tracks";
    std::vector<std::string> args = {"compile", "-o"};
    TempDir out;
    args.push_back(out.path);
    DIR *dir = opendir(tracksDir.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The length test keeps size() - 7 from wrapping and leaves out a file named just
        // ".tracks". Subfolders are not entered, so the fixture in test/ is not compiled with the
        // show's sources.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".tracks") == 0) args.push_back(tracksDir + "/" + name);
    }
    closedir(dir);
    // Three arguments are "compile", "-o" and the folder, so no source was found.
    if (args.size() == 3) GTEST_SKIP() << "no show track sources yet";
    std::string errors;
    ASSERT_EQ(runTrackc(args, &errors), 0) << errors;
    // The right number of files here, together with each table entry being found below, leaves no
    // room for a track outside the table.
    EXPECT_EQ(out.count(), SHOW_TRACK_COUNT);
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) {
        std::string file = trackc_file_name("sync", showTrackTable[i].name);
        Bytes compiled = readBytes(out.path + "/" + file);
        // A missing file reads as empty, so without this check a track missing from both folders
        // would compare as equal.
        EXPECT_FALSE(compiled.empty()) << file << " is not made by the sources";
        EXPECT_EQ(compiled, readBytes(sourceDir() + "/data/" + file)) << "data/" << file << " is out of date";
    }
}

} // namespace
