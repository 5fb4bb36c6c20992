// The preview: the file watcher with both ways editors save, the shader log's line mapping
// and the section keys headless; then the real program: a bad option, and under the test
// run's X server on a copy of the content, paused at a row, with its test hooks: a changed
// track's value at that row, a broken track, a changed and a broken shader.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../capture/run_support.h"
#include "tools/preview/preview.h"
#include "tools/trackc/trackc.h"

namespace {

namespace fs = std::filesystem;

void write_text(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// ---- Headless ----------------------------------------------------------------------------

TEST(PreviewWatch, ReportsFinishedFilesOnlyAndOnce) {
    std::string scratch = make_scratch();
    ASSERT_FALSE(scratch.empty());
    fs::create_directories(scratch + "/tracks");
    fs::create_directories(scratch + "/data");
    FileWatch watch;
    ASSERT_TRUE(watch_open(&watch, (scratch + "/tracks").c_str(), (scratch + "/data").c_str()));
    EXPECT_TRUE(watch_poll(&watch).empty());

    // In place: half a file written and still open is not handed over; the close is.
    std::FILE *file = std::fopen((scratch + "/tracks/camera.tracks").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("track cam.fov\n", file);
    std::fflush(file);
    EXPECT_TRUE(watch_poll(&watch).empty());
    std::fputs("    0 30 step\n", file);
    std::fclose(file);
    EXPECT_EQ(watch_poll(&watch), std::vector<std::string>{scratch + "/tracks/camera.tracks"});
    EXPECT_TRUE(watch_poll(&watch).empty());

    // A temporary file renamed over the old one: the temporary's close and the rename, each
    // under its own name; two saves before a poll come out once.
    write_text(scratch + "/data/.dstrukt.fs.swp", "void main() {}\n");
    std::rename((scratch + "/data/.dstrukt.fs.swp").c_str(), (scratch + "/data/dstrukt.fs").c_str());
    write_text(scratch + "/data/dstrukt.fs", "void main() { }\n");
    std::vector<std::string> expected = {scratch + "/data/.dstrukt.fs.swp", scratch + "/data/dstrukt.fs"};
    EXPECT_EQ(watch_poll(&watch), expected);
    remove_scratch(scratch);
}

TEST(PreviewShaderLog, FirstLineWithTheFilesLineNumber) {
    const struct {
        const char *report, *expected;
        bool withDefine;
    } cases[] = {
        // The engine's empty prefix is one line: the driver's line 13 is the file's line 12.
        {"Error compiling shader dstrukt [FS]: 0:13(5): error: syntax error, unexpected ';'\n0:14(1): error: x\n",
         "data/dstrukt.fs:12: error: syntax error, unexpected ';'"},
        {"Error compiling shader dstrukt [VS]: 0(7) : error C0000: syntax error\n",
         "data/dstrukt.vs:6: error C0000: syntax error"},
        {"Error compiling shader dstrukt [FS]: source larger than 10000 bytes",
         "data/dstrukt.fs: source larger than 10000 bytes"},
        {"Error linking shader dstrukt\nerror: fragment shader lacks `main'\nmore\n",
         "data/dstrukt.vs + data/dstrukt.fs: link: error: fragment shader lacks `main'"},
        {"error opening file: data/dstrukt.fs", "error opening file: data/dstrukt.fs"},
        // A variant's define is one more line, after the file's first.
        {"Error compiling shader dstruktsteady [FS]: 0:14(5): error: syntax error\n",
         "data/dstrukt.fs:12: error: syntax error", true},
        {"Error compiling shader dstruktsteady [FS]: 0:2(1): error: version\n", "data/dstrukt.fs:1: error: version", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shader_error_line(c.report, "data/dstrukt.vs", "data/dstrukt.fs", c.withDefine), c.expected)
            << c.report;
}

TEST(PreviewSections, JumpsAndNames) {
    std::string scratch = make_scratch();
    write_text(scratch + "/sections.txt", "# comment\n0 7 intro 0.2\n\n8 11 build 0.4 pad\n12 23 main\n");
    std::vector<MusicSection> sections;
    std::string error;
    ASSERT_TRUE(load_sections((scratch + "/sections.txt").c_str(), &sections, &error)) << error;
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[1].name, "build");
    EXPECT_EQ(section_at(sections, 767.9), 1);
    EXPECT_EQ(section_at(sections, 1536.0), -1);
    const struct {
        double row;
        int direction;
        int32_t expected;
    } jumps[] = {
        {100, 1, 512}, {600, 1, 768}, {900, 1, 900},     // on to the next start; none after the last
        {600, -1, 512}, {515.5, -1, 0}, {3, -1, 0},      // back to this start, or the one before near it
    };
    for (const auto &j : jumps) EXPECT_EQ(section_jump(sections, j.row, j.direction), j.expected) << j.row;
    write_text(scratch + "/bad.txt", "0 7 intro\nx 9 build\n");
    EXPECT_FALSE(load_sections((scratch + "/bad.txt").c_str(), &sections, &error));
    EXPECT_EQ(error, scratch + "/bad.txt:2: wants FIRST LAST NAME (patterns)");
    remove_scratch(scratch);
}

TEST(PreviewOptions, RowsAsTheSourcesWriteThem) {
    const struct {
        std::vector<const char *> args;
        bool ok;
        int32_t row, width;
    } cases[] = {
        {{"--row", "800"}, true, 800, 1280},
        {{"--row", "12:32", "--size", "640x360"}, true, 800, 640},
        {{"--row", "12:64"}, false, 0, 0},
        {{"--row", "-3"}, false, 0, 0},
        {{"--row"}, false, 0, 0},
        {{"--rows", "1"}, false, 0, 0},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("meridel-preview")};
        for (const char *arg : c.args) argv.push_back(const_cast<char *>(arg));
        PreviewOptions options;
        std::string error;
        bool help = false;
        bool ok = parse_preview_options(static_cast<int>(argv.size()), argv.data(), &options, &error, &help);
        EXPECT_EQ(ok, c.ok) << c.args[0] << " " << error;
        if (ok) {
            EXPECT_EQ(options.row, c.row);
            EXPECT_EQ(options.width, c.width);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// ---- The program -------------------------------------------------------------------------

// Its command line is read before any window opens.
TEST(PreviewProgram, BadOptionPointsAtHelp) {
    std::string scratch = make_scratch();
    ASSERT_FALSE(scratch.empty());
    RunResult bad = run_program({built_program("meridel-preview"), "--row", "800", "--frobnicate"}, scratch);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "meridel-preview: unknown option: --frobnicate\n"
                       "Try 'meridel-preview --help' for more information.\n");
    EXPECT_EQ(bad.out, "");
    RunResult help = run_program({built_program("meridel-preview"), "--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, previewUsage);
    EXPECT_EQ(help.err, "");
    remove_scratch(scratch);
}

constexpr int32_t START_ROW = 800;
constexpr int START_LIMIT_SECONDS = 300;
constexpr const char *TRACK = "cam.fov";

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    double mean(int channel) const {
        double sum = 0;
        for (size_t i = static_cast<size_t>(channel); i < rgb.size(); i += 3) sum += rgb[i];
        return rgb.empty() ? 0 : sum / static_cast<double>(rgb.size() / 3);
    }
};

bool read_png(const std::string &path, Picture *picture) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

// The preview paused at START_ROW in a copy of data/ and content/, with its hooks on.
class PreviewRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        scratch = make_scratch();
        ASSERT_FALSE(scratch.empty());
        fs::path source = std::getenv("MERIDEL_SOURCE_DIR");
        fs::copy(source / "data", scratch + "/data", fs::copy_options::recursive);
        fs::copy(source / "content", scratch + "/content", fs::copy_options::recursive);
        fs::create_directories(scratch + "/stills");
        pid = start_program({"env", "-C", scratch, built_program("meridel-preview"), "--size", "192x108", "--row",
                             std::to_string(START_ROW), "--paused", "--print-track", TRACK, "--stills",
                             scratch + "/stills"},
                            {"SDL_AUDIODRIVER=dummy"}, scratch + "/out.txt", scratch + "/err.txt");
        ASSERT_GT(pid, 0);
        firstStill = wait_line("still ", "", START_LIMIT_SECONDS);
        ASSERT_FALSE(firstStill.empty()) << "the preview did not start\n" << read_file(scratch + "/err.txt");
        // The value once the first frame is drawn; its frame time sets how long a change may take.
        std::string line = wait_line("value ", " frame_ms ", START_LIMIT_SECONDS);
        ASSERT_FALSE(line.empty()) << read_file(scratch + "/err.txt");
        std::istringstream words(line.substr(line.find("value ")));
        std::string tag, name, unit;
        words >> tag >> name >> startRow >> startValue >> unit >> frameMs;
        ASSERT_EQ(name, TRACK);
        ASSERT_NEAR(startRow, START_ROW, 0.01);
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            EXPECT_EQ(wait_program(pid, 60), 0) << read_file(scratch + "/err.txt");
        }
        remove_scratch(scratch);
    }

    // A change must show within a second, or within three frames where frames are slower.
    double change_limit() const { return std::max(1.0, 3 * frameMs / 1000.0); }

    // The first line of the output after those already taken that holds both texts, waiting up
    // to limit seconds; "" when none came.
    std::string wait_line(const std::string &text, const std::string &also, double limit) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        do {
            std::istringstream out(read_file(scratch + "/out.txt"));
            std::string line;
            for (size_t number = 0; std::getline(out, line); number++) {
                if (number < linesTaken || out.eof()) continue; // a line without its newline is not done
                linesTaken = number + 1;
                if (line.find(text) != std::string::npos && line.find(also) != std::string::npos) return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }

    std::string path(const char *relative) const { return scratch + "/" + relative; }

    // Writes a file the way many editors do: a temporary beside it renamed over it.
    void save_by_rename(const std::string &file, const std::string &text) {
        write_text(file + ".tmp~", text);
        ASSERT_EQ(std::rename((file + ".tmp~").c_str(), file.c_str()), 0);
    }

    // camera.tracks with the track's keys replaced by keyLines; *line is the first key's line.
    // With keep false, the track and its keys are left out.
    std::string camera_with(const std::string &keyLines, int *line, bool keep = true) {
        std::istringstream in(read_file(path("content/tracks/camera.tracks")));
        std::string text, row;
        bool inTrack = false;
        int number = 0;
        while (std::getline(in, row)) {
            number++;
            if (row.rfind("track ", 0) == 0) {
                inTrack = row == std::string("track ") + TRACK;
                if (inTrack) {
                    if (keep) text += row + "\n" + keyLines;
                    *line = number + 1;
                    continue;
                }
            }
            if (!inTrack) text += row + "\n";
        }
        return text;
    }

    Picture still(const std::string &line) {
        Picture picture;
        EXPECT_TRUE(read_png(line.substr(line.find("still ") + 6), &picture)) << line;
        return picture;
    }

    std::string scratch;
    pid_t pid = -1;
    size_t linesTaken = 0;
    double startRow = 0, startValue = 0, frameMs = 0;
    std::string firstStill;
};

TEST_F(PreviewRun, ChangedTrackValueAtTheRowIsSeenWithinASecond) {
    int line = 0;
    std::string text = camera_with("    0    33.5    step\n", &line);
    ASSERT_NE(startValue, 33.5);
    auto saved = std::chrono::steady_clock::now();
    save_by_rename(path("content/tracks/camera.tracks"), text);
    std::string value = wait_line("value cam.fov", "", 2 * change_limit() + 5);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
    ASSERT_FALSE(value.empty()) << read_file(path("out.txt"));
    EXPECT_NE(value.find(" 800.001 33.5 "), std::string::npos) << value;
    EXPECT_LE(seconds, change_limit()) << "frames take " << frameMs << " ms";
    RecordProperty("change_seconds", std::to_string(seconds));
}

// A track taken out of the sources is forgotten, as the demo forgets one without a file.
TEST_F(PreviewRun, TrackRemovedFromTheSourcesReadsZero) {
    int line = 0;
    std::string text = camera_with("", &line, false);
    ASSERT_NE(startValue, 0.0);
    save_by_rename(path("content/tracks/camera.tracks"), text);
    std::string value = wait_line("value cam.fov", "", 2 * change_limit() + 5);
    ASSERT_FALSE(value.empty()) << read_file(path("err.txt"));
    EXPECT_NE(value.find(" 800.001 0 "), std::string::npos) << value;
}

TEST_F(PreviewRun, BrokenTrackKeepsTheOldValueAndNamesTheLine) {
    int line = 0;
    std::string text = camera_with("    0    33.5    smoth\n", &line);
    // Rewritten in place this time.
    write_text(path("content/tracks/camera.tracks"), text);
    std::string error = wait_line("error: ", "", 2 * change_limit() + 5);
    EXPECT_EQ(error, "error: content/tracks/camera.tracks:" + std::to_string(line) +
                         ": \"smoth\" is not an interpolation (step, linear, smooth or ramp)");
    std::string value = wait_line("value cam.fov", "", 2 * change_limit() + 5);
    ASSERT_FALSE(value.empty());
    std::istringstream words(value);
    std::string tag, name;
    double row = 0, kept = 0;
    words >> tag >> name >> row >> kept;
    EXPECT_EQ(kept, startValue) << value;
}

TEST_F(PreviewRun, ChangedShaderChangesThePicture) {
    Picture before = still(firstStill);
    ASSERT_LT(before.mean(1), 150); // the show at that row is no green field
    save_by_rename(path("data/dstrukt.fs"), "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    // Both programs made from the file: the last pass and its steady variant.
    EXPECT_EQ(wait_line("shaders: ", "", 2 * change_limit() + 5).rfind("shaders: dstrukt, dstruktsteady reloaded in ", 0),
              0u);
    Picture after = still(wait_line("still ", "", 2 * change_limit() + 5));
    EXPECT_EQ(after.width, 192);
    EXPECT_GT(after.mean(1), 250);
    EXPECT_LT(after.mean(0), 5);
}

TEST_F(PreviewRun, BrokenShaderKeepsTheLastGoodPictureAndShowsTheLog) {
    save_by_rename(path("data/dstrukt.fs"), "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    ASSERT_EQ(wait_line("shaders: ", "", 2 * change_limit() + 5).rfind("shaders: dstrukt, dstruktsteady reloaded in ", 0),
              0u);
    ASSERT_FALSE(wait_line("still ", "", 2 * change_limit() + 5).empty());
    write_text(path("data/dstrukt.fs"), "\n\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0) }\n");
    std::string error = wait_line("error: ", "", 2 * change_limit() + 5);
    // The file's own line, and the driver's first line of the log.
    EXPECT_EQ(error.rfind("error: data/dstrukt.fs:3: ", 0), 0u) << error;
    Picture kept = still(wait_line("still ", "", 2 * change_limit() + 5));
    EXPECT_GT(kept.mean(1), 250);
    EXPECT_LT(kept.mean(0), 5);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The editor driven with keystrokes through the X server: a key typed on the track, saved.
TEST_F(PreviewRun, EditorSetsAKeyAndSavesThatOneLine) {
    std::string source = path("content/tracks/camera.tracks");
    std::string before = read_file(source);
    Picture first = still(firstStill);
    std::string window = "xdotool search --sync --pid " + std::to_string(pid) + " | head -1";
    // The window is there once the first frame is; the keys then queue in order.
    std::string keys = "w=$(" + window + ") && xdotool windowfocus --sync \"$w\" && "
                       "xdotool key --delay 20 Tab Right Right Right Right Right && xdotool type --delay 20 33.5 && "
                       "xdotool key --delay 20 Return ctrl+s";
    RunResult typed = run_program({"sh", "-c", keys}, scratch);
    ASSERT_EQ(typed.status, 0) << typed.err;
    std::string key = wait_line("key " + std::string(TRACK) + " 12:32 33.5", "", 60 + 10 * change_limit());
    ASSERT_FALSE(key.empty()) << read_file(path("out.txt")) << read_file(path("err.txt"));
    std::string saved = wait_line("saved content/tracks/camera.tracks", "", 60 + 10 * change_limit());
    ASSERT_FALSE(saved.empty()) << read_file(path("out.txt"));
    // The still of the frame after the edit, before or after the save's line.
    std::string out = read_file(path("out.txt"));
    size_t stillAt = out.find("\nstill ", out.find(key));
    std::string still_line = stillAt == std::string::npos
                                 ? wait_line("still ", "", 60 + 10 * change_limit())
                                 : out.substr(stillAt + 1, out.find('\n', stillAt + 1) - stillAt - 1);

    // The source's difference is the one line of the new key.
    std::vector<std::string> was = lines_of(before), now = lines_of(read_file(source));
    ASSERT_EQ(now.size(), was.size() + 1);
    size_t at = 0;
    while (at < was.size() && was[at] == now[at]) at++;
    EXPECT_NE(now[at].find("12:32"), std::string::npos) << now[at];
    EXPECT_NE(now[at].find("33.5"), std::string::npos) << now[at];
    now.erase(now.begin() + static_cast<long>(at));
    EXPECT_EQ(now, was);

    // The compiled track has the key.
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    for (const auto &entry : fs::directory_iterator(path("content/tracks")))
        if (entry.path().extension() == ".tracks")
            trackc_parse(read_file(entry.path().string()), entry.path().string(), &tracks, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    bool found = false;
    for (const TrackcTrack &track : tracks) {
        if (track.name != TRACK) continue;
        TrackcTrack compiled;
        std::string error;
        ASSERT_TRUE(trackc_decode(trackc_encode(track), TRACK, &compiled, &error)) << error;
        for (const TrackcKey &k : compiled.keys) found = found || (k.row == START_ROW && k.value == 33.5f);
    }
    EXPECT_TRUE(found);

    // The picture at that row took the key up.
    ASSERT_FALSE(still_line.empty());
    Picture after = still(still_line);
    ASSERT_EQ(after.rgb.size(), first.rgb.size());
    double difference = 0;
    for (size_t i = 0; i < after.rgb.size(); i++) difference += std::abs(after.rgb[i] - first.rgb[i]);
    EXPECT_GT(difference / static_cast<double>(after.rgb.size()), 2.0);
}

// Unsaved edits are never lost silently: a source changed by another program is not written
// over without asking, and Escape asks, then quits keeping the edits beside the source.
TEST_F(PreviewRun, EditorAsksBeforeLosingUnsavedEdits) {
    std::string source = path("content/tracks/camera.tracks");
    auto keys = [&](const std::string &xdotool) {
        std::string window = "xdotool search --sync --pid " + std::to_string(pid) + " | head -1";
        RunResult typed = run_program(
            {"sh", "-c", "w=$(" + window + ") && xdotool windowfocus --sync \"$w\" && " + xdotool}, scratch);
        ASSERT_EQ(typed.status, 0) << typed.err;
    };
    double limit = 60 + 10 * change_limit();
    keys("xdotool key --delay 20 Tab Right Right Right Right Right && xdotool type --delay 20 33.5 && "
         "xdotool key Return");
    ASSERT_FALSE(wait_line("key cam.fov 12:32 33.5", "", limit).empty()) << read_file(path("out.txt"));
    std::string theirs = read_file(source) + "# changed by another program\n";
    save_by_rename(source, theirs);
    EXPECT_FALSE(wait_line("camera.tracks changed on disk while 1 tracks have unsaved edits", "", limit).empty())
        << read_file(path("out.txt"));
    keys("xdotool key ctrl+s");
    EXPECT_FALSE(wait_line("camera.tracks changed on disk since it was read", "", limit).empty())
        << read_file(path("out.txt"));
    keys("xdotool key Escape");
    EXPECT_FALSE(wait_line("1 tracks have unsaved edits", "Escape again quits", limit).empty());
    EXPECT_EQ(read_file(source), theirs);
    keys("xdotool key Escape");
    EXPECT_FALSE(wait_line("unsaved edits kept in content/tracks/camera.tracks.unsaved", "", limit).empty())
        << read_file(path("out.txt"));
    EXPECT_EQ(wait_program(pid, 60), 0) << read_file(path("err.txt"));
    pid = -1;
    EXPECT_EQ(read_file(source), theirs);
    EXPECT_NE(read_file(source + ".unsaved").find("12:32   33.5"), std::string::npos);
}

} // namespace
