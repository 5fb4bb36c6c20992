// The show's parts one at a time: the shader programs' interfaces, the balls, the glow
// radius, the lens flare's fade, the tunnel, the crossing model, the grain's generator and
// the projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>
#include <limits>
#include <set>
#include <string>

#include "base/window.h"
#include "engine/gl/core.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "show/show.h"
#include "show_fixture.h"
#include "sync/track.h"
#include "timing/show_tracks.h"

namespace {

// Tests built on this class touch GL objects or content made by show_test_setup(), so SetUp asks
// for it before each one. BallCulling below uses plain TEST because it is pure arithmetic and
// needs no context.
class ShowParts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!show_test_setup()) GTEST_SKIP() << "no GL context";
    }
};

// Tracks unbound for the length of a test: every track reads 0.
struct UnboundTracks {
    SyncTrack *saved[SHOW_TRACK_COUNT];
    // The pointers are copied out before the table is cleared. The copies do not own the tracks,
    // which must outlive the test.
    UnboundTracks() {
        std::memcpy(saved, showTracks, sizeof saved);
        std::memset(showTracks, 0, sizeof showTracks);
    }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT, so
    // later tests still find the tracks bound.
    ~UnboundTracks() { std::memcpy(showTracks, saved, sizeof saved); }
};

// Asks the linked program rather than its source, so a uniform that is declared but has no effect
// can be absent. A set makes the comparison independent of the order in which the driver lists
// them. Arrays are reported by their first element, hence "tap[0]" in the table below.
std::set<std::string> active_uniforms(ShaderProgram program) {
    std::set<std::string> names;
    GLint count = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; i++) {
        char name[128];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniformARB(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        // Built-in state such as gl_ModelViewProjectionMatrix may be listed among the active
        // uniforms too; it is not something the show sets by name.
        if (std::strncmp(name, "gl_", 3) != 0) names.insert(name);
    }
    return names;
}

// Returns an empty string when the file opened, the shader compiled and the driver had nothing to
// say. Comparing with "" therefore catches a missing file, an error and a warning in one check.
std::string compile_log(GLenum type, const char *path, const char *define) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return std::string("cannot open ") + path;
    // The leading newline keeps the text non-empty, so the search from index 1 below starts at the
    // file's first character.
    std::string text = "\n";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    // The define goes in after the file's first line, because a #version there must stay ahead of
    // it: "\n#version N\nrest" becomes "\n#version N\n#define X\nrest". In a file without a
    // newline find gives npos, npos + 1 wraps to 0, and the define lands at the front.
    if (define) text.insert(text.find('\n', 1) + 1, std::string("#define ") + define + "\n");
    GLhandleARB shader = glCreateShaderObjectARB(type);
    const char *source = text.c_str();
    glShaderSourceARB(shader, 1, &source, nullptr);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    char log[1024] = "";
    glGetInfoLogARB(shader, sizeof log, nullptr, log);
    glDeleteObjectARB(shader);
    if (!compiled) return std::string("does not compile: ") + log;
    return log;
}

TEST_F(ShowParts, EveryProgramTakesExactlyItsUniformsAndCompilesWithoutWarnings) {
    struct Case {
        // A pointer to the global rather than its value, so the failure message and the check
        // refer to the handle the show itself draws with.
        ShaderProgram *program;
        const char *vs, *fs;
        std::set<std::string> uniforms;
        // Variants share source files and differ by this define. SKY_WITHOUT_SLIT must drop the
        // slit1, slitpos and slitbr uniforms, and DSTRUKT_STEADY must drop t_noise, blockpow and
        // linepow.
        const char *define = nullptr;
    };
    const Case cases[] = {
        {&blur_program, "data/blur.vs", "data/blur.fs",
         {"t_color", "direction", "radius", "minus", "taps", "tap[0]", "tap_total"}},
        {&ssao_program, "data/ssao.vs", "data/ssao.fs", {"depthtex", "noise", "t", "ballsize", "darken", "pixel"}},
        {&ssaocombine_program, "data/ssaocombine.vs", "data/ssaocombine2.fs", {"colortex", "ssaotex", "depthtex", "pixel", "graintex", "grainscale", "grainshift", "grain"}},
        {&shadowmrt_program, "data/shadow_mrt.vs", "data/shadow_mrt.fs",
         {"lightpos", "shadowmap", "smap_pixel", "shadowbr", "noise3d", "glow", "morphed"}},
        {&background_program, "data/background_mrt.vs", "data/background_mrt.fs", {"texture", "slit1", "slitpos", "slitbr"}},
        {&sky_plain_program, "data/background_mrt.vs", "data/background_mrt.fs", {"texture"}, "SKY_WITHOUT_SLIT"},
        {&partikle_program, "data/partikle.vs", "data/partikle.fs",
         {"spritetex", "depthtex", "pixel", "depth", "samplepos", "brite"}},
        {&plasma_program, "data/plasma.vs", "data/plasma.fs", {"noise3d", "time", "brite"}},
        {&alphafade_program, "data/alphafade.vs", "data/alphafade.fs", {"t_color", "limit", "ramp"}},
        {&dstrukt_program, "data/dstrukt.vs", "data/dstrukt.fs",
         {"t_color", "t_noise", "blockpow", "sinpow", "linepow", "colorsep", "time"}},
        {&dstrukt_steady_program, "data/dstrukt.vs", "data/dstrukt.fs", {"t_color", "sinpow", "colorsep", "time"},
         "DSTRUKT_STEADY"},
        {&glowmix_program, "data/blur.vs", "data/glowmix.fs", {"glow", "sharp", "glowbr", "sharpbr"}},
        {&shadow_later_program, "data/shadow_mrt.vs", "data/shadow_mrt.fs", {"morphed", "material"}, "SHADED_LATER"},
        {&shadow_stored_program, "data/blur.vs", "data/shadow_mrt.fs",
         {"lightpos", "shadowmap", "smap_pixel", "shadowbr", "noise3d", "stored0", "stored1", "stored2", "stored3",
          "glow_details", "glow_plated"},
         "SHADED_FROM_TARGETS"},
        {&plasmasphere_program, "data/plasma_sphere.vs", "data/plasma_sphere.fs",
         {"noise3d", "time", "brite", "layer", "proxyscale"}},
    };
    for (const Case &c : cases) {
        // Stops here on a program that was not built, since querying handle 0 would raise a GL
        // error and compare a meaningless list.
        ASSERT_NE(*c.program, 0u) << c.fs;
        // Equality works both ways: a uniform missing from the program fails, and so does one
        // added to a shader without being added to the table.
        EXPECT_EQ(active_uniforms(*c.program), c.uniforms) << c.fs;
        EXPECT_EQ(compile_log(GL_VERTEX_SHADER_ARB, c.vs, c.define), "") << c.vs;
        EXPECT_EQ(compile_log(GL_FRAGMENT_SHADER_ARB, c.fs, c.define), "") << c.fs;
    }
}

TEST_F(ShowParts, ShadersAreReloadedWithoutCreatingContentAgain) {
    RenderTarget *scene = scene_target;
    // Copied before setup_content() runs, because the call replaces the global handle. The scene
    // target must keep its pointer, while the program must come back non-zero and different.
    ShaderProgram blur = blur_program;
    setup_content();
    EXPECT_EQ(scene_target, scene);
    EXPECT_NE(blur_program, 0u);
    EXPECT_NE(blur_program, blur);
}

TEST_F(ShowParts, BallsTrailAndWobbleWithTheLibrarySine) {
    UnboundTracks unbound;
    Vec3 balls[BALL_COUNT];
    // With the tracks at 0 the path adds nothing, so these positions are the wobble alone at full
    // strength, at beat 0.
    place_balls(0.0f, 0.0, 0.0f, 1.0f, balls);
    EXPECT_FLOAT_EQ(balls[0].x, 0.0f);
    EXPECT_NEAR(balls[1].x, 0.9545, 1e-4);
    EXPECT_NEAR(balls[1].y, 0.7575, 1e-4);
    EXPECT_NEAR(balls[2].x, 0.5694, 1e-4);
    EXPECT_NEAR(balls[2].y, -0.9890, 1e-4);
    // The first two arguments are the same moment in two units: 12.5 x 64 = 800. Tracks read 0 at
    // any row, so a gap in x or z between balls could come from the wobble alone, and a strength
    // of 0 must remove it.
    place_balls(12.5f, 800.0, 0.0f, 0.0f, balls);
    for (int i = 1; i < BALL_COUNT; i++) {
        EXPECT_EQ(balls[i].x, balls[0].x);
        EXPECT_EQ(balls[i].z, balls[0].z);
    }
    // Pairs of input and expected index. Negative numbers go to 0 and numbers past 7 go to 7, so
    // the result can index the balls whatever a track holds.
    const int32_t clamps[][2] = {{-1, 0}, {-3, 0}, {0, 0}, {5, 5}, {7, 7}, {9, 7}, {12, 7}};
    for (const auto &c : clamps) EXPECT_EQ(clamp_ball(c[0]), c[1]) << c[0];
}

TEST_F(ShowParts, BallsReadTheirPathAtTheirOwnRows) {
    Vec3 balls[BALL_COUNT];
    double row = 1000.0;
    // The third argument is the lag in rows between neighbouring balls: with 10, ball 0 reads the
    // path at row 1000 and ball 3 at row 970. The wobble is 0, so the positions must equal the
    // track values themselves.
    place_balls(static_cast<float>(row / 64), row, 10.0f, 0.0f, balls);
    for (int i = 0; i < BALL_COUNT; i++) {
        EXPECT_FLOAT_EQ(balls[i].x, track_float(TRACK_LODDER_XPOS, row - 10.0 * i));
        EXPECT_FLOAT_EQ(balls[i].z, track_float(TRACK_LODDER_ZPOS, row - 10.0 * i));
    }
}

// Balls wholly outside the view are not drawn: the test must never drop one that shows.
TEST(BallCulling, SphereAgainstTheViewVolume) {
    // 90 degrees, square, near 1, far 100, eye at the origin looking down -z: the side planes
    // are x = +-z and y = +-z.
    const float n = 1.0f, f = 100.0f;
    // Column by column, as GL stores it, so w = -z. At z = -1 the clip z is 1.0202 - 2.0202 = -1 =
    // -w, the near plane; at z = -100 it is 102.02 - 2.02 = 100 = w, the far one.
    const float clip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The side cases straddle the radius. A centre at x = 11.5, z = -10 lies 1.5 / sqrt(2) = 1.06
    // outside its plane and a sphere of radius 1 misses the view; at x = 11.3 the distance is 0.92
    // and it still shows. A negative radius counts by its size, and a NaN in the centre or the
    // radius means the ball is drawn.
    struct Case {
        Vec3 centre;
        float radius;
        bool inView;
    } cases[] = {
        {{0, 0, -10}, 1, true},      {{0, 0, 10}, 1, false},     {{0, 0, -0.5f}, 1, true},
        {{0, 0, 0.5f}, 1, false},
        {{11.5f, 0, -10}, 1, false}, {{11.3f, 0, -10}, 1, true}, {{0, -11.3f, -10}, 1, true},
        {{0, 11.5f, -10}, 1, false}, {{0, 0, -101.5f}, 1, false}, {{0, 0, -100.5f}, 1, true},
        {{11.3f, 0, -10}, -1, true}, {{11.5f, 0, -10}, -1, false}, {{50, 0, -10}, nan, true},
        {{nan, 0, 0}, 1, true},      {{0, 0, 10}, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sphere_in_view(clip, c.centre, c.radius), c.inView)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
}

TEST_F(ShowParts, GlowRadiusOfDegenerateDivisorsIsNoBlur) {
    // The radius depends on the global render width, so a fixed 1024 is put in place for the table
    // and the old value returned after it. The checks between are EXPECTs, so a failure does not
    // skip the restore.
    int32_t width = renderWidth;
    renderWidth = 1024;
    const struct {
        // The result is the width divided by this, rounded down: 1024 / 100 gives 10 and 1024 /
        // 2048 gives 0. The 0.5 case would give 2048 by plain division, but it must come out as no
        // blur, as must zero, negative numbers and NaN.
        float rad;
        int32_t radius;
    } cases[] = {{64, 16}, {100, 10}, {1024, 1}, {2048, 0}, {0, 0}, {1e-9f, 0}, {0.5f, 0}, {-5, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto &c : cases) EXPECT_EQ(glow_radius(c.rad), c.radius) << c.rad;
    renderWidth = width;
    // The radius is scaled by the ratio of the two lengths and rounded down: 15 x 384 / 768 = 7.5
    // gives 7, and 16 x 383 / 767 = 7.99 gives 7 as well.
    EXPECT_EQ(glow_second_radius(16, 384, 768), 8);
    EXPECT_EQ(glow_second_radius(15, 384, 768), 7);
    EXPECT_EQ(glow_second_radius(16, 383, 767), 7);
    EXPECT_EQ(glow_second_radius(0, 383, 767), 0);
}

// The reference of the glow blur: every texel whose centre lies within radius + 1 of the
// pixel, weighted (1 - (d / (radius + 1))^2)^2, normalised.
double dense_blur(const std::vector<float> &source, double along, int radius) {
    // Positions are in texels, with the centre of texel n at n + 0.5. For radius 3 the reach is 4,
    // so a texel 2 away has x = 0.5 and weighs (1 - 0.25)^2 = 0.5625. The loop runs a little past
    // the reach, where the weight is 0.
    double reach = radius + 1.0, sum = 0, total = 0;
    for (int n = int(std::floor(along - reach)) - 1; n <= int(std::ceil(along + reach)) + 1; n++) {
        double x = (n + 0.5 - along) / reach;
        double w = x * x < 1 ? (1 - x * x) * (1 - x * x) : 0;
        // Reading past either end repeats the end texel, matching the TACK_CLAMP sampling used in
        // the test. Its weight still counts in the total.
        int clamped = std::min(std::max(n, 0), int(source.size()) - 1);
        sum += w * source[clamped];
        total += w;
    }
    return sum / total;
}

TEST_F(ShowParts, GlowBlurReadsEveryTexelInsideItsRadius) {
    // One bright texel in a dark line, blurred along x or y into a float target of the same
    // length, of half of it (the horizontal pass) or of twice it (the vertical pass).
    struct Case {
        bool vertical;
        int sourceLength, targetLength, radius;
    } cases[] = {
        {false, 256, 256, 3},  {false, 256, 256, 8},  {false, 256, 256, 9},
        {false, 256, 256, 45}, {false, 256, 128, 32}, {true, 128, 256, 22},
    };
    // Kept by size, since four of the six cases render into the same 256 x 4 target.
    static std::map<std::pair<int, int>, RenderTarget *> targets;
    for (const Case &c : cases) {
        // The bright texel sits off the middle, at 131 of 256, so a mirrored result would peak at
        // 124 and fail. It is also farther from both ends than the largest radius tested at that
        // length, so clamping does not touch the peak.
        const int across = 4, bright = c.sourceLength / 2 + 3;
        std::vector<float> line(c.sourceLength, 0.0f), texels(size_t(c.sourceLength) * across * 4, 0.0f);
        line[bright] = 1.0f;
        // The line is repeated across all four rows or columns, so filtering in the other
        // direction cannot change the result. The index is row x width + column, with a width of 4
        // for a vertical source and sourceLength for a horizontal one.
        for (int k = 0; k < across; k++)
            for (int channel = 0; channel < 3; channel++)
                texels[(size_t(c.vertical ? bright * across + k : k * c.sourceLength + bright)) * 4 + channel] = 1.0f;
        GLuint source = 0;
        glGenTextures(1, &source);
        glBindTexture(GL_TEXTURE_2D, source);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, c.vertical ? across : c.sourceLength,
                     c.vertical ? c.sourceLength : across, 0, GL_RGBA, GL_FLOAT, texels.data());
        int w = c.vertical ? across : c.targetLength, h = c.vertical ? c.targetLength : across;
        RenderTarget *&target = targets[{w, h}];
        if (!target) target = tackCreateTargetFormat(w, h, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT);

        tackPushTarget(target);
        tackResetState(false);
        tackBegin2D(TACK_NODEPTH);
        glUseProgramObjectARB(blur_program);
        tackBindSampler(blur_program, "t_color", source, 0, GL_TEXTURE_2D, TACK_NOMIPMAP | TACK_CLAMP);
        if (c.vertical)
            set_uniform2f(blur_program, "direction", 0.0f, 1.0f / c.sourceLength);
        else
            set_uniform2f(blur_program, "direction", 1.0f / c.sourceLength, 0.0f);
        set_uniform1i(blur_program, "radius", c.radius);
        set_uniform1f(blur_program, "minus", 0.0f);
        tackFullscreenQuad();
        glUseProgramObjectARB(0);
        std::vector<float> out(size_t(w) * h);
        // Red is enough, because the three colour channels were filled alike. The read must come
        // before the pop, while the target is still the one bound.
        glReadPixels(0, 0, w, h, GL_RED, GL_FLOAT, out.data());
        tackPopTarget();
        glDeleteTextures(1, &source);

        // The reference at the bright texel's own centre is the highest value there is, and the
        // tolerance is taken as 1% of it.
        double peak = dense_blur(line, bright + 0.5, c.radius);
        for (int p = 0; p < c.targetLength; p++) {
            // Maps a pixel's centre into source texels. From 256 to 128, pixel 65 lands on 65.5 x
            // 2 = 131, halfway between the centres of texels 130 and 131.
            double along = (p + 0.5) * c.sourceLength / c.targetLength;
            double expected = dense_blur(line, along, c.radius);
            float got = out[c.vertical ? size_t(p) * across + 1 : size_t(across / 2) * w + p];
            ASSERT_NEAR(got, expected, 0.01 * peak) << "radius " << c.radius << ", pixel " << p;
            // Nothing inside the radius is skipped: every pixel that reaches the bright texel sees it.
            if (std::fabs(along - (bright + 0.5)) < c.radius) {
                // Near the rim the tolerance above is too wide to notice a skipped texel: at
                // radius 45 and distance 44 the weight is about 0.007 of the peak, so a result of
                // 0 would pass. This relative bound catches it.
                ASSERT_GT(got, 0.25 * expected) << "radius " << c.radius << ", pixel " << p;
            }
        }
    }
}

TEST_F(ShowParts, GlowBlurWithSharedTapsIsItsPerPixelBlur) {
    // Noise blurred into float targets, the horizontal pass from a source twice as wide, the
    // vertical one from a source as tall, once with the taps worked out per pixel and once with
    // the shared ones: the same within a fortieth of an 8-bit step.
    struct Case {
        bool vertical;
        int sourceLength, targetLength, radius;
    } cases[] = {{false, 160, 80, 3}, {false, 160, 80, 28}, {false, 160, 80, 62}, {true, 48, 48, 5}, {true, 48, 48, 20}};
    const int across = 6;
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    tackRandState = 7;
    for (const Case &c : cases) {
        int sw = c.vertical ? across : c.sourceLength, sh = c.vertical ? c.sourceLength : across;
        std::vector<float> texels(size_t(sw) * sh * 4);
        for (float &t : texels) t = tackRandf();
        GLuint source = 0;
        glGenTextures(1, &source);
        glBindTexture(GL_TEXTURE_2D, source);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, sw, sh, 0, GL_RGBA, GL_FLOAT, texels.data());
        int w = c.vertical ? across : c.targetLength, h = c.vertical ? c.targetLength : across;
        RenderTarget *target = tackCreateTargetFormat(w, h, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT);
        float taps[64][2], total = 0;
        // The second argument is where the first pixel's centre falls in source texels: 0.5 x 160
        // / 80 = 1 for the horizontal cases and 0.5 for the vertical ones. As the ratio is whole,
        // each later pixel falls at the same place between its texels, which is why one list of
        // taps can serve the whole pass.
        int count = glow_taps(c.radius, 0.5f * c.sourceLength / c.targetLength, taps, 64, &total);
        ASSERT_GT(count, 0) << c.radius;
        std::vector<float> out[2];
        // The first round leaves the work to the shader and becomes the reference; the second uses
        // the shared list. The rest of the setup is the same for both.
        for (int shared = 0; shared < 2; shared++) {
            tackPushTarget(target);
            tackResetState(false);
            tackBegin2D(TACK_NODEPTH);
            glUseProgramObjectARB(blur_program);
            tackBindSampler(blur_program, "t_color", source, 0, GL_TEXTURE_2D, TACK_NOMIPMAP | TACK_CLAMP);
            set_uniform2f(blur_program, "direction", c.vertical ? 0.0f : 1.0f / sw, c.vertical ? 1.0f / sh : 0.0f);
            set_uniform1i(blur_program, "radius", c.radius);
            // Not 0, so that the subtraction is exercised on both paths as well.
            set_uniform1f(blur_program, "minus", 0.2f);
            // Uniforms keep their values in the program between draws, so the count is written in
            // both rounds. A count of 0 selects the per-pixel path, even though the tap array is
            // uploaded either way.
            set_uniform1i(blur_program, "taps", shared ? count : 0);
            glUniform2fvARB(glGetUniformLocationARB(blur_program, "tap"), count, &taps[0][0]);
            set_uniform1f(blur_program, "tap_total", shared ? total : 0.0f);
            tackFullscreenQuad();
            glUseProgramObjectARB(0);
            out[shared].resize(size_t(w) * h * 4);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out[shared].data());
            tackPopTarget();
        }
        glDeleteTextures(1, &source);
        for (size_t i = 0; i < out[0].size(); i++)
            ASSERT_NEAR(out[1][i], out[0][i], 1e-4) << "radius " << c.radius << ", value " << i;
    }
    // More fetches than the shader has room for, or no blur: the shader works them out.
    float taps[64][2], total = 0;
    // With this spacing, 62 is the largest radius whose taps fit in 64 entries. A list that does
    // not fit returns 0, just as no blur does, and 0 is the very value that sends the shader down
    // its per-pixel path.
    EXPECT_GT(glow_taps(62, 1.0f, taps, 64, &total), 0);
    EXPECT_EQ(glow_taps(63, 1.0f, taps, 64, &total), 0);
    EXPECT_EQ(glow_taps(0, 1.0f, taps, 64, &total), 0);
}

// Tracks unbound (every track 0: radius 0, so nothing is deformed) but "lodder.powr", which
// only decides whether the right propeller goes through the morph.
std::vector<uint8_t> draw_sub_with_gain(float gain) {
    UnboundTracks unbound;
    // A single step key at row 0, the row drawn below, so the track reads exactly the gain.
    SyncKey key = {0, gain, SYNC_STEP};
    SyncTrack held = {nullptr, &key, 1};
    // The table now points at a local. Nothing reads it after the draw, and the destructor of
    // unbound puts the real pointer back before the function returns.
    showTracks[TRACK_LODDER_POWR] = &held;
    tackPushTarget(scene_target);
    tackResetState(true);
    Camera camera = tackOrbitCamera(0, 1);
    camera.pos = {0, -20, -330};
    camera.tgt = {0, -25, -220};
    camera.fov = 50;
    tackApplyCamera(camera);
    bind_world_matrix();
    glUseProgramObjectARB(shadowmrt_program);
    set_uniform3f(shadowmrt_program, "lightpos", 100, 300, -600);
    bind_shadow_map(shadowmrt_program, "shadowmap", 0, shadow_map);
    tackBindSampler(shadowmrt_program, "noise3d", texture_id(noise3d_tex), 1, GL_TEXTURE_3D, TACK_NOMIPMAP);
    set_uniform1f(shadowmrt_program, "smap_pixel", 1.0f / 2048);
    set_uniform1f(shadowmrt_program, "shadowbr", 0.0f);
    const Vec3 away = {1e4f, 1e4f, 1e4f};
    draw_sub(0.0f, 0.0, SUB_SCENE, away, away);
    glUseProgramObjectARB(0);
    std::vector<uint8_t> pixels(size_t(scene_target->width) * scene_target->height * 4);
    // Reads the scene target's pixels while it is still pushed; after the pop another framebuffer
    // is bound.
    glReadPixels(0, 0, scene_target->width, scene_target->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    tackPopTarget();
    tackDisableTextures();
    return pixels;
}

TEST_F(ShowParts, PropellersDrawnWithAndWithoutTheMorphHaveTheSamePlating) {
    // A gain of 0 and one of 0.5 choose the two drawing paths. With no deformation in force, both
    // must give the same picture.
    std::vector<uint8_t> asBuilt = draw_sub_with_gain(0.0f), morphed = draw_sub_with_gain(0.5f);
    int covered = 0, differing = 0;
    for (size_t i = 0; i < asBuilt.size(); i += 4) {
        covered += asBuilt[i] + asBuilt[i + 1] + asBuilt[i + 2] > 0;
        int d = std::abs(asBuilt[i] - morphed[i]) + std::abs(asBuilt[i + 1] - morphed[i + 1]) +
                std::abs(asBuilt[i + 2] - morphed[i + 2]);
        // The sum over three channels may differ by up to 3, about one level each for rounding.
        // Beyond that the pixel counts as changed.
        differing += d > 3;
    }
    // Two empty pictures would also be equal, so at least a twentieth of the pixels must show
    // something.
    EXPECT_GT(covered, int(asBuilt.size() / 4 / 20)) << "the stern fills part of the view";
    EXPECT_EQ(differing, 0);
}

// The lens flare over a scene of the sky sphere and, maybe, a ball drawn with the shadowed
// meshes' program, both writing their distance from the eye as the scene pass does; the
// light 1000 units ahead. The sum of the flare's red over the picture.
double flare_over_scene(float occluderDistance) {
    const Vec3 light = {0, 0, -1000};
    Camera camera = tackOrbitCamera(0, 1);
    camera.pos = {0, 0, 0};
    camera.tgt = {0, 0, -1};
    camera.fov = 60;
    camera.znear = 0.1f;
    camera.zfar = 10000;
    tackPushTarget(scene_target);
    tackResetState(true);
    tackApplyCamera(camera);
    bind_world_matrix();
    glUseProgramObjectARB(background_program);
    glPushMatrix();
    glScalef(8000, 8000, 8000);
    // The eye is inside this sphere and sees its inner faces, so culling is off. Its radius is
    // within the far plane of 10000 set above.
    tackDrawMesh(sphere_mesh, TACK_NOCULL);
    glPopMatrix();
    // A distance of 0 or less means no ball, leaving the sky alone behind the light.
    if (occluderDistance > 0) {
        glUseProgramObjectARB(shadowmrt_program);
        set_uniform1f(shadowmrt_program, "shadowbr", 0.0f);
        set_uniform1f(shadowmrt_program, "morphed", 0.0f);
        glPushMatrix();
        glTranslatef(0, 0, -occluderDistance);
        glScalef(100, 100, 100);
        tackDrawMesh(sphere_mesh, 0);
        glPopMatrix();
    }
    glUseProgramObjectARB(0);
    tackPopTarget();
    tackDisableTextures();

    tackPushTarget(comp_target_b);
    tackResetState(true);
    tackApplyCamera(camera);
    // The flare takes the distances from the scene target's second texture. That is why the scene
    // target was popped first: a texture cannot be sampled reliably while it is being drawn into.
    draw_light_flares(camera, scene_target->colorTex2, FLARE_LENS, 1.0f, light, 0.0f);
    std::vector<uint8_t> pixels(size_t(comp_target_b->width) * comp_target_b->height * 4);
    glReadPixels(0, 0, comp_target_b->width, comp_target_b->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    tackPopTarget();
    tackDisableTextures();
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i];
    return sum;
}

TEST_F(ShowParts, LensFlareIsHiddenByWhatLiesInFrontOfTheLightOnly) {
    double open = flare_over_scene(0);
    EXPECT_GT(open, 1000.0) << "the flare shows over the open sky";
    // At 2500 the ball covers the sky behind the light but is farther than the light's 1000, so
    // the flare must stay within 1%. At 400 it is nearer, and the sum must be exactly 0, without a
    // faint remainder.
    EXPECT_NEAR(flare_over_scene(2500), open, open * 0.01) << "a ball behind the light hides nothing";
    EXPECT_EQ(flare_over_scene(400), 0.0) << "a ball between the eye and the light hides the flare";
}

TEST_F(ShowParts, LensFlareFadesAtTheEdgesThenClamps) {
    // Each row is level, x, y and expected result. What x and y exceed 1 by, in either direction,
    // is taken off the level, which is then held to 0..1: 0.5 - 0.3 = 0.2 for x = 1.3, and 1 - 0.2
    // - 0.2 = 0.6 when both are 1.2.
    const float cases[][4] = {{0.5f, 0, 0, 0.5f},      {0.5f, 1.3f, 0, 0.2f}, {0.5f, 2, 0, 0},
                              {0.5f, -1.25f, 0, 0.25f}, {0.5f, 0, -1.25f, 0.25f}, {1.5f, 0, 0, 1},
                              {1, 1.2f, 1.2f, 0.6f},    {0.5f, 3, -3, 0}};
    for (const auto &c : cases) EXPECT_NEAR(flare_edge_fade(c[0], c[1], c[2]), c[3], 1e-6) << c[1] << " " << c[2];
}

TEST_F(ShowParts, TunnelStreamsAlongZAndShrinksAtItsEnds) {
    // Known table entries for one particle at a time: R[i + 371] places it along z, R[i + 127]
    // sets its ring (radius 1024 x (R + 0.15)), R[i + 555] its angle in turns.
    struct Case {
        // Also offsets the table lookups: for i = 2047 the first one is (2047 + 371) mod 1024 =
        // 370.
        int i;
        // The distance travelled is 4096 x rz + 256 x p, wrapped at 2048, and z is 1024 minus
        // that. With rz = 0.375 and p = 1 it is 1536 + 256 = 1792, so z = -768.
        float rz, rr, ra, p;
        // x is the ring radius times the sine of the angle and y times the cosine. The size is 2 x
        // (1 - (z / 1024)^4), so it falls to 0 at the ends, where particles wrap: z = -512 gives 2
        // x (1 - 1/16) = 1.875.
        float x, y, z, size;
    } cases[] = {
        {1, 0.25f, 0.85f, 0.0f, 0.0f, 0, 1024, 0, 2},                  // 1024 - 1024
        {5, 0.375f, 0.35f, 0.25f, 0.0f, 512, 0, -512, 1.875f},         // 1024 - 1536
        {5, 0.375f, 0.35f, 0.25f, 1.0f, 512, 0, -768, 1.3671875f},     // 256 further along
        {100, 0.25f, 0.35f, 0.125f, 1.0f, 362.0387f, 362.0387f, -256, 1.9921875f},
        {100, 0.25f, 0.35f, 0.125f, 4.0f, 362.0387f, 362.0387f, 1024, 0}, // wrapped: 2048 mod 2048
        {300, 0.0f, 0.0f, 0.5f, 2.0f, 0, -153.6f, 512, 1.875f},
        {2047, 0.5f, 0.1f, 0.75f, 0.0f, -256, 0, 1024, 0},              // indices wrap at 1024
    };
    float saved[TUNNEL_TABLE_SIZE];
    // The table is content shared with the rest of the show, so it is saved here and put back
    // after the loop.
    std::memcpy(saved, tunnel_table, sizeof saved);
    const Vec3 light = {10, 20, 30};
    for (const Case &c : cases) {
        // Clearing the table for each case makes sure the expected values rest on the three
        // entries set below and on nothing left from the case before.
        std::memset(tunnel_table, 0, sizeof tunnel_table);
        tunnel_table[(c.i + 371) % TUNNEL_TABLE_SIZE] = c.rz;
        tunnel_table[(c.i + 127) % TUNNEL_TABLE_SIZE] = c.rr;
        tunnel_table[(c.i + 555) % TUNNEL_TABLE_SIZE] = c.ra;
        build_tunnel(light, c.p);
        const Vec3 &centre = tunnel_centres[c.i];
        EXPECT_NEAR(centre.x, c.x, 0.01f) << c.i << " at p " << c.p;
        EXPECT_NEAR(centre.y, c.y, 0.01f) << c.i << " at p " << c.p;
        // Compared exactly, since the inputs for z are fractions that floats hold without error. x
        // and y pass through sine and cosine and get a tolerance.
        EXPECT_EQ(centre.z, c.z) << c.i << " at p " << c.p;
        EXPECT_EQ(tunnel_sizes[c.i], c.size) << c.i << " at p " << c.p;
    }
    std::memcpy(tunnel_table, saved, sizeof saved);
    // Particle 0 is not part of the stream: it sits at the light with a fixed, much larger size.
    EXPECT_EQ(tunnel_centres[0].x, 10.0f);
    EXPECT_EQ(tunnel_centres[0].z, 30.0f);
    EXPECT_EQ(tunnel_sizes[0], 1536.0f);
}

TEST_F(ShowParts, CrossingModelIsDrawnInsideItsWindowsOnly) {
    const struct {
        // Two windows, 40 up to 43.5 and 44 up to 47.5, with their ends excluded. Inside one, x
        // starts at 768 and falls by 512 per unit: at 41.5 it is 768 - 1.5 x 512 = 0.
        float p;
        bool drawn;
        float x;
    } cases[] = {{40.0f, true, 768}, {41.5f, true, 0}, {43.49f, true, -1018.88f}, {43.5f, false, 0},
                 {43.75f, false, 0}, {44.0f, true, 768}, {47.49f, true, -1018.88f}, {47.5f, false, 0}};
    for (const auto &c : cases) {
        float x = 0;
        // The second window is tried when the first does not apply, so x keeps the value from the
        // one that does.
        bool drawn = lonkero_crossing_x(c.p, 0, &x) || lonkero_crossing_x(c.p, 1, &x);
        EXPECT_EQ(drawn, c.drawn) << c.p;
        if (c.drawn) {
            EXPECT_NEAR(x, c.x, 0.01f) << c.p;
        }
    }
    // Drawn for real: white on black from a camera on the crossing's line.
    static RenderTarget *target = tackCreateTarget(128, 72, 0);
    // At 41.5 the model is at x = 0, right in front of the camera, and must light more than 1% of
    // the pixels. At 43.75 it is between its windows and must leave the picture black.
    for (float p : {41.5f, 43.75f}) {
        tackPushTarget(target);
        tackResetState(true);
        Camera camera = tackOrbitCamera(0, 300);
        camera.pos = {0, 40, 184};
        camera.tgt = {0, 40, 64};
        camera.fov = 60;
        tackApplyCamera(camera);
        draw_lonkero(p);
        std::vector<uint8_t> pixels(128 * 72 * 4);
        glReadPixels(0, 0, 128, 72, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        tackPopTarget();
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 128;
        if (p < 43.5f) {
            EXPECT_GT(lit, 128 * 72 / 100) << p;
        } else {
            EXPECT_EQ(lit, 0) << p;
        }
    }
}

TEST_F(ShowParts, GrainRunsItsOwnSequenceAndLeavesTheGeneratorThere) {
    uint32_t expected = 143613;
    // Two placements take two numbers each, so four steps are expected. The unsigned arithmetic
    // wraps at 2^32, as the generator's must.
    for (int i = 0; i < 4; i++) expected = expected * 69069u + 1u;
    grain_seed = 143613;
    // An arbitrary state that must not matter: the sequence starts from grain_seed, and this value
    // is overwritten on the way.
    tackRandState = 99;
    float scale[2], shift[2];
    grain_placement(scale, shift);
    grain_placement(scale, shift);
    EXPECT_EQ(grain_seed, expected);
    EXPECT_EQ(tackRandState, expected);
}

TEST_F(ShowParts, ProjectionDividesByW) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    Vec3 s = project_to_screen({0.25f, -0.5f, 0.75f});
    EXPECT_FLOAT_EQ(s.x, 0.25f);
    EXPECT_FLOAT_EQ(s.y, -0.5f);
    // The third component returned is w, not depth: the input z is 0.75, but w is 1 under identity
    // matrices.
    EXPECT_FLOAT_EQ(s.z, 1.0f);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(90.0, 1.0, 1.0, 100.0);
    s = project_to_screen({5.0f, 2.5f, -10.0f});
    // At 90 degrees and aspect 1, w is the distance ahead of the eye, so x = 5 / 10 = 0.5 and y =
    // 2.5 / 10 = 0.25.
    EXPECT_NEAR(s.x, 0.5f, 1e-6);
    EXPECT_NEAR(s.y, 0.25f, 1e-6);
    EXPECT_NEAR(s.z, 10.0f, 1e-5);
    // Behind the eye: mirrored, with a negative w.
    s = project_to_screen({5.0f, 0.0f, 10.0f});
    // Here w = -10, so x comes out as 5 / -10 = -0.5. Callers have to look at the sign of the
    // third component to tell such a point from a visible one.
    EXPECT_NEAR(s.x, -0.5f, 1e-6);
    EXPECT_LT(s.z, 0.0f);
    // Projection is still the current matrix mode, so this pop undoes its push; the mode must
    // change before the modelview one is popped.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

TEST_F(ShowParts, CameraFollowsTheTracksAtTheRowItReads) {
    for (double row : {300.0, 2656.0}) {
        // camera_from_tracks() takes no row, so the row is pinned first. The expected values are
        // then read from the tracks at the same row, with the offsets added to an orbit built from
        // rotation and distance.
        set_fixed_row(row);
        Camera camera = camera_from_tracks();
        Camera orbit = tackOrbitCamera(track_float(TRACK_CAM_ROT, row), track_float(TRACK_CAM_DIST, row));
        EXPECT_FLOAT_EQ(camera.pos.x, orbit.pos.x + track_float(TRACK_CAM_XOFFSET, row));
        EXPECT_FLOAT_EQ(camera.pos.y, orbit.pos.y + track_float(TRACK_CAM_YOFFSET, row));
        EXPECT_FLOAT_EQ(camera.tgt.z, track_float(TRACK_TGT_Z, row));
        EXPECT_FLOAT_EQ(camera.fov, track_float(TRACK_CAM_FOV, row));
        EXPECT_FLOAT_EQ(camera.tilt, track_float(TRACK_CAM_TILT, row));
    }
}

} // namespace
