// The frame's cheaper ways to the same picture: the glow mix in one pass against its steps,
// and the traced balls against the whole grid sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <GL/glu.h>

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

TEST(BallDetail, TracedOnlyClearOfTheEye) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -5, 1}; // looks along +x
    const struct {
        const float *modelview;
        Vec3 centre;
        float radius;
        bool clear;
    } cases[] = {
        {identity, {0, 0, -100}, 10, true},   {identity, {0, 0, -100}, -10, true}, {identity, {30, 20, -25}, 10, true},
        {identity, {0, 0, -15}, 10, false},   {identity, {0, 0, 50}, 10, false},   {identity, {0, 0, -0.1f}, 0.01f, false},
        {identity, {0, 0, NAN}, 10, false},   {identity, {0, 0, -100}, NAN, false}, {turned, {95, 0, 0}, 10, true},
        {turned, {0, 0, -100}, 10, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ball_clear_of_eye(c.modelview, c.centre, c.radius, 0.1f), c.clear)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
}

// A ball traced through the coarse sphere against the same ball drawn from the whole grid
// sphere, with a wall through its middle that hides half of its far side: the same pixels
// but for a few along the outline, and colours as close as the stills of the show.
TEST_F(FrameShortcuts, TracedBallsAreTheGridSphere) {
    EXPECT_EQ(ball_proxy_triangles(), 512);
    RenderTarget *target = scene_target;
    auto draw = [&](bool traced, float radius) {
        tackPushTarget(target);
        tackResetState(true);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40.0, double(target->width) / target->height, 0.1, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.3f, -0.2f, -100.0f);
        glRotatef(30, 1, 0.5f, 0);
        // The wall: depth only, across the ball's middle, covering its right half.
        tackPushState();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
        glBegin(GL_QUADS);
        glVertex3f(0, -50, -50);
        glVertex3f(50, -50, -50);
        glVertex3f(50, 50, 50);
        glVertex3f(0, 50, 50);
        glEnd();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        tackPopState();
        glScalef(radius, radius, radius);
        ShaderProgram program = traced ? plasmasphere_program : plasma_program;
        glUseProgramObjectARB(program);
        tackBindSampler(program, "noise3d", texture_id(noise3d_tex), 0, GL_TEXTURE_3D, TACK_NOMIPMAP);
        set_uniform1f(program, "time", 3.7f);
        set_uniform1f(program, "brite", 1.0f);
        if (traced)
            draw_traced_ball(sphere_mesh, program, TACK_ADD | TACK_NODEPTHWRITE);
        else
            tackDrawMesh(sphere_mesh, TACK_ADD | TACK_NODEPTHWRITE | TACK_NOCULL);
        glUseProgramObjectARB(0);
        std::vector<uint8_t> pixels = read_target(target);
        tackPopTarget();
        return pixels;
    };
    for (float radius : {4.0f, 12.0f}) {
        std::vector<uint8_t> grid = draw(false, radius), traced = draw(true, radius);
        int covered = 0, differing = 0;
        double squares = 0;
        for (size_t p = 0; p < grid.size(); p += 4) {
            bool lit = grid[p] | grid[p + 1] | grid[p + 2], tracedLit = traced[p] | traced[p + 1] | traced[p + 2];
            covered += lit;
            differing += lit != tracedLit;
            for (int c = 0; c < 3; c++) squares += double(grid[p + c] - traced[p + c]) * (grid[p + c] - traced[p + c]);
        }
        double pixelsRadius = std::sqrt(covered / M_PI);
        double psnr = 10 * std::log10(255.0 * 255.0 * 3 * covered / std::max(squares, 1e-9));
        EXPECT_GT(pixelsRadius, 5) << radius;
        EXPECT_LE(differing, 0.5 * 2 * M_PI * pixelsRadius) << radius;
        EXPECT_GT(psnr, 35) << radius;
    }
}
