// The tools' whole-file output: a file is replaced only by a whole one, keeps its mode, and
// nothing is left beside it; a failure says why in the system's words.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "content_support.h"
#include "tools/files/output_file.h"

namespace {

int entries(const std::string &dir) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) count += entry.exists() ? 1 : 0;
    return count;
}

TEST(OutputFile, ReplacesWholeOrLeavesTheOldFile) {
    const std::string dir = makeTempDir(), path = dir + "/a.txt";
    ASSERT_FALSE(dir.empty());
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string error;

    OutputFile out;
    ASSERT_TRUE(output_open(&out, path, &error)) << error;
    EXPECT_NE(out.temporary, path);
    EXPECT_EQ(std::filesystem::path(out.temporary).parent_path(), std::filesystem::path(dir));
    output_write(&out, "new, half", 9);
    output_discard(&out);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entries(dir), 1);

    ASSERT_TRUE(output_write_file(path, "new", 3, &error)) << error;
    EXPECT_EQ(readFile(path), "new");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), 1);

    // A program that writes by name gets a temporary with the same extension.
    ASSERT_TRUE(output_reserve(&out, dir + "/v.mp4", &error)) << error;
    EXPECT_EQ(std::filesystem::path(out.temporary).extension(), ".mp4");
    output_discard(&out);
    EXPECT_EQ(entries(dir), 1);

    EXPECT_FALSE(output_write_file(dir + "/missing/b.txt", "x", 1, &error));
    EXPECT_EQ(error, dir + "/missing/b.txt: No such file or directory");
    EXPECT_FALSE(output_write_file("", "x", 1, &error));
    EXPECT_FALSE(output_write_file(dir + "/", "x", 1, &error));

    // A set with one file that cannot be made changes none of the others.
    const std::vector<OutputEntry> set = {{dir + "/a.txt", "set"}, {dir + "/missing/c.txt", "set"}};
    EXPECT_FALSE(output_write_set(set, &error));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(entries(dir), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
