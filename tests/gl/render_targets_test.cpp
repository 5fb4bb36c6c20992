// Render targets: the stack, viewports, draw buffers, and drawing a target over the screen.
#include <gtest/gtest.h>

#include <array>

#include "base/window.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "engine/gl/shaders.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

// A name GL rejects reads as 0, which is also the value of GL_NONE and of the window's framebuffer
// binding, so a 0 from here can mean either.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

std::array<GLint, 4> viewport() {
    std::array<GLint, 4> v;
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

} // namespace

TEST(RenderTargets, PushPopRestoresWindowAndOuterViewports) {
    ASSERT_TRUE(tackTestGLContext());
    // The window viewport expected at the end, 18 + 108 + 18 rows, belongs to a window 144 high,
    // the same size as the big target. At scale 1 the two viewports would be equal and the last
    // check could not tell them apart.
    letterboxScale = 0.75f;
    RenderTarget *big = tackCreateTarget(256, 144, 0x20);
    RenderTarget *small = tackCreateTarget(64, 64, 0x20);
    // The second pop can only lead back to the window if nothing was on the stack beforehand.
    ASSERT_EQ(tackTargetDepth(), 0);
    tackPushTarget(big);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(big->fbo));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 256, 144}));
    tackPushTarget(small);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 64, 64}));
    tackPopTarget();
    // Going back to an outer target restores its full size; the letterbox applies to the window
    // alone.
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 256, 144}));
    tackPopTarget();
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 18, 256, 108}));
    letterboxScale = 1.0f;
}

TEST(RenderTargets, OverflowUnderflowAndNullStayInBounds) {
    ASSERT_TRUE(tackTestGLContext());
    RenderTarget *t = tackCreateTarget(4, 4, 0x20);
    // Collects the fatal reports in order, so the test can go on past them and compare their
    // texts.
    ReportCapture capture;
    for (int i = 0; i < 255; i++) tackPushTarget(t);
    EXPECT_TRUE(capture.fatals().empty());
    EXPECT_EQ(tackTargetDepth(), 255);
    // The stack holds 255 entries. This push is reported and takes no slot, which is why 255 pops,
    // not 256, empty it again.
    tackPushTarget(t);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"fbo stack overflow"});
    EXPECT_EQ(tackTargetDepth(), 255);
    for (int i = 0; i < 255; i++) tackPopTarget();
    EXPECT_EQ(tackTargetDepth(), 0);
    capture.clear();
    // Neither a pop from the empty stack nor a null push may move the depth, or later pushes would
    // start from the wrong slot.
    tackPopTarget();
    tackPushTarget(nullptr);
    EXPECT_EQ(capture.fatals(), (std::vector<std::string>{"fbo stack underflow", "ouch fuck shit fbo"}));
    EXPECT_EQ(tackTargetDepth(), 0);
}

TEST(RenderTargets, DrawBuffersPerKind) {
    ASSERT_TRUE(tackTestGLContext());
    RenderTarget *colour = tackCreateTarget(16, 16, 0x20);
    RenderTarget *two = tackCreateTargetMRT(16, 16, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE32F_ARB,
                                            GL_LUMINANCE, GL_FLOAT);
    RenderTarget *alpha = tackCreateTargetFormat(16, 16, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE);
    RenderTarget *four = tackCreateTargetOutputs(16, 16, 4, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT);
    ShadowMap *shadow = tackCreateShadowMap(64, 64);
    ASSERT_NE(two->colorTex2, 0u);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(shadow->target->depthTex, 0u);
    // A shadow map has a depth texture and no colour, hence the row of four GL_NONE in the table
    // below.
    EXPECT_EQ(shadow->target->colorTex, 0u);
    // More outputs than a target can have, or none: no target.
    EXPECT_EQ(tackCreateTargetOutputs(16, 16, TARGET_MAX_OUTPUTS + 1, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT), nullptr);
    EXPECT_EQ(tackCreateTargetOutputs(16, 16, 0, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT), nullptr);
    struct Case {
        RenderTarget *target;
        GLint buffers[4];
    } cases[] = {{colour, {GL_COLOR_ATTACHMENT0_EXT, GL_NONE, GL_NONE, GL_NONE}},
                 {two, {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_NONE, GL_NONE}},
                 {alpha, {GL_COLOR_ATTACHMENT0_EXT, GL_NONE, GL_NONE, GL_NONE}},
                 {four,
                  {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_COLOR_ATTACHMENT2_EXT, GL_COLOR_ATTACHMENT3_EXT}},
                 {shadow->target, {GL_NONE, GL_NONE, GL_NONE, GL_NONE}}};
    for (const Case &c : cases) {
        // What a target with more outputs left behind must not reach the next.
        tackPushTarget(four);
        tackPopTarget();
        tackPushTarget(c.target);
        // The draw buffer names are consecutive, so adding i walks through them. The queries
        // answer for the bound framebuffer and have to come before the pop.
        for (int i = 0; i < 4; i++) EXPECT_EQ(integer(GL_DRAW_BUFFER0_ARB + i), c.buffers[i]) << i;
        // Under EXT_framebuffer_object, a draw buffer naming an attachment without an image makes
        // the framebuffer incomplete. The depth-only target is therefore complete only with its
        // draw buffers set to GL_NONE.
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
        tackPopTarget();
    }
}

// Each output of a four-output target keeps what a program writes to its gl_FragData, in full
// float precision.
TEST(RenderTargets, EveryOutputKeepsItsOwnFloatValues) {
    ASSERT_TRUE(tackTestGLContext());
    RenderTarget *four = tackCreateTargetOutputs(8, 4, 4, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT);
    ASSERT_NE(four, nullptr);
    // The values expose a narrower format: -2.5e7 and 1e-30 lie outside the range of a half float,
    // and 1/3 would lose digits. The last component, i + 0.125, differs per output, so swapped or
    // duplicated outputs show up as well.
    ShaderProgram program = tackLinkProgram("outputs", "void main() { gl_Position = ftransform(); }",
                                            "void main() {\n"
                                            "    for (int i = 0; i < 4; i++)\n"
                                            "        gl_FragData[i] = vec4(1.0 / 3.0, -2.5e7, 1e-30, float(i) + 0.125);\n"
                                            "}\n",
                                            "");
    ASSERT_NE(program, 0u);
    tackPushTarget(four);
    tackResetState(true);
    glUseProgramObjectARB(program);
    tackBegin2D(TACK_NODEPTH);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    tackPopTarget();
    for (int i = 0; i < 4; i++) {
        // 8 by 4 texels with four floats each, the whole of level 0, because glGetTexImage cannot
        // fetch a part of it.
        std::vector<float> texels(8 * 4 * 4);
        glBindTexture(GL_TEXTURE_2D, tackTargetOutput(four, i));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        // Texel 13 is column 5 of row 1 (8 + 5), an inner one. The comparisons are exact because a
        // 32-bit float target must return the very bits the shader wrote.
        EXPECT_EQ(texels[4 * 13 + 0], 1.0f / 3.0f) << i;
        EXPECT_EQ(texels[4 * 13 + 1], -2.5e7f) << i;
        EXPECT_EQ(texels[4 * 13 + 2], 1e-30f) << i;
        EXPECT_EQ(texels[4 * 13 + 3], static_cast<float>(i) + 0.125f) << i;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Outputs run from 0 to 3; an index on either side gives 0, which GL never uses for a created
    // texture.
    EXPECT_EQ(tackTargetOutput(four, 4), 0u);
    EXPECT_EQ(tackTargetOutput(four, -1), 0u);
}

TEST(RenderTargets, DrawTargetAddsWithBrightness) {
    ASSERT_TRUE(tackTestGLContext());
    RenderTarget *source = tackCreateTarget(8, 8, 0x20);
    RenderTarget *dest = tackCreateTarget(8, 8, 0x20);
    tackPushTarget(source);
    glClearColor(0.8f, 0.4f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    tackPopTarget();

    // 0.2 is 51 (0x33) in eight bits, and the source at half brightness adds 102, 51 and 128.
    // Adding keeps all of the 51, while alpha blending keeps half of it. The source share is the
    // same in both rows, so the brightness must weigh it once, not in colour and alpha both.
    struct Case {
        uint32_t flags;
        int r, g, b;
    } cases[] = {{TACK_ADD, 0x33 + 102, 0x33 + 51, 0x33 + 128}, {TACK_ALPHA, 0x33 / 2 + 102, 0x33 / 2 + 51, 0x33 / 2 + 128}};
    for (const Case &c : cases) {
        // The clear is repeated for each case, otherwise the second would blend over the result of
        // the first.
        tackPushTarget(dest);
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        tackDrawTarget(source, 0.5f, c.flags);
        std::vector<uint8_t> pixel = tackTestReadPixels(3, 3, 1, 1);
        EXPECT_NEAR(pixel[0], c.r, 2) << c.flags;
        EXPECT_NEAR(pixel[1], c.g, 2) << c.flags;
        EXPECT_NEAR(pixel[2], c.b, 2) << c.flags;
        tackPopTarget();
    }
    // Back to GL's initial clear colour, as the context is shared with other tests.
    glClearColor(0, 0, 0, 0);
}

// A target given another's depth buffer is tested against what was drawn into the other: a
// quad at the far plane with GL_GREATER lands only where the first target's pass left depth.
TEST(RenderTargets, SharedDepthBufferCullsWhereTheOtherTargetDrewNothing) {
    ASSERT_TRUE(tackTestGLContext());
    RenderTarget *scene = tackCreateTarget(16, 8, 0x20);
    // Same size as the scene, since EXT_framebuffer_object wants all attachments of a framebuffer
    // to have equal dimensions.
    RenderTarget *pass = tackCreateTarget(16, 8, 0x20);
    // Kept because sharing overwrites the field; the old name is needed to check that the replaced
    // renderbuffer was deleted and not leaked.
    GLuint own = pass->depthBuffer;
    tackShareDepthBuffer(pass, scene);
    EXPECT_EQ(pass->depthBuffer, scene->depthBuffer);
    EXPECT_FALSE(glIsRenderbufferEXT(own));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);

    tackPushTarget(scene);
    tackResetState(true);
    tackBegin2D(0);
    // GL writes depth only while the depth test is enabled, and the 2D pass has just turned it
    // off. GL_ALWAYS then stores the quad's depth whatever was there before.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    glBegin(GL_QUADS); // the left half, at depth 0.5
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    tackPopTarget();

    tackPushTarget(pass);
    tackResetState(false);
    glClearColor(0, 0, 0, 0);
    // Colour only: a depth clear here would wipe the depth the scene just left in the shared
    // buffer.
    glClear(GL_COLOR_BUFFER_BIT);
    tackBegin2D(TACK_NODEPTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    // Begin2D leaves the modelview matrix current, so this moves the quad from depth 0.5 to 1.0.
    // On the left 1.0 > 0.5 passes; on the right 1.0 > 1.0 fails against the far depth.
    glTranslatef(0, 0, 1);
    glColor4f(1, 1, 1, 1);
    tackFullscreenQuad();
    std::vector<uint8_t> row = tackTestReadPixels(0, 4, 16, 1);
    tackPopTarget();
    // The scene's quad spans -1 to 0 of a width running from -1 to 1, which is columns 0 to 7 of
    // 16. The row has four bytes per pixel, and the red one is compared.
    for (int x = 0; x < 16; x++) EXPECT_EQ(row[4 * x], x < 8 ? 255 : 0) << "x " << x;
}
