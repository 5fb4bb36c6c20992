// Fatal reports and warnings: the override, the exit path and the two buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/report.h"

namespace {

// Keeps the text as a copy as well as the pointer, because a later report may overwrite the buffer
// the pointer refers to.
struct Seen {
    TackReportKind kind;
    const char *pointer;
    std::string text;
};
std::vector<Seen> seen;

// Records and lets the override decide whether a fatal report returns.
int recordOnly(TackReportKind kind, const char *text) {
    seen.push_back({kind, text, text});
    return 0;
}

} // namespace

TEST(Reports, OverrideWithEmptyValueReturns) {
    seen.clear();
    tackSetReportSink(recordOnly);
    setenv("FUCK_TACK", "", 1);
    tackFatal("still here");
    // The variable and the sink belong to the whole process, so both are restored before the
    // asserts, which could leave the test early.
    unsetenv("FUCK_TACK");
    tackSetReportSink(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, TACK_REPORT_FATAL);
    EXPECT_EQ(seen[0].text, "still here");
}

TEST(ReportsDeathTest, FatalWithoutOverrideExitsWithZero) {
    unsetenv("FUCK_TACK");
    EXPECT_EXIT(
        {
            tackSetReportSink(recordOnly);
            tackFatal("bye");
        },
        testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// Windows always has its desktop to show a box on.
TEST(ReportsDeathTest, WithoutDisplayReportsGoToStandardError) {
    // No display to show a box on: each report is one line on standard error, a warning
    // marked as one, and the fatal report still ends the program with code 0.
    unsetenv("FUCK_TACK");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            tackSetReportSink(nullptr);
            tackWarnf("careful with %d", 2);
            tackFatal("Error 7251");
        },
        testing::ExitedWithCode(0), "^[^\n]+: warning: careful with 2\n[^\n]+: Error 7251\n$");
}
#endif

TEST(Reports, FormattedBuffersAreSeparate) {
    seen.clear();
    tackSetReportSink(recordOnly);
    setenv("FUCK_TACK", "1", 1);
    tackFatalf("fatal %d", 1);
    tackWarnf("warning %s", "one");
    tackWarnf("warning %s", "two");
    tackWarnf("100%% plain");
    unsetenv("FUCK_TACK");
    tackSetReportSink(nullptr);
    ASSERT_EQ(seen.size(), 4u);
    // Read through the pointer only after three warnings were formatted, so a buffer shared with
    // them would show here.
    EXPECT_EQ(std::string(seen[0].pointer), "fatal 1"); // untouched by the warnings after it
    EXPECT_NE(seen[0].pointer, seen[1].pointer);
    EXPECT_EQ(seen[1].kind, TACK_REPORT_WARNING);
    EXPECT_EQ(seen[1].text, "warning one");
    EXPECT_EQ(seen[2].text, "warning two");
    EXPECT_EQ(seen[3].text, "100% plain");
}

TEST(Reports, OverlongFormattedTextIsCut) {
    seen.clear();
    tackSetReportSink(recordOnly);
    std::string huge(REPORT_BUFFER_SIZE * 2, 'x');
    // The variable is not set here: a warning returns without it.
    tackWarnf("%s", huge.c_str());
    tackSetReportSink(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    // One byte of the buffer goes to the terminator.
    EXPECT_EQ(seen[0].text.size(), REPORT_BUFFER_SIZE - 1);
}
