// Allocation, the temporary pool, files, the random generator and the table sine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/gl/core.h"
#include "support/report_capture.h"

namespace {

// Modular inverse of an odd number modulo 2^32 (Newton's iteration).
uint32_t inverse(uint32_t a) {
    // An odd a times itself is 1 modulo 8, so the first guess is right in 3 bits. Each step
    // doubles that: 6, 12, 24, 48, so four steps cover 32 bits and the fifth is spare. An even a
    // has no inverse.
    uint32_t x = a;
    for (int i = 0; i < 5; i++) x *= 2 - a * x;
    return x;
}

} // namespace

TEST(Random, SequenceFromZero) {
    // The state is global, so it is set here to make the sequence independent of earlier tests.
    // The expected values fit state * 69069 + 1 with the top 15 bits returned: states 1, 69070 and
    // 475628535 give 0, 0 and 3628.
    tackRandState = 0;
    EXPECT_EQ(tackRand(), 0);
    EXPECT_EQ(tackRand(), 0);
    EXPECT_EQ(tackRand(), 3628);
    EXPECT_EQ(tackRand(), 25004);
    EXPECT_EQ(tackRandState, 3277404108u);
}

TEST(Random, FloatScaleReachesAboveOne) {
    tackRandState = 0;
    EXPECT_NEAR(tackRandf(), 2.3293911e-10f, 1e-15f);
    // The state whose successor is 4294967295 gives the largest value.
    tackRandState = (0xFFFFFFFFu - 1u) * inverse(69069u);
    float top = tackRandf();
    EXPECT_EQ(tackRandState, 0xFFFFFFFFu);
    EXPECT_NEAR(top, 1.000466f, 1e-6f);
    EXPECT_GT(top, 1.0f);
}

TEST(TempPool, AlignmentMarkAndLastInFirstOut) {
    // A request for 0 bytes returns the current top without moving it, which makes it a mark to
    // free back to.
    void *mark = tempmalloc(0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mark) % 16, 0u);
    char *a = static_cast<char *>(tempmalloc(10));
    char *b = static_cast<char *>(tempmalloc(10));
    EXPECT_EQ(a, mark);
    // The 10 bytes of a are rounded up to 16, keeping b aligned.
    EXPECT_EQ(b - a, 16);
    tmpfree(a); // releases b as well
    EXPECT_EQ(tempmalloc(0), static_cast<void *>(a));
    EXPECT_EQ(tempmalloc(3), static_cast<void *>(a));
    // Freeing to the mark empties the pool. The tests share one pool, so each must leave it empty
    // for the next.
    tmpfree(mark);
    EXPECT_EQ(tackTempUsed(), 0u);
}

TEST(TempPool, ExhaustionAtExactlyThePoolSize) {
    ReportCapture capture;
    // The limit is inclusive: the whole pool can be taken at once, and then even one byte is
    // refused.
    void *all = tempmalloc(TEMP_POOL_SIZE);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(tempmalloc(1), nullptr);
    tmpfree(all);
    // The pool is empty again, so this refusal comes from the size alone.
    EXPECT_EQ(tempmalloc(TEMP_POOL_SIZE + 1), nullptr);
    EXPECT_EQ(capture.fatals(), (std::vector<std::string>{"out of tempmalloc", "out of tempmalloc"}));
    EXPECT_EQ(tackTempUsed(), 0u);
}

// Sizes counted in 64 bits, as the morph and the sprites ask (vertices x 12 bytes): a size
// that would wrap around the 32-bit parameter to a small one is refused, not handed out.
TEST(TempPool, WideSizesAreRefusedBeforeTheyWrap) {
    ReportCapture capture;
    // Cut to 32 bits, 357913942 * 12 = 4294967304 would become 8, and 2^32 + 16 would become 16,
    // both of which would fit.
    const uint64_t refused[] = {uint64_t(TEMP_POOL_SIZE) + 1, uint64_t(357913942) * 12, (uint64_t(1) << 32) + 16,
                                UINT64_MAX};
    for (uint64_t size : refused) {
        EXPECT_EQ(tackTempAlloc(size), nullptr) << size;
        EXPECT_EQ(tackTempUsed(), 0u) << size;
    }
    EXPECT_EQ(capture.fatals().size(), 4u);
    for (const std::string &text : capture.fatals()) EXPECT_EQ(text, "out of tempmalloc");
    // The full size still succeeds, so the refusals took nothing from the pool.
    void *all = tackTempAlloc(TEMP_POOL_SIZE);
    ASSERT_NE(all, nullptr);
    tmpfree(all);
    EXPECT_EQ(tackTempUsed(), 0u);
}

TEST(TempPool, FreeingAboveTheTopIsReportedAndIgnored) {
    ReportCapture capture;
    char *a = static_cast<char *>(tempmalloc(32));
    // The top is at a + 32, so this pointer lies above it. The 32 bytes must stay allocated until
    // the proper free below.
    tmpfree(a + 64);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"tmpfree error"});
    EXPECT_EQ(tackTempUsed(), 32u);
    tmpfree(a);
}

TEST(TableSine, KeyAnglesAndNegativeArguments) {
    // Angles are in turns, so 0.25 is a quarter circle and 0.1 corresponds to 0.2 * pi radians.
    struct Case {
        float turns, expected;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}, {1.0f, 0.0f}, {-0.25f, -1.0f}};
    for (const Case &c : cases) EXPECT_NEAR(tackSin(c.turns), c.expected, 1e-6f) << c.turns;
    // Exact equality: a whole turn must wrap to the very same value, not merely a close one.
    EXPECT_EQ(tackSin(1.0f), tackSin(0.0f));
    // Between table entries the value follows the sine closely.
    EXPECT_NEAR(tackSin(0.1f), std::sin(0.2 * M_PI), 1e-5);
    EXPECT_NEAR(tackSin(-0.1f), -std::sin(0.2 * M_PI), 1e-5);
}

TEST(Files, SizeLoadAndMissingFile) {
    std::string dir = testing::TempDir();
    std::string empty = dir + "/meridel_empty.bin", some = dir + "/meridel_some.bin";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    // Binary mode keeps the line ending as two bytes, giving 3 + 2 + 3 = 8.
    FILE *f = std::fopen(some.c_str(), "wb");
    std::fputs("abc\r\ndef", f);
    std::fclose(f);
    EXPECT_EQ(tackFileSize(empty.c_str()), 0);
    ASSERT_EQ(tackFileSize(some.c_str()), 8);
    char *bytes = static_cast<char *>(tackLoadFile(some.c_str()));
    // Compared by explicit length, so no terminator is expected from this loader. The caller
    // releases the buffer with free.
    EXPECT_EQ(std::string(bytes, 8), "abc\r\ndef");
    std::free(bytes);

    ReportCapture capture;
    EXPECT_EQ(tackOpenFile("no/such/file.bin"), nullptr);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"error opening file: no/such/file.bin"});
}

TEST(Files, TextIsReadOnceWithATerminator) {
    std::string dir = testing::TempDir();
    // The last case gives its length explicitly, since a plain C string would stop at the embedded
    // NUL.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {{"meridel_text_empty.txt", ""},
                 {"meridel_text_line.txt", "void main() {}\n"},
                 {"meridel_text_nul.bin", std::string("a\0b\r\n", 5)}};
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        // Starting from -1 shows that the loader writes the length itself, including 0 for the
        // empty file and for the missing one below.
        int32_t length = -1;
        char *text = tackLoadText(path.c_str(), &length);
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(length, int32_t(c.bytes.size())) << c.name;
        EXPECT_EQ(std::string(text, c.bytes.size()), c.bytes) << c.name;
        // The terminator sits one past the reported length and is not counted in it.
        EXPECT_EQ(text[c.bytes.size()], '\0') << c.name;
        std::free(text);
    }
    ReportCapture capture;
    int32_t length = -1;
    EXPECT_EQ(tackLoadText("no/such/text.fs", &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"error opening file: no/such/text.fs"});
}

TEST(Vectors, Componentwise) {
    // These values and their results are exact in binary floating point, so plain equality works.
    Vec3 a = {1, 2, 3}, b = {4, -5, 0.5f};
    Vec3 sum = tackVecAdd(a, b), diff = tackVecSub(a, b), prod = tackVecMul(a, b);
    EXPECT_EQ(sum.x, 5);
    EXPECT_EQ(sum.y, -3);
    EXPECT_EQ(diff.z, 2.5f);
    EXPECT_EQ(prod.y, -10);
    EXPECT_EQ(prod.z, 1.5f);
}
