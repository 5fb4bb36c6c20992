// Every content tool makes the same bytes when run twice on the same sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "content_support.h"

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

} // namespace
