// The viewport rule, render modes, 2D passes and the orbit camera, read back from GL state.
#include <gtest/gtest.h>

#include "base/window.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "support/gl_context.h"

namespace {

// glGetIntegerv fills this through the address of x, so the four members must stay adjacent GLints
// in the order GL reports a viewport: x, y, width, height.
struct Viewport {
    GLint x, y, w, h;
    bool operator==(const Viewport &) const = default;
};

Viewport currentViewport() {
    Viewport v;
    glGetIntegerv(GL_VIEWPORT, &v.x);
    return v;
}

// The 0 stays when GL rejects the name, because a failed query writes nothing. Only for names with
// a single value: a longer one would write past the integer.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

// gtest finds this by argument-dependent lookup when a comparison fails, so it has to live in the
// same namespace as Viewport.
std::ostream &operator<<(std::ostream &out, const Viewport &v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.w << ", " << v.h << ")";
}

} // namespace

// The rule keeps the full width, scales the height and centres the result. At 0.75, 768 becomes
// 576 and the 192 rows left over split into 96 below and 96 above; at 0.9, 691.2 is cut to 691 and
// the offset to 38.
TEST(RenderState, ViewportRuleLetterboxesTheWindow) {
    ASSERT_TRUE(tackTestGLContext());
    // These globals outlive the test, so they are put back at the end. The loop uses EXPECT, not
    // ASSERT, so that a mismatch still reaches the restore.
    int savedWidth = renderWidth, savedHeight = renderHeight;
    float savedScale = letterboxScale;
    renderWidth = 1024;
    renderHeight = 768;
    struct Case {
        float scale;
        Viewport expected;
    } cases[] = {{0.75f, {0, 96, 1024, 576}}, {1.0f, {0, 0, 1024, 768}}, {0.9f, {0, 38, 1024, 691}}};
    for (const Case &c : cases) {
        letterboxScale = c.scale;
        tackSetViewport();
        EXPECT_EQ(currentViewport(), c.expected) << c.scale;
    }
    renderWidth = savedWidth;
    renderHeight = savedHeight;
    letterboxScale = savedScale;
}

TEST(RenderState, ModesAndTheirWinners) {
    ASSERT_TRUE(tackTestGLContext());
    tackResetState(false);
    // With both flags set the additive factors win: multiply would show GL_SRC_COLOR as the
    // destination factor. Blended modes also relax the depth test to GL_LEQUAL, where mode 0 below
    // uses GL_LESS.
    tackSetMode(TACK_ADD | TACK_MUL);
    EXPECT_TRUE(enabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);

    // A mode replaces the one before it instead of adding to it, so the blending set above must be
    // gone here.
    tackSetMode(0);
    EXPECT_TRUE(enabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_FALSE(enabled(GL_ALPHA_TEST));

    tackSetMode(TACK_ALPHA | TACK_CULLFRONT | TACK_NODEPTHWRITE);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(enabled(GL_ALPHA_TEST));
    EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_FALSE);

    // GL_ONE with GL_ONE_MINUS_SRC_COLOR is the screen blend, s + d * (1 - s): 0.5 over 0.5 gives
    // 0.75.
    tackSetMode(TACK_SCREEN | TACK_EXCLUSION);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_COLOR);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);

    tackSetMode(TACK_STENCILDECR);
    tackSetMode(0);
    EXPECT_TRUE(enabled(GL_STENCIL_TEST)); // only the full reset turns it off
    tackResetState(false);
    EXPECT_FALSE(enabled(GL_STENCIL_TEST));
}

TEST(RenderState, FullResetTurnsOffEveryEnableItNames) {
    ASSERT_TRUE(tackTestGLContext());
    // Both logic ops: the colour-index one (GL_LOGIC_OP) and the RGBA one.
    const GLenum caps[] = {GL_COLOR_MATERIAL, GL_DITHER,       GL_LINE_SMOOTH,  GL_POLYGON_SMOOTH,
                           GL_POINT_SMOOTH,   GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_LINE_STIPPLE,
                           GL_INDEX_LOGIC_OP, GL_COLOR_LOGIC_OP, GL_LIGHTING,   GL_FOG,
                           GL_BLEND,          GL_AUTO_NORMAL,  GL_CLIP_PLANE0,  GL_CLIP_PLANE5};
    for (GLenum cap : caps) glEnable(cap);
    // glGetError hands back one recorded error per call. Draining them here means the check at the
    // end sees only what happened afterwards.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Without this, a capability that never came on would pass the check after the reset for the
    // wrong reason.
    for (GLenum cap : caps) ASSERT_TRUE(enabled(cap)) << std::hex << cap;
    tackResetState(false);
    for (GLenum cap : caps) EXPECT_FALSE(enabled(cap)) << std::hex << cap;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderState, Begin2DIgnoresCullAndDepthButColorQuadRestoresThem) {
    ASSERT_TRUE(tackTestGLContext());
    tackResetState(false);
    // TACK_MUL asks for neither culling nor depth to be off, yet both are: a 2D pass takes the
    // blending from the mode and drops the rest.
    tackBegin2D(TACK_MUL);
    EXPECT_FALSE(enabled(GL_CULL_FACE));
    EXPECT_FALSE(enabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_BLEND_DST), GL_SRC_COLOR);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);

    // Inside the colour quad the mode is applied again: culling and depth come back. A quad
    // behind a nearer depth value is therefore hidden.
    RenderTarget *target = tackCreateTarget(8, 8, 0x20);
    tackPushTarget(target);
    glClearColor(0, 0, 0, 1);
    glClearDepth(0.0); // everything is behind the cleared depth
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tackColorQuad(1, 1, 1, 1, 0);
    // No depth is less than the cleared 0.0, so the white quad fails GL_LESS and the black clear
    // colour remains. The next quad skips the test and turns the same pixel to 255.
    EXPECT_EQ(tackTestReadPixels(4, 4, 1, 1)[0], 0);
    tackColorQuad(1, 1, 1, 1, TACK_NODEPTH);
    EXPECT_EQ(tackTestReadPixels(4, 4, 1, 1)[0], 255);
    tackPopTarget();
    // The clear depth belongs to the context the tests share; left at 0.0 it would hide
    // depth-tested drawing after any later depth clear.
    glClearDepth(1.0);
}

// The expected positions fit an angle counted in units of pi: 0 puts the camera on +z, and 0.5 is
// a quarter turn onto +x. The tolerance absorbs the cosine of a rounded pi / 2, which is not quite
// zero.
TEST(RenderState, OrbitCamera) {
    Camera side = tackOrbitCamera(0.5f, 10);
    EXPECT_NEAR(side.pos.x, 10, 1e-5);
    EXPECT_NEAR(side.pos.y, 0, 1e-5);
    EXPECT_NEAR(side.pos.z, 0, 1e-5);
    Camera front = tackOrbitCamera(0, 10);
    EXPECT_NEAR(front.pos.x, 0, 1e-5);
    EXPECT_NEAR(front.pos.z, 10, 1e-5);
    EXPECT_EQ(front.fov, 90);
    EXPECT_EQ(front.znear, 0.1f);
    EXPECT_EQ(front.zfar, 1000);
    EXPECT_EQ(front.up.y, 1);
}

TEST(RenderState, PerspectiveIsSixteenByNineForEveryAspect) {
    ASSERT_TRUE(tackTestGLContext());
    float savedAspect = displayAspect, savedScale = letterboxScale;
    for (float aspect : {4.0f / 3.0f, 1.6f, 16.0f / 9.0f}) {
        displayAspect = aspect;
        // 4:3 gives 0.75, 1.6 gives 0.9 and 16:9 gives 1, the same scales as in the viewport test.
        letterboxScale = static_cast<float>(aspect / 1.7777777777777777);
        tackPerspective(90, 0, 0, 1, 100, 0);
        GLfloat m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        // In a column-major projection m[0] is the horizontal scale and m[5] the vertical one, so
        // their quotient is the aspect ratio of the view. It must not follow displayAspect, since
        // the letterboxed viewport already makes up the difference.
        EXPECT_NEAR(m[5] / m[0], 16.0 / 9.0, 1e-4) << aspect;
    }
    displayAspect = savedAspect;
    letterboxScale = savedScale;
}
