// The show's parts one at a time: the shader programs' interfaces, the balls, the glow
// radius, the lens flare's fade, the tunnel, the crossing model, the grain's generator and
// the projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "engine/gl/core.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "shell/window.h"
#include "show/show.h"
#include "show_fixture.h"
#include "timing/show_tracks.h"

namespace {

class ShowParts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!show_test_setup()) GTEST_SKIP() << "no GL context";
    }
};

// Tracks unbound for the length of a test: every track reads 0.
struct UnboundTracks {
    SyncTrack *saved[SHOW_TRACK_COUNT];
    UnboundTracks() {
        std::memcpy(saved, showTracks, sizeof saved);
        std::memset(showTracks, 0, sizeof showTracks);
    }
    ~UnboundTracks() { std::memcpy(showTracks, saved, sizeof saved); }
};

std::set<std::string> active_uniforms(ShaderProgram program) {
    std::set<std::string> names;
    GLint count = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; i++) {
        char name[128];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniformARB(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        if (std::strncmp(name, "gl_", 3) != 0) names.insert(name);
    }
    return names;
}

std::string compile_log(GLenum type, const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return std::string("cannot open ") + path;
    std::string text = "\n";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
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
        ShaderProgram *program;
        const char *vs, *fs;
        std::set<std::string> uniforms;
    };
    const Case cases[] = {
        {&blur_program, "data/blur.vs", "data/blur.fs", {"t_color", "direction", "radius", "minus"}},
        {&ssao_program, "data/ssao.vs", "data/ssao.fs", {"depthtex", "noise", "t", "ballsize", "darken", "pixel"}},
        {&ssaocombine_program, "data/ssaocombine.vs", "data/ssaocombine2.fs", {"colortex", "ssaotex", "depthtex", "pixel"}},
        {&shadowmrt_program, "data/shadow_mrt.vs", "data/shadow_mrt.fs",
         {"lightpos", "shadowmap", "smap_pixel", "shadowbr", "noise3d", "glow"}},
        {&background_program, "data/background_mrt.vs", "data/background_mrt.fs", {"texture", "slit1", "slitpos", "slitbr"}},
        {&partikle_program, "data/partikle.vs", "data/partikle.fs",
         {"spritetex", "depthtex", "pixel", "depth", "samplepos", "brite"}},
        {&plasma_program, "data/plasma.vs", "data/plasma.fs", {"noise3d", "time", "brite"}},
        {&alphafade_program, "data/alphafade.vs", "data/alphafade.fs", {"t_color", "limit", "ramp"}},
        {&dstrukt_program, "data/dstrukt.vs", "data/dstrukt.fs",
         {"t_color", "t_noise", "blockpow", "sinpow", "linepow", "colorsep", "time"}},
    };
    for (const Case &c : cases) {
        ASSERT_NE(*c.program, 0u) << c.fs;
        EXPECT_EQ(active_uniforms(*c.program), c.uniforms) << c.fs;
        EXPECT_EQ(compile_log(GL_VERTEX_SHADER_ARB, c.vs), "") << c.vs;
        EXPECT_EQ(compile_log(GL_FRAGMENT_SHADER_ARB, c.fs), "") << c.fs;
    }
}

TEST_F(ShowParts, ShadersAreReloadedWithoutCreatingContentAgain) {
    RenderTarget *scene = scene_target;
    ShaderProgram blur = blur_program;
    setup_content();
    EXPECT_EQ(scene_target, scene);
    EXPECT_NE(blur_program, 0u);
    EXPECT_NE(blur_program, blur);
}

TEST_F(ShowParts, BallsTrailAndWobbleWithTheLibrarySine) {
    UnboundTracks unbound;
    Vec3 balls[BALL_COUNT];
    place_balls(0.0f, 0.0, 0.0f, 1.0f, balls);
    EXPECT_FLOAT_EQ(balls[0].x, 0.0f);
    EXPECT_NEAR(balls[1].x, 0.9545, 1e-4);
    EXPECT_NEAR(balls[1].y, 0.7575, 1e-4);
    EXPECT_NEAR(balls[2].x, 0.5694, 1e-4);
    EXPECT_NEAR(balls[2].y, -0.9890, 1e-4);
    place_balls(12.5f, 800.0, 0.0f, 0.0f, balls);
    for (int i = 1; i < BALL_COUNT; i++) {
        EXPECT_EQ(balls[i].x, balls[0].x);
        EXPECT_EQ(balls[i].z, balls[0].z);
    }
    const int32_t clamps[][2] = {{-1, 0}, {-3, 0}, {0, 0}, {5, 5}, {7, 7}, {9, 7}, {12, 7}};
    for (const auto &c : clamps) EXPECT_EQ(clamp_ball(c[0]), c[1]) << c[0];
}

TEST_F(ShowParts, BallsReadTheirPathAtTheirOwnRows) {
    Vec3 balls[BALL_COUNT];
    double row = 1000.0;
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
    const float clip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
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
    int32_t width = renderWidth;
    renderWidth = 1024;
    const struct {
        float rad;
        int32_t radius;
    } cases[] = {{64, 16}, {100, 10}, {1024, 1}, {2048, 0}, {0, 0}, {1e-9f, 0}, {0.5f, 0}, {-5, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto &c : cases) EXPECT_EQ(glow_radius(c.rad), c.radius) << c.rad;
    renderWidth = width;
    EXPECT_EQ(glow_second_radius(16, 384, 768), 8);
    EXPECT_EQ(glow_second_radius(15, 384, 768), 7);
    EXPECT_EQ(glow_second_radius(16, 383, 767), 7);
    EXPECT_EQ(glow_second_radius(0, 383, 767), 0);
}

TEST_F(ShowParts, LensFlareFadesAtTheEdgesThenClamps) {
    const float cases[][4] = {{0.5f, 0, 0, 0.5f},      {0.5f, 1.3f, 0, 0.2f}, {0.5f, 2, 0, 0},
                              {0.5f, -1.25f, 0, 0.25f}, {0.5f, 0, -1.25f, 0.25f}, {1.5f, 0, 0, 1},
                              {1, 1.2f, 1.2f, 0.6f},    {0.5f, 3, -3, 0}};
    for (const auto &c : cases) EXPECT_NEAR(flare_edge_fade(c[0], c[1], c[2]), c[3], 1e-6) << c[1] << " " << c[2];
}

TEST_F(ShowParts, TunnelStreamsAlongZAndShrinksAtItsEnds) {
    Vec3 light = {10, 20, 30};
    build_tunnel(light, 0.0f);
    EXPECT_EQ(tunnel_centres[0].x, 10.0f);
    EXPECT_EQ(tunnel_sizes[0], 1536.0f);
    for (int i = 1; i < TUNNEL_PARTICLES; i++) {
        float z = tunnel_centres[i].z;
        ASSERT_GT(z, -1024.0f);
        ASSERT_LE(z, 1024.0f);
        EXPECT_FLOAT_EQ(z, 1024.0f - std::fmod(tunnel_table[(i + 371) % 1024] * 4096.0f, 2048.0f));
        float reach = std::fabs(z) / 1024.0f;
        EXPECT_FLOAT_EQ(tunnel_sizes[i], 2.0f - 2.0f * reach * reach * reach * reach);
        float ring = std::hypot(tunnel_centres[i].x, tunnel_centres[i].y) / 1024.0f;
        EXPECT_NEAR(ring, tunnel_table[(i + 127) % 1024] + 0.15f, 2e-3);
    }
    float before = tunnel_centres[5].z;
    build_tunnel(light, 0.5f);
    float moved = before - tunnel_centres[5].z;
    EXPECT_TRUE(std::fabs(moved - 128.0f) < 0.01f || std::fabs(moved - 128.0f + 2048.0f) < 0.01f) << moved;
}

TEST_F(ShowParts, CrossingModelIsDrawnInsideItsWindowsOnly) {
    const struct {
        float p;
        bool drawn;
        float x;
    } cases[] = {{40.0f, true, 768}, {41.5f, true, 0}, {43.49f, true, -1018.88f}, {43.5f, false, 0},
                 {43.75f, false, 0}, {44.0f, true, 768}, {47.49f, true, -1018.88f}, {47.5f, false, 0}};
    for (const auto &c : cases) {
        float x = 0;
        bool drawn = lonkero_crossing_x(c.p, 0, &x) || lonkero_crossing_x(c.p, 1, &x);
        EXPECT_EQ(drawn, c.drawn) << c.p;
        if (c.drawn) {
            EXPECT_NEAR(x, c.x, 0.01f) << c.p;
        }
    }
    // Drawn for real: white on black from a camera on the crossing's line.
    static RenderTarget *target = tackCreateTarget(128, 72, 0);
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
    for (int i = 0; i < 4; i++) expected = expected * 69069u + 1u;
    grain_seed = 143613;
    tackRandState = 99;
    draw_grain();
    draw_grain();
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
    EXPECT_FLOAT_EQ(s.z, 1.0f);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(90.0, 1.0, 1.0, 100.0);
    s = project_to_screen({5.0f, 2.5f, -10.0f});
    EXPECT_NEAR(s.x, 0.5f, 1e-6);
    EXPECT_NEAR(s.y, 0.25f, 1e-6);
    EXPECT_NEAR(s.z, 10.0f, 1e-5);
    // Behind the eye: mirrored, with a negative w.
    s = project_to_screen({5.0f, 0.0f, 10.0f});
    EXPECT_NEAR(s.x, -0.5f, 1e-6);
    EXPECT_LT(s.z, 0.0f);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

TEST_F(ShowParts, CameraFollowsTheTracksAtTheRowItReads) {
    for (double row : {300.0, 2656.0}) {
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
