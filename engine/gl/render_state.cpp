// Render state and transforms.
#include "engine/gl/render_state.h"

#include <cmath>

#include "base/window.h"
#include "engine/gl/probes.h"
#include "engine/gl/render_targets.h"

namespace {

// One row ties a mode bit to its glBlendFunc factors. With TACK_ALPHA and a source alpha of 0.25,
// the result is a quarter of the source plus three quarters of what was there.
struct BlendMode {
    uint32_t bit;
    GLenum source, destination;
};

// The first bit set wins, in this order.
const BlendMode BLEND_MODES[] = {
    {TACK_ADD, GL_ONE, GL_ONE},
    {TACK_INVMUL, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {TACK_INVDSTADD, GL_ONE_MINUS_DST_COLOR, GL_ONE},
    {TACK_MUL, GL_ZERO, GL_SRC_COLOR},
    {TACK_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {TACK_ALPHAADD, GL_SRC_ALPHA, GL_ONE},
    {TACK_INVALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
    {TACK_INVDSTALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
    {TACK_DSTALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {TACK_SCREEN, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
    {TACK_EXCLUSION, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
};

// Every attribute group but line, transform, colour buffer, evaluator and scissor.
constexpr GLbitfield PUSHED_ATTRIBUTES = 0x6AFFB;

// Acts on the active unit. R and Q are switched off because an earlier TACK_REFLECTMAP on the same
// unit may have left R on.
void generateST(GLint mode) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
}

void texgenOff() {
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

} // namespace

// The full reset. Depth starts at GL_LEQUAL here, whereas tackSetMode(0) in the short reset
// chooses GL_LESS. The alpha test is on but passes everything until a mode changes its function.
void tackResetState(bool clear) {
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    texgenOff();
    glShadeModel(GL_SMOOTH);
    glEnable(GL_NORMALIZE);
    glDisable(GL_AUTO_NORMAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0);
    // GL_LOGIC_OP is the colour-index mode's logic op (GL_INDEX_LOGIC_OP); RGBA drawing has its
    // own enable, and both go off.
    const GLenum off[] = {GL_COLOR_MATERIAL, GL_DITHER,       GL_LINE_SMOOTH,  GL_POLYGON_SMOOTH,
                          GL_POINT_SMOOTH,   GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_LINE_STIPPLE,
                          GL_INDEX_LOGIC_OP, GL_COLOR_LOGIC_OP};
    for (GLenum cap : off) glDisable(cap);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    for (int i = 0; i < 6; i++) glDisable(GL_CLIP_PLANE0 + i);
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat ambient[] = {0, 0, 0, 1}, diffuse[] = {0.8f, 0.8f, 0.8f, 1}, black[] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    tackDisableTextures();
    // Comes last because glClear obeys the colour and depth masks and the scissor test, all of
    // which are reset above.
    if (clear) tackClear();
}

// The short reset between passes. It leaves materials, hints, clip planes, texture coordinate
// generation and the stencil and scissor tests as they are; tackResetState covers those.
void tackResetPassState(bool clear) {
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    tackSetMode(0);
    tackDisableTextures();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glColor4f(1, 1, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (clear) tackClear();
}

// glClear ignores the viewport, so the whole target is cleared, in the window the letterbox bars
// too.
void tackClear() {
    tackSetViewport();
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void tackSetMode(uint32_t flags) {
    if (flags & TACK_NOCULL) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(flags & TACK_CULLFRONT ? GL_FRONT : GL_BACK);
    }
    if (flags & TACK_NODEPTH) {
        glDisable(GL_DEPTH_TEST);
        // With the mask off, glClear leaves depth alone as well, so the mask has to be back on
        // before a clear.
        glDepthMask(GL_FALSE);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(flags & TACK_NODEPTHWRITE ? GL_FALSE : GL_TRUE);
    }
    // Opaque drawing rejects equal depth. A blend mode below relaxes this to GL_LEQUAL, so that a
    // blended pass over the same geometry still lands on it.
    glDepthFunc(GL_LESS);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    for (const BlendMode &mode : BLEND_MODES) {
        if (!(flags & mode.bit)) continue;
        glEnable(GL_BLEND);
        glBlendFunc(mode.source, mode.destination);
        glDepthFunc(GL_LEQUAL);
        // Fragments with alpha 0 are dropped, which keeps them from writing depth too.
        if (mode.bit == TACK_ALPHA || mode.bit == TACK_ALPHAADD) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0);
        }
        break;
    }
    glShadeModel(GL_SMOOTH);
    // Without the bit the stencil test keeps its former state: tackResetState or a surrounding
    // tackPopState turns it off again.
    if (flags & TACK_STENCILDECR) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFFu);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    }
}

void tackSetViewport() {
    const RenderTarget *top = tackTopTarget();
    if (tackTargetDepth() > 0 && top) {
        glViewport(0, 0, top->width, top->height);
        return;
    }
    // With a renderHeight of 1000 and a letterboxScale of 0.75 the band starts at 125 and is 750
    // high.
    glViewport(0, static_cast<GLint>(renderHeight * (1 - letterboxScale) * 0.5), renderWidth,
               static_cast<GLsizei>(renderHeight * letterboxScale));
}

void tackOrtho2D() {
    tackSetViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near 1 and far -1 make this the identity matrix, so vertices are given directly in
    // normalised device units and z keeps its sign.
    glOrtho(-1, 1, -1, 1, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void tackPerspective(float fov, float shiftX, float shiftY, float znear, float zfar, float tilt) {
    tackSetViewport();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Multiplied in before the perspective, so it applies after it and scales with w: a shiftX of
    // 0.5 moves the picture by half a unit, a quarter of the viewport's width, at every depth.
    glTranslatef(shiftX, shiftY, 0);
    // The band is lower than the display, hence the division: a 4:3 display with a scale of 0.75
    // gives 16:9. Pushed targets get the same aspect, whatever their size.
    gluPerspective(fov, displayAspect / letterboxScale, znear, zfar);
    glRotatef(tilt, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Angle 0 puts the eye on the positive z axis; 0.5 is a quarter circle and puts it at x =
// distance.
Camera tackOrbitCamera(float angle, float distance) {
    Camera camera;
    camera.pos = {static_cast<float>(std::sin(angle * M_PI) * distance), 0.0f,
                  static_cast<float>(std::cos(angle * M_PI) * distance)};
    camera.tgt = {0, 0, 0};
    camera.up = {0, 1, 0};
    camera.shiftX = camera.shiftY = 0;
    camera.znear = 0.1f;
    camera.zfar = 1000;
    camera.fov = 90;
    camera.tilt = 0;
    return camera;
}

void tackApplyCamera(const Camera &camera) {
    tackPerspective(camera.fov, camera.shiftX, camera.shiftY, camera.znear, camera.zfar, camera.tilt);
    // Relies on tackPerspective leaving the modelview matrix selected and reset to identity.
    gluLookAt(camera.pos.x, camera.pos.y, camera.pos.z, camera.tgt.x, camera.tgt.y, camera.tgt.z, camera.up.x,
              camera.up.y, camera.up.z);
}

// The blend and alpha functions, colour mask and clear colour lie in the colour buffer group,
// which is not saved; their enables are. Nested calls need matching pops.
void tackPushState() {
    glPushAttrib(PUSHED_ATTRIBUTES);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void tackPopState() {
    // Attributes first: this brings back the active texture unit, and each unit has its own
    // texture matrix stack, so the pop below must meet the unit that was pushed.
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void tackBegin2D(uint32_t flags) {
    tackSetMode(flags | TACK_NOCULL | TACK_NODEPTH);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    texgenOff();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_AUTO_NORMAL);
    tackOrtho2D();
}

// Expects the projection of tackOrtho2D. Units 0 and 1 get the same coordinates, so a pass can
// combine two textures.
void tackFullscreenQuad() {
    tackProbeTally(TALLY_FULLSCREEN_PASSES);
    static const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    glBegin(GL_QUADS);
    for (const auto &c : corners) {
        glMultiTexCoord2fARB(GL_TEXTURE0_ARB, c[2], c[3]);
        glMultiTexCoord2fARB(GL_TEXTURE1_ARB, c[2], c[3]);
        glVertex2f(c[0], c[1]);
    }
    glEnd();
}

void tackColorQuad(float r, float g, float b, float a, uint32_t flags) {
    tackPushState();
    tackBegin2D(flags);
    tackDisableTextures();
    // Undoes the no-cull and no-depth bits that tackBegin2D added: here the caller's flags alone
    // decide. With flags 0 the quad is depth-tested and writes its depth.
    tackSetMode(flags);
    tackProbeTally(TALLY_FULLSCREEN_PASSES);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    tackPopState();
}

void tackDisableTextures() {
    for (int unit = 3; unit >= 0; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_3D);
        glDisable(GL_TEXTURE_2D);
    }
}

void tackTexParams(uint32_t flags) {
    GLint minFilter;
    if (flags & TACK_NEAREST) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // TACK_NOMIPMAP wins over TACK_TRILINEAR. A texture with just its base level needs it,
        // since a mipmap filter would make it incomplete.
        minFilter = flags & TACK_NOMIPMAP ? GL_NEAREST
                    : flags & TACK_TRILINEAR ? GL_NEAREST_MIPMAP_LINEAR
                                             : GL_NEAREST_MIPMAP_NEAREST;
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        minFilter = flags & TACK_NOMIPMAP ? GL_LINEAR
                    : flags & TACK_TRILINEAR ? GL_LINEAR_MIPMAP_LINEAR
                                             : GL_LINEAR_MIPMAP_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    GLint wrap = flags & TACK_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

    if (flags & TACK_SPHEREMAP) {
        generateST(GL_SPHERE_MAP);
    } else if (flags & TACK_OBJLINEAR) {
        // Coordinates come from object x and z: a vertex at (3, 5, 7) gets s = 3 and t = 7.
        const GLfloat sPlane[4] = {1, 0, 0, 0}, tPlane[4] = {0, 0, 1, 0};
        generateST(GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, sPlane);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, tPlane);
    } else if (flags & TACK_EYELINEAR) {
        generateST(GL_EYE_LINEAR);
    } else if (flags & TACK_REFLECTMAP) {
        // A reflection vector has three components, so R is generated here too.
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_Q);
    } else {
        texgenOff();
    }
}
