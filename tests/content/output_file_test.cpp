// The tools' whole-file output: a file is replaced only by a whole one, keeps its mode, and
// nothing is left beside it; a failure says why in the system's words.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "content_support.h"
#include "tools/files/output_file.h"

// What the code under test asks of the system, watched: umask is process-wide, so reading it
// by setting it gives a file another thread creates meanwhile an unmasked mode; and which
// folders reach the disk with fsync.
namespace {
int umaskCalls = 0;
std::set<std::string> syncedFolders;
} // namespace

extern "C" mode_t umask(mode_t mask) {
    static auto real = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
    umaskCalls++;
    return real(mask);
}

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        char name[64], path[4096];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(name, path, sizeof path - 1);
        if (n > 0) syncedFolders.insert(std::string(path, static_cast<size_t>(n)));
    }
    return real(fd);
}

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

bool isLink(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A symlink is followed and its target replaced, the link staying; an output that is not a
// regular file is written where it is; a folder is refused; nothing else is touched.
TEST(OutputFile, FollowsLinksAndWritesOtherFilesInPlace) {
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    std::ofstream(dir + "/real.txt") << "old";
    ASSERT_EQ(chmod((dir + "/real.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("real.txt", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("link", (dir + "/chain").c_str()), 0);
    ASSERT_EQ(symlink("../real.txt", (dir + "/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("new.txt", (dir + "/dangling").c_str()), 0);
    std::string error;
    for (const char *name : {"/link", "/chain", "/sub/up"}) {
        ASSERT_TRUE(output_write_file(dir + name, name, std::strlen(name), &error)) << error;
        EXPECT_EQ(readFile(dir + "/real.txt"), name);
        EXPECT_TRUE(isLink(dir + name)) << name;
        struct stat info;
        ASSERT_EQ(stat((dir + "/real.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u) << name;
    }
    ASSERT_TRUE(output_write_file(dir + "/dangling", "made", 4, &error)) << error;
    EXPECT_TRUE(isLink(dir + "/dangling"));
    EXPECT_EQ(readFile(dir + "/new.txt"), "made");
    EXPECT_EQ(entries(dir), 6);

    // A pipe, named through a link as "/proc/self/fd/N", and a FIFO with its reader.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(pipeFds[1])).c_str(), (dir + "/to_pipe").c_str()), 0);
    ASSERT_TRUE(output_write_file(dir + "/to_pipe", "piped", 5, &error)) << error;
    close(pipeFds[1]);
    char got[16] = {};
    EXPECT_EQ(read(pipeFds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    close(pipeFds[0]);
    EXPECT_TRUE(isLink(dir + "/to_pipe"));

    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::string heard;
    std::thread reader([&] { heard = readFile(dir + "/fifo"); });
    ASSERT_TRUE(output_write_file(dir + "/fifo", "through", 7, &error)) << error;
    reader.join();
    EXPECT_EQ(heard, "through");
    struct stat info;
    ASSERT_EQ(lstat((dir + "/fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // A program writing by name is given the output itself.
    OutputFile out;
    ASSERT_TRUE(output_reserve(&out, dir + "/fifo", &error)) << error;
    EXPECT_TRUE(out.direct);
    EXPECT_STREQ(output_name(&out), (dir + "/fifo").c_str());
    output_discard(&out);
    ASSERT_TRUE(output_reserve(&out, dir + "/link", &error)) << error;
    EXPECT_EQ(std::filesystem::path(output_name(&out)).parent_path(), std::filesystem::path(dir));
    output_discard(&out);

    ASSERT_TRUE(output_write_file("/dev/null", "x", 1, &error)) << error;
    EXPECT_FALSE(output_write_file("/dev/full", "x", 1, &error));
    EXPECT_EQ(error, "/dev/full: No space left on device");
    EXPECT_FALSE(output_write_file(dir + "/sub", "x", 1, &error));
    EXPECT_EQ(error, dir + "/sub: Is a directory");

    // A set follows links the same way, and refuses what it could not put back.
    ASSERT_TRUE(output_write_set({{dir + "/link", "set"}, {dir + "/sub/b.txt", "b"}}, &error)) << error;
    EXPECT_EQ(readFile(dir + "/real.txt"), "set");
    EXPECT_TRUE(isLink(dir + "/link"));
    EXPECT_FALSE(output_write_set({{dir + "/real.txt", "not"}, {dir + "/fifo", "not"}}, &error));
    EXPECT_EQ(error, dir + "/fifo: not a regular file, and a set is replaced whole");
    EXPECT_EQ(readFile(dir + "/real.txt"), "set");
    EXPECT_EQ(entries(dir), 7); // the link to the pipe, closed now, leads nowhere
    EXPECT_EQ(entries(dir + "/sub"), 2);
    std::filesystem::remove_all(dir);
}

// A new file gets the mode a plain create gives, read without changing the process's mask; a
// set reaches the disk through every folder it renamed into.
TEST(OutputFile, NewFilesTakeTheMaskAndSetsSyncEveryFolder) {
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/b").c_str(), 0755), 0);
    mode_t before = ::umask(027);
    umaskCalls = 0;
    std::string error;
    ASSERT_TRUE(output_write_file(dir + "/new.txt", "x", 1, &error)) << error;
    EXPECT_EQ(umaskCalls, 0);
    ::umask(before);
    struct stat info;
    ASSERT_EQ(stat((dir + "/new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    syncedFolders.clear();
    ASSERT_TRUE(output_write_set({{dir + "/a/x", "x"}, {dir + "/b/y", "y"}, {dir + "/a/z", "z"}}, &error)) << error;
    char *real = realpath(dir.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(syncedFolders, (std::set<std::string>{std::string(real) + "/a", std::string(real) + "/b"}));
    std::free(real);
    std::filesystem::remove_all(dir);
}

} // namespace
