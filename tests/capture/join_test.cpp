// The join's checks on what it is given, headless: segments must hold every frame of the run
// once, in order, whole, of the same clock and encoding; the concat list gives each file its
// exact duration on the run's clock, and quotes names in the list's own way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/capture.h"

namespace {

// Describes segments in memory, passes them to join_plan and checks either the exact concat list
// or the refusal message. Short frame ranges become JoinParts in parts_of, their labels written by
// segment_label_text, so a case needs only numbers. The run itself is given by its rows and its
// rate in thousandths, and the labels have to agree with it. A last test writes a label and reads
// it back. The tests create no segment files; the paths are just names.
constexpr int32_t FIRST_ROW = 800, LAST_ROW = 833; // 120 frames at 60 fps
constexpr const char *ENCODING = "size=96x54 aspect=16:9 crf=0 preset=ultrafast";

// The count held is stated apart from the range, whose ends are both included, so a case can
// describe a file cut short: 0 to 39 with 30 held. The defaults match the run; a case overrides
// them only to be refused.
struct Piece {
    int64_t first, last, held;
    std::string encoding = ENCODING;
    int32_t firstRow = FIRST_ROW;
};

std::vector<JoinPart> parts_of(const std::vector<Piece> &pieces) {
    std::vector<JoinPart> parts;
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece &p = pieces[i];
        JoinPart part;
        part.path = "/work/seg-" + std::to_string(i) + ".mp4";
        // The last row stays LAST_ROW even when a case changes firstRow, hence the rows 0:833 in
        // one expected message.
        part.label = segment_label_text({p.firstRow, LAST_ROW, 60000, p.first, p.last, p.encoding});
        part.frames = p.held;
        parts.push_back(part);
    }
    return parts;
}

} // namespace

TEST(Join, ListsWholeRunWithExactDurations) {
    std::vector<JoinPart> parts = parts_of({{0, 39, 40}, {40, 80, 41}, {81, 119, 39}});
    // The apostrophe forces the list's quoting: the quoted string closes, an escaped apostrophe
    // follows, and a new quoted string opens.
    parts[1].path = "/work/it's here.mp4";
    std::string list, error;
    ASSERT_TRUE(join_plan(parts, FIRST_ROW, LAST_ROW, 60000, &list, &error)) << error;
    EXPECT_EQ(list, "ffconcat version 1.0\n"
                    "file '/work/seg-0.mp4'\nduration 0.666667\n"
                    "file '/work/it'\\''s here.mp4'\nduration 0.683333\n"
                    "file '/work/seg-2.mp4'\nduration 0.650000\n");

    // At 29.97 fps no frame lasts a whole number of microseconds; the durations still add up
    // to the run's length, however many segments there are.
    const int32_t lastRow = 4224;
    const int64_t total = capture_frame_count(0, lastRow, 29.97);
    std::vector<JoinPart> many;
    for (int64_t i = 0, segments = 37; i < segments; i++) {
        JoinPart part;
        part.path = "/s" + std::to_string(i);
        // Both bounds come from the same division, so each segment starts right after the one
        // before and the last ends at total - 1.
        int64_t first = i * total / segments, last = (i + 1) * total / segments - 1;
        part.label = segment_label_text({0, lastRow, 29970, first, last, ENCODING});
        part.frames = last - first + 1;
        many.push_back(part);
    }
    ASSERT_TRUE(join_plan(many, 0, lastRow, 29970, &list, &error)) << error;
    int64_t micros = 0;
    for (size_t at = list.find("duration "); at != std::string::npos; at = list.find("duration ", at + 1)) {
        long long whole = 0, fraction = 0;
        // The fraction counts microseconds only because it has six digits: 0.683333 gives 0 and
        // 683333.
        ASSERT_EQ(std::sscanf(list.c_str() + at, "duration %lld.%6lld", &whole, &fraction), 2);
        micros += whole * 1000000 + fraction;
    }
    // The run's length in microseconds is total * 1e9 / 29970, and adding half the divisor rounds
    // it to the nearest. Durations rounded one by one could drift by up to half a microsecond per
    // segment, which this sum would show.
    EXPECT_EQ(micros, (total * 1000000000 + 29970 / 2) / 29970);
}

TEST(Join, RefusesAnythingButTheWholeRunInOrder) {
    struct Case {
        std::vector<Piece> pieces;
        const char *message;
    } cases[] = {
        {{{0, 39, 40}, {50, 119, 70}}, "frames 40:49 of the run are missing before /work/seg-1.mp4"},
        {{{0, 39, 40}, {40, 80, 41}}, "frames 81:119 of the run are missing after /work/seg-1.mp4"},
        {{{40, 119, 80}, {0, 39, 40}}, "frames 0:39 of the run are missing before /work/seg-0.mp4"},
        {{{0, 40, 41}, {40, 119, 80}}, "starts at frame 40, which an earlier segment already holds"},
        {{{0, 39, 30}, {40, 119, 80}}, "holds 30 of its 40 frames (0:39): it was cut short"},
        {{{0, 39, 40}, {40, 119, -1}}, "holds -1 of its 80 frames"},
        {{{0, 39, 40}, {40, 125, 86}}, "ends at frame 125, past the run's last frame 119"},
        {{{0, 39, 40}, {40, 119, 80, "size=96x54 aspect=16:9 crf=18 preset=ultrafast"}}, "was encoded otherwise"},
        {{{0, 39, 40}, {40, 119, 80, ENCODING, 0}}, "is a segment of rows 0:833 at 60 fps, not of this run"},
        {{}, "no segments to join"},
    };
    for (const Case &c : cases) {
        std::string list, error;
        EXPECT_FALSE(join_plan(parts_of(c.pieces), FIRST_ROW, LAST_ROW, 60000, &list, &error)) << c.message;
        // The expected text may be a fragment of the message, so it is searched for, not compared
        // whole.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(list.empty());
    }
    // One segment holds the whole run, so only the label can cause the refusal.
    std::vector<JoinPart> parts = parts_of({{0, 119, 120}});
    for (const char *label : {"", "Lavf59 made this", "meridel segment rows=800:833 fps=60000/1000 frames=9:3 x"}) {
        parts[0].label = label;
        std::string list, error;
        EXPECT_FALSE(join_plan(parts, FIRST_ROW, LAST_ROW, 60000, &list, &error)) << label;
        EXPECT_NE(error.find("is not a segment of a capture"), std::string::npos) << error;
    }
    // With a good label again, the line break in the path is the only reason left to refuse.
    parts[0].label = segment_label_text({FIRST_ROW, LAST_ROW, 60000, 0, 119, ENCODING});
    parts[0].path = "/work/two\nlines.mp4";
    std::string list, error;
    EXPECT_FALSE(join_plan(parts, FIRST_ROW, LAST_ROW, 60000, &list, &error));
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
}

TEST(Join, LabelReadsBackWhatWasWritten) {
    SegmentLabel written = {16, 4224, 29970, 1200, 2399, ENCODING};
    SegmentLabel read;
    ASSERT_TRUE(segment_label_parse(segment_label_text(written), &read));
    EXPECT_EQ(read.firstRow, 16);
    EXPECT_EQ(read.lastRow, 4224);
    EXPECT_EQ(read.fpsThousandths, 29970);
    EXPECT_EQ(read.firstFrame, 1200);
    EXPECT_EQ(read.lastFrame, 2399);
    EXPECT_EQ(read.encoding, ENCODING);
    // In turn: a negative row, a rate of zero, a row beyond 32 bits, a missing last frame.
    for (const char *bad : {"meridel segment rows=-5:10 fps=60000/1000 frames=0:1 x",
                            "meridel segment rows=0:10 fps=0/1000 frames=0:1 x",
                            "meridel segment rows=0:99999999999999 fps=60000/1000 frames=0:1 x",
                            "meridel segment rows=0:10 fps=60000/1000 frames=0:"}) {
        EXPECT_FALSE(segment_label_parse(bad, &read)) << bad;
    }
    EXPECT_EQ(probe_program("ffmpeg"), "ffprobe");
    EXPECT_EQ(probe_program("/opt/ff/bin/ffmpeg-6"), "/opt/ff/bin/ffprobe");
}
