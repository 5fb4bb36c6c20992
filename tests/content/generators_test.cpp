// Every content tool makes the same bytes when run twice on the same sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "content_support.h"
#include "support/run_limited.h"

namespace {

// A content tool as this build made it.
std::string toolPath(const std::string &name) {
    if (name == "modelgen") return MODELGEN_PATH;
    if (name == "imagegen") return IMAGEGEN_PATH;
    return SOUNDTRACK_PATH;
}

// Runs the tool into two fresh directories and compares the named outputs byte for byte.
void expectSameTwice(const std::vector<std::string> &argsBeforeOut, const std::vector<std::string> &argsAfterOut,
                     const std::vector<std::string> &outputs, bool outIsFile) {
    std::string dirs[2];
    for (std::string &dir : dirs) {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> argv = argsBeforeOut;
        argv.push_back(outIsFile ? dir + "/" + outputs[0] : dir);
        argv.insert(argv.end(), argsAfterOut.begin(), argsAfterOut.end());
        for (std::string &a : argv)
            if (a.rfind("@OUT/", 0) == 0) a = dir + a.substr(4);
        ASSERT_EQ(runTool(argv), 0) << argv[0];
    }
    for (const std::string &name : outputs) {
        std::string a = readFile(dirs[0] + "/" + name), b = readFile(dirs[1] + "/" + name);
        EXPECT_GT(a.size(), 1000u) << name;
        EXPECT_TRUE(a == b) << name << " differs between two runs";
    }
    for (const std::string &dir : dirs) std::filesystem::remove_all(dir);
}

TEST(ContentGenerators, ModelsAreDeterministic) {
    expectSameTwice({toolPath("modelgen"), sourcePath("content/models")}, {},
                    {"typhoon_by_ostin.obj", "lonkero.obj"}, false);
}

TEST(ContentGenerators, ImagesAreDeterministic) {
    expectSameTwice({toolPath("imagegen"), sourcePath("content/images/images.txt")}, {},
                    {"stars2.jpg", "slit1.jpg", "flare1.jpg", "flare2d.jpg", "flare3b.jpg", "brimsel_c.jpg",
                     "brimsel_a.jpg", "meridel_c.jpg", "meridel_a.jpg", "credits_c.jpg", "credits_a.jpg"},
                    false);
}

// Two patterns across a section boundary (riser, roll, crash, half-time drums, reese and the
// gliding voice), through mastering and the encoder.
TEST(ContentGenerators, SoundtrackExcerptIsDeterministic) {
    expectSameTwice({toolPath("soundtrack"), sourcePath("content/music/sections.txt"),
                     sourcePath("content/music/song.txt")},
                    {"--patterns", "39-40", "--wav", "@OUT/excerpt.wav"}, {"excerpt.mp3", "excerpt.wav"}, true);
}

TEST(ContentGenerators, ToolsRefuseBadArguments) {
    EXPECT_EQ(runTool({toolPath("modelgen")}), 2);
    EXPECT_EQ(runTool({toolPath("imagegen"), sourcePath("content/images/images.txt")}), 2);
    EXPECT_EQ(runTool({toolPath("soundtrack"), "a", "b", "c", "--patterns", "5-2"}), 2);
    std::string empty = makeTempDir();
    EXPECT_EQ(runTool({toolPath("modelgen"), "/nonexistent", empty}), 1);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(runTool({toolPath("soundtrack"), "/nonexistent", sourcePath("content/music/song.txt"), "unused.mp3"}), 1);
}

// Every file of a folder (hidden ones too), name to contents.
std::map<std::string, std::string> folderFiles(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

// A write that fails half-way (the file-size limit, as `ulimit -f` sets it, hit inside the
// largest output) is reported with the system's words and exit code 1, and leaves the files
// of the run before as they were, with no part or temporary beside them.
TEST(ContentGenerators, FailedWritesLeaveTheOldFiles) {
    struct Case {
        std::vector<std::string> argv; // @OUT stands for the output folder
        long long limit;
    };
    const std::string sections = sourcePath("content/music/sections.txt"), song = sourcePath("content/music/song.txt");
    const Case cases[] = {
        {{toolPath("modelgen"), sourcePath("content/models"), "@OUT"}, 1 << 20},
        {{toolPath("imagegen"), sourcePath("content/images/images.txt"), "@OUT"}, 65536},
        {{toolPath("soundtrack"), sections, song, "@OUT/excerpt.mp3", "--patterns", "39-40", "--wav", "@OUT/excerpt.wav"},
         200000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv[0]);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> argv = c.argv;
        for (std::string &a : argv)
            if (a.rfind("@OUT", 0) == 0) a = dir + a.substr(4);
        std::string errors;
        ASSERT_EQ(runLimited(argv, &errors), 0) << errors;
        const std::map<std::string, std::string> before = folderFiles(dir);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(runLimited(argv, &errors, c.limit), 1) << errors;
        EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
        std::map<std::string, std::string> after = folderFiles(dir);
        EXPECT_EQ(after.size(), before.size()) << "a temporary or a new file is left behind";
        for (const auto &[name, bytes] : before) EXPECT_TRUE(after[name] == bytes) << name << " changed";
        std::filesystem::remove_all(dir);
    }
}

// The soundtrack's excerpt range is read whole and kept to the song.
TEST(ContentGenerators, SoundtrackRefusesBadPatternRanges) {
    const std::string sections = sourcePath("content/music/sections.txt"), song = sourcePath("content/music/song.txt");
    for (const char *range : {"1-2x", "-1-2", "1-", "-2", "3-1", "0-2147483647", "0-100000", "99999999999-1", "1 -2", ""}) {
        std::string errors;
        EXPECT_EQ(runLimited({toolPath("soundtrack"), sections, song, "/nonexistent/x.mp3", "--patterns", range}, &errors), 2)
            << range << ": " << errors;
    }
}

} // namespace
