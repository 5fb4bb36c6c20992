// The frame's cheaper ways to the same picture: the glow mix in one pass against its steps,
// the traced balls against the whole grid sphere, and the shadow map cleared only where the
// pass before drew against a map cleared whole.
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

// The submarine shaded once a pixel from what its pass kept, against shaded as it is drawn: the
// scene's colour and distance are the same, bit for bit, while the balls deform it, with the
// crossing creature passing, and near the end.
TEST_F(FrameShortcuts, SubmarineShadedLaterIsTheSubmarineShadedAsDrawn) {
    ASSERT_NE(stored_target, nullptr);
    const RenderTarget *scene = scene_target;
    auto read_scene = [scene](std::vector<uint8_t> *colour, std::vector<float> *distance) {
        colour->assign(static_cast<size_t>(scene->width) * scene->height * 4, 0);
        distance->assign(static_cast<size_t>(scene->width) * scene->height, 0.0f);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, scene->colorTex);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour->data());
        glBindTexture(GL_TEXTURE_2D, scene->colorTex2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_FLOAT, distance->data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    for (double row : {700.0, 1530.0, 2660.0, 3300.0}) {
        show_test_frame(row);
        std::vector<uint8_t> laterColour, asDrawnColour;
        std::vector<float> laterDistance, asDrawnDistance;
        read_scene(&laterColour, &laterDistance);
        RenderTarget *kept = stored_target;
        stored_target = nullptr;
        show_test_frame(row);
        stored_target = kept;
        read_scene(&asDrawnColour, &asDrawnDistance);
        // The sky lies 8000 away; the submarine much nearer.
        size_t nearby = std::count_if(laterDistance.begin(), laterDistance.end(), [](float d) { return d < 4000.0f; });
        EXPECT_GT(nearby, laterDistance.size() / 50) << "row " << row << ": the submarine is hardly in view";
        EXPECT_TRUE(laterColour == asDrawnColour) << "row " << row;
        EXPECT_TRUE(laterDistance == asDrawnDistance) << "row " << row;
    }
}

// The last pass without blocks and torn lines, for a frame where both stand still, against the
// whole program with both at 0: the same picture, at moments of strong waves and colour split.
TEST_F(FrameShortcuts, SteadyDistortionIsTheWholeOneWithoutBlocksOrLines) {
    ASSERT_NE(dstrukt_steady_program, 0u);
    tackPushTarget(comp_target_b);
    draw_pattern(0.9f);
    tackPopTarget();
    const struct {
        float sinpow, colorsep, time;
    } cases[] = {{0.06f, 0.12f, 3.0f}, {0.6f, 0.9f, 31.37f}, {0.0f, 0.0f, 0.0f}, {0.4f, 0.15f, 47.9f}};
    for (const auto &c : cases) {
        tackPushTarget(comp_target_a);
        draw_dstrukt(comp_target_b, 0.0f, c.sinpow, 0.0f, c.colorsep, c.time);
        std::vector<uint8_t> steady = read_target(comp_target_a);
        ShaderProgram kept = dstrukt_steady_program;
        dstrukt_steady_program = 0;
        draw_dstrukt(comp_target_b, -0.0f, c.sinpow, 0.0f, c.colorsep, c.time);
        dstrukt_steady_program = kept;
        std::vector<uint8_t> whole = read_target(comp_target_a);
        tackPopTarget();
        EXPECT_TRUE(steady == whole) << c.sinpow << " " << c.colorsep << " " << c.time;
    }
}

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

// The sky drawn in runs, the rings the slit's band cannot reach without the slit read, against
// one draw of the whole program: the same pixels, with the band above, across and below the
// view, reaching the poles, and with no slit at all, seen wide from off the centre.
TEST_F(FrameShortcuts, SkyInRunsIsTheSkyDrawnWhole) {
    RenderTarget *target = scene_target;
    auto draw = [&](float pitch, float slitpos, float slitbr, bool inRuns) {
        tackPushTarget(target);
        tackResetState(true);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(120.0, double(target->width) / target->height, 0.1, 10000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(pitch, 1, 0, 0);
        glRotatef(20, 0, 1, 0);
        glTranslatef(40, -30, 100);
        draw_sky(slitpos, slitbr, inRuns);
        std::vector<uint8_t> pixels = read_target(target);
        tackPopTarget();
        return pixels;
    };
    int cases = 0, slitSeen = 0;
    for (float pitch : {-60.0f, 0.0f, 60.0f})
        for (int k = -10; k <= 10; k++) {
            float slitpos = 0.13f * k, slitbr = k == 0 ? 0.0f : 0.5f;
            std::vector<uint8_t> whole = draw(pitch, slitpos, slitbr, false);
            EXPECT_TRUE(draw(pitch, slitpos, slitbr, true) == whole) << "pitch " << pitch << ", slit at " << slitpos;
            if (draw(pitch, slitpos, 0.0f, false) != whole) slitSeen++;
            cases++;
        }
    EXPECT_GE(slitSeen, cases / 2); // the band is in view, not only the water and the specks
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

TEST(ShadowFootprint, BoxThroughTheClipMatrix) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Eye space looking down -z, near 1, far 100, 90 degrees: x and y divided by the distance.
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99, -1, 0, 0, -200.0f / 99, 0};
    const struct {
        const float *clip;
        Vec3 lo, hi;
        ShadowFootprint expected;
    } cases[] = {
        // -0.5..0.5 of 100 pixels is 25..75: a pixel to spare on either side.
        {identity, {-0.5f, -0.5f, 0}, {0.5f, 0.25f, 0}, {24, 24, 77, 64}},
        {identity, {-3, 0.91f, 0}, {-0.999f, 5, 0}, {0, 94, 2, 100}}, // clamped to the map
        {identity, {-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0}, {0, 0, 100, 100}}, // behind the near plane
        {identity, {-0.5f, -0.5f, 0}, {NAN, 0.5f, 0}, {0, 0, 100, 100}},
        {perspective, {-5, -5, -20}, {5, 5, -10}, {24, 24, 77, 77}}, // the near face is widest
        {perspective, {-5, -5, -20}, {5, 5, 0.5f}, {0, 0, 100, 100}}, // reaches the eye
    };
    for (const auto &c : cases) {
        ShadowFootprint f = shadow_box_footprint(c.clip, c.lo, c.hi, 100, 100);
        EXPECT_EQ(f.x0, c.expected.x0) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
        EXPECT_EQ(f.y0, c.expected.y0) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
        EXPECT_EQ(f.x1, c.expected.x1) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
        EXPECT_EQ(f.y1, c.expected.y1) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
    }
}

// A caster that fills its box, so that it reaches the box's outline everywhere: the next pass,
// which draws nothing, clears everything it drew, however the box lies towards the light and
// also where the outline leaves the map.
TEST_F(FrameShortcuts, ShadowOutlinesClearAllOfABoxFillingCaster) {
    static ShadowMap *map = tackCreateShadowMap(256, 256);
    auto read_map = []() {
        std::vector<uint32_t> depth(256 * 256);
        glBindTexture(GL_TEXTURE_2D, map->target->depthTex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth;
    };
    const struct {
        Vec3 lo, hi;
        float angle; // about the y axis, then half of it about x
    } cases[] = {
        {{-100, -40, -60}, {100, 40, 60}, 0.0f},
        {{-300, -20, -20}, {300, 20, 20}, 37.0f},
        {{-50, -50, -50}, {50, 50, 50}, 71.0f},
        {{200, -30, -30}, {700, 30, 30}, 20.0f}, // partly outside the map
    };
    for (const auto &c : cases) {
        begin_shadow_pass(map, {0, 0, 1500}, {0, 0, 0}, 40, 500, 4000);
        glRotatef(c.angle, 0, 1, 0);
        glRotatef(c.angle * 0.5f, 1, 0, 0);
        note_drawn_box(c.lo, c.hi);
        glDisable(GL_CULL_FACE);
        glBegin(GL_QUADS);
        for (int axis = 0; axis < 3; axis++) {
            for (int side = 0; side < 2; side++) {
                for (int k = 0; k < 4; k++) {
                    int u = k == 1 || k == 2, v = k >= 2;
                    float p[3];
                    const float lo[3] = {c.lo.x, c.lo.y, c.lo.z}, hi[3] = {c.hi.x, c.hi.y, c.hi.z};
                    p[axis] = side ? hi[axis] : lo[axis];
                    p[(axis + 1) % 3] = u ? hi[(axis + 1) % 3] : lo[(axis + 1) % 3];
                    p[(axis + 2) % 3] = v ? hi[(axis + 2) % 3] : lo[(axis + 2) % 3];
                    glVertex3fv(p);
                }
            }
        }
        glEnd();
        end_shadow_pass();
        std::vector<uint32_t> drawn = read_map();
        size_t covered = std::count_if(drawn.begin(), drawn.end(), [](uint32_t d) { return d != 0xFFFFFFFFu; });
        EXPECT_GT(covered, 400u) << c.angle;
        begin_shadow_pass(map, {0, 0, 1500}, {0, 0, 0}, 40, 500, 4000);
        end_shadow_pass();
        std::vector<uint32_t> cleared = read_map();
        size_t left = std::count_if(cleared.begin(), cleared.end(), [](uint32_t d) { return d != 0xFFFFFFFFu; });
        EXPECT_EQ(left, 0u) << c.angle;
    }
}

// Two frames far apart in the show, the second clearing only what the first drew, leave the
// map as the second alone leaves it after a clear of the whole map; the cleared part is a
// fraction of the map, and outside what the second drew the map reads as cleared.
TEST_F(FrameShortcuts, ShadowMapClearedWhereTheLastPassDrewIsAsClearedWhole) {
    const RenderTarget *map = shadow_map->target;
    auto read_map = [map]() {
        std::vector<uint32_t> depth(static_cast<size_t>(map->width) * map->height);
        glBindTexture(GL_TEXTURE_2D, map->depthTex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth;
    };
    show_test_frame(700);
    ShadowFootprint first = shadow_footprint();
    show_test_frame(2660);
    ShadowFootprint second = shadow_footprint();
    std::vector<uint32_t> partly = read_map();

    // A pass into another map: the next one into the show's map clears all of it.
    static ShadowMap *other = tackCreateShadowMap(16, 16);
    begin_shadow_pass(other, {0, 0, 1000}, {0, 0, 0}, 30, 500, 4000);
    end_shadow_pass();
    show_test_frame(2660);
    std::vector<uint32_t> whole = read_map();

    for (ShadowFootprint f : {first, second}) {
        ASSERT_LT(f.x0, f.x1);
        ASSERT_LT(f.y0, f.y1);
        EXPECT_LT(int64_t(f.x1 - f.x0) * (f.y1 - f.y0), int64_t(map->width) * map->height / 2);
    }
    EXPECT_NE(first.x0 * 7919 + first.y0, second.x0 * 7919 + second.y0) << "the two frames' casters lie alike";
    size_t differing = 0, drawnOutside = 0;
    for (int y = 0; y < map->height; y++) {
        for (int x = 0; x < map->width; x++) {
            size_t i = static_cast<size_t>(y) * map->width + x;
            differing += partly[i] != whole[i];
            bool inside = x >= second.x0 && x < second.x1 && y >= second.y0 && y < second.y1;
            drawnOutside += !inside && whole[i] != 0xFFFFFFFFu;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(drawnOutside, 0u);
}
