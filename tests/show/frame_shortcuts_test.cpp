// The frame's cheaper ways to the same picture: the glow mix in one pass against its steps,
// and the balls' detail levels against the whole sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/geometry/mesh.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "show/balls.h"
#include "show/show.h"
#include "show_fixture.h"

namespace {

class FrameShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!show_test_setup()) GTEST_SKIP() << "no GL context";
    }
};

std::vector<uint8_t> read_target(const RenderTarget *target) {
    std::vector<uint8_t> pixels(static_cast<size_t>(target->width) * target->height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target->width, target->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The random texture stretched over the current target, at a scale of its own.
void draw_pattern(float scale) {
    tackPushState();
    tackBegin2D(TACK_NODEPTH);
    tackBindTexture(noise_tex, TACK_NOMIPMAP | TACK_NEAREST);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(scale, 0);
    glVertex2f(1, -1);
    glTexCoord2f(scale, scale);
    glVertex2f(1, 1);
    glTexCoord2f(0, scale);
    glVertex2f(-1, 1);
    glEnd();
    tackPopState();
}

} // namespace

// The one-pass composite against its steps drawn one at a time: the half-size glow stretched
// over the target, the multiply by its weight, the added sharp image. Weights above 1 act as
// 1, as the fixed-function colour clamps them; the steps' own 8-bit rounding leaves at most 1.
TEST_F(FrameShortcuts, GlowMixIsTheStretchedGlowTimesItsWeightPlusTheSharpImage) {
    tackPushTarget(comp_target_a);
    draw_pattern(0.7f);
    tackPopTarget();
    tackPushTarget(half_target_b);
    draw_pattern(1.9f);
    tackPopTarget();
    const struct {
        float glow, sharp;
    } cases[] = {{0.5f, 1.0f}, {0.37f, 0.81f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.93f, 0.55f}, {1.4f, 1.2f}};
    for (const auto &c : cases) {
        tackPushTarget(comp_target_b);
        tackDrawTarget(half_target_b, 1.0f, 0);
        tackColorQuad(c.glow, c.glow, c.glow, 1.0f, TACK_MUL | TACK_NODEPTH);
        tackDrawTarget(comp_target_a, c.sharp, TACK_ADD);
        std::vector<uint8_t> steps = read_target(comp_target_b);
        draw_pattern(1.3f);
        draw_glow_mix(half_target_b, comp_target_a, c.glow, c.sharp);
        std::vector<uint8_t> onePass = read_target(comp_target_b);
        tackPopTarget();
        int worst = 0;
        for (size_t i = 0; i < steps.size(); i++)
            if (i % 4 != 3) worst = std::max(worst, std::abs(steps[i] - onePass[i]));
        EXPECT_LE(worst, 1) << "glow " << c.glow << ", sharp " << c.sharp;
    }
}

TEST(BallDetail, ScreenRadiusAndSteps) {
    // A 90-degree lens on a 200 x 100 viewport: 50 pixels per unit of y / depth.
    float projection[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0f, -1, 0, 0, -0.2f, 0};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float r = ball_screen_radius(identity, projection, 200, 100, {0, 0, -100}, 10);
    EXPECT_NEAR(r, 10.0f * 50.0f * 100.0f / (100.0f * 100.0f - 100.0f), 1e-3f);
    // Off the axis the outline is stretched by distance over depth.
    EXPECT_GT(ball_screen_radius(identity, projection, 200, 100, {100, 0, -100}, 10), 1.4f * r);
    // Eye inside or next to the ball, or behind it: no smaller detail.
    EXPECT_TRUE(std::isinf(ball_screen_radius(identity, projection, 200, 100, {0, 0, -15}, 10)));
    EXPECT_TRUE(std::isinf(ball_screen_radius(identity, projection, 200, 100, {0, 0, 50}, 10)));
    const struct {
        float radius;
        int32_t step;
    } steps[] = {{0, 4}, {5, 4}, {5.5f, 2}, {16, 2}, {16.5f, 1}, {INFINITY, 1}, {NAN, 1}};
    for (const auto &s : steps) EXPECT_EQ(ball_detail_step(s.radius), s.step) << s.radius;
}

// At the largest radius of each step, the coarser sphere covers the whole one's pixels but for
// a few along the outline, where it lies a tenth of a pixel inside: no hole, no missing band.
TEST_F(FrameShortcuts, CoarseBallsCoverTheWholeBallsPixels) {
    EXPECT_EQ(ball_triangles(sphere_mesh, 1), 8192);
    EXPECT_EQ(ball_triangles(sphere_mesh, 2), 2048);
    EXPECT_EQ(ball_triangles(sphere_mesh, 4), 512);
    const struct {
        int32_t step;
        float radiusPixels;
    } cases[] = {{2, 16.0f}, {4, 5.0f}};
    const int size = warmup_target->width;
    auto draw = [&](int32_t step, float radius) {
        tackPushTarget(warmup_target);
        tackResetState(true);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-size / 2.0, size / 2.0, -size / 2.0, size / 2.0, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(30, 1, 0.5f, 0);
        glScalef(radius, radius, radius);
        draw_ball(sphere_mesh, step, TACK_NOCULL | TACK_NODEPTH);
        std::vector<uint8_t> pixels = read_target(warmup_target);
        tackPopTarget();
        return pixels;
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> whole = draw(1, c.radiusPixels), coarse = draw(c.step, c.radiusPixels);
        int covered = 0, differing = 0;
        for (size_t p = 0; p < whole.size(); p += 4) {
            covered += whole[p] != 0;
            differing += (whole[p] != 0) != (coarse[p] != 0);
        }
        EXPECT_GT(covered, 3.0 * c.radiusPixels * c.radiusPixels) << "step " << c.step;
        EXPECT_LE(differing, 0.2 * 2 * M_PI * c.radiusPixels) << "step " << c.step;
    }
}
