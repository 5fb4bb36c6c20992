// Render targets on framebuffer objects and the stack through which passes nest.
#include "engine/gl/render_targets.h"

#include "base/loading.h"
#include "base/report.h"
#include "engine/gl/core.h"
#include "engine/gl/render_state.h"

namespace {

// Entry 0 is the window; entries 1..255 are pushed targets. Written by push and pop only.
RenderTarget windowTarget = {};
// The stack holds pointers and owns nothing, so a pushed target must stay alive until it is
// popped.
const RenderTarget *targetStack[TARGET_STACK_SIZE] = {&windowTarget};
int targetDepth = 0;

// The zero fill matters: an object name of 0 means "none" to tackTargetOutput and
// tackShareDepthBuffer.
RenderTarget *newTarget(int32_t width, int32_t height) {
    RenderTarget *target = static_cast<RenderTarget *>(tackAlloc(sizeof(RenderTarget)));
    *target = {};
    target->width = width;
    target->height = height;
    return target;
}

// Attaches to whichever framebuffer is bound, so the target's own must be bound first. The storage
// takes the target's size, the same as its colour textures.
void attachDepthRenderbuffer(RenderTarget *target) {
    glGenRenderbuffersEXT(1, &target->depthBuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target->depthBuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, target->width, target->height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, target->depthBuffer);
}

// A target with its framebuffer bound and a depth renderbuffer attached, for its colour
// textures to come.
RenderTarget *newColorTarget(int32_t width, int32_t height) {
    RenderTarget *target = newTarget(width, height);
    glGenFramebuffersEXT(1, &target->fbo);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);
    attachDepthRenderbuffer(target);
    return target;
}

// Returns with the texture still bound, which callers use to set wrap modes or build mipmaps. The
// nearest filters need no mipmaps, so the base level alone makes it complete.
GLuint newColorTexture(const RenderTarget *target, GLenum internalFormat, GLenum format, GLenum type) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, target->width, target->height, 0, format, type, nullptr);
    return texture;
}

// The check must precede the unbinding, or it would judge the window. Afterwards the window is
// bound, not the top of the stack, so create targets while nothing is pushed.
RenderTarget *finishTarget(RenderTarget *target) {
    tackCheckFramebuffer();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    tackLoadingStep();
    return target;
}

} // namespace

// Drops whatever was pushed and makes the window, with fbo 0, the bottom entry again.
void tackInitTargetStack(int32_t width, int32_t height) {
    windowTarget = {};
    windowTarget.width = width;
    windowTarget.height = height;
    targetStack[0] = &windowTarget;
    targetDepth = 0;
}

// The numeric cases are the status values that the messages name.
void tackCheckFramebuffer() {
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE_EXT: return;
    case 0x8CD6: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n"); return;
    case 0x8CD7: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n"); return;
    case 0x8CD9: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n"); return;
    case 0x8CDA: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n"); return;
    case 0x8CDB: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n"); return;
    case 0x8CDC: tackFatal("GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n"); return;
    case 0x8CDD: tackFatal("GL_FRAMEBUFFER_UNSUPPORTED_EXT\n"); return;
    default: tackFatal("UNKNWON\n"); return;
    }
}

RenderTarget *tackCreateTarget(int32_t width, int32_t height, uint32_t flags) {
    RenderTarget *target = newColorTarget(width, height);
    target->colorTex = newColorTexture(target, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    // Nothing has been drawn yet, so this serves to allocate the smaller levels. Rendering later
    // fills level 0 only.
    if (!(flags & TACK_NOMIPMAP)) glGenerateMipmapEXT(GL_TEXTURE_2D);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target->colorTex, 0);
    return finishTarget(target);
}

RenderTarget *tackCreateTargetFormat(int32_t width, int32_t height, GLenum internalFormat, GLenum format, GLenum type) {
    RenderTarget *target = newColorTarget(width, height);
    target->colorTex = newColorTexture(target, internalFormat, format, type);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target->colorTex, 0);
    return finishTarget(target);
}

RenderTarget *tackCreateTargetMRT(int32_t width, int32_t height, GLenum internalFormat1, GLenum format1, GLenum type1,
                                  GLenum internalFormat2, GLenum format2, GLenum type2) {
    RenderTarget *target = newColorTarget(width, height);
    target->colorTex = newColorTexture(target, internalFormat1, format1, type1);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target->colorTex, 0);
    target->colorTex2 = newColorTexture(target, internalFormat2, format2, type2);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_TEXTURE_2D, target->colorTex2, 0);
    // Completeness of a two-output target is judged with both outputs selected.
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT};
    glDrawBuffersARB(2, buffers);
    return finishTarget(target);
}

RenderTarget *tackCreateTargetOutputs(int32_t width, int32_t height, int32_t count, GLenum internalFormat, GLenum format,
                                      GLenum type) {
    GLint drawBuffers = 0, attachments = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS_ARB, &drawBuffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &attachments);
    // Refuses before anything is created, so nothing is left to free. The caller must test for
    // null, as tackPushTarget treats it as fatal.
    if (count < 1 || count > TARGET_MAX_OUTPUTS || count > drawBuffers || count > attachments) return nullptr;
    RenderTarget *target = newColorTarget(width, height);
    GLenum buffers[TARGET_MAX_OUTPUTS];
    for (int32_t i = 0; i < count; i++) {
        GLuint texture = newColorTexture(target, internalFormat, format, type);
        // Outputs 0 and 1 have fields of their own and the rest follow in moreTex: output 3 is
        // moreTex[1]. tackTargetOutput reads them back by the same rule.
        if (i == 0) target->colorTex = texture;
        else if (i == 1) target->colorTex2 = texture;
        else target->moreTex[i - 2] = texture;
        buffers[i] = GL_COLOR_ATTACHMENT0_EXT + i;
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, buffers[i], GL_TEXTURE_2D, texture, 0);
    }
    glDrawBuffersARB(count, buffers);
    return finishTarget(target);
}

// Returns 0 for an index out of range and for an output the target lacks; tackPushTarget ends its
// loop on that.
GLuint tackTargetOutput(const RenderTarget *target, int32_t i) {
    if (!target || i < 0 || i >= TARGET_MAX_OUTPUTS) return 0;
    if (i == 0) return target->colorTex;
    if (i == 1) return target->colorTex2;
    return target->moreTex[i - 2];
}

RenderTarget *tackCreateDepthTarget(int32_t width, int32_t height) {
    RenderTarget *target = newTarget(width, height);
    glGenTextures(1, &target->depthTex);
    glBindTexture(GL_TEXTURE_2D, target->depthTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffersEXT(1, &target->fbo);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);
    // There is no colour attachment, and a framebuffer that still selected one for drawing or
    // reading would be incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, target->depthTex, 0);
    return finishTarget(target);
}

ShadowMap *tackCreateShadowMap(int32_t width, int32_t height) {
    ShadowMap *shadow = static_cast<ShadowMap *>(tackAlloc(sizeof(ShadowMap)));
    *shadow = {};
    shadow->target = tackCreateDepthTarget(width, height);
    return shadow;
}

// Lets a pass into target test against depth drawn into source. Both must have the same size, or
// the completeness check fails.
void tackShareDepthBuffer(RenderTarget *target, const RenderTarget *source) {
    // The last test makes a repeated call harmless: without it, the shared buffer would be deleted
    // as if it were the target's own.
    if (!target || !source || !target->fbo || !source->depthBuffer || target->depthBuffer == source->depthBuffer) return;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, source->depthBuffer);
    // Deleted after the new one has taken its place. If target had buffer 7 and source 4, then 4
    // is attached, 7 goes, and both record 4.
    if (target->depthBuffer) glDeleteRenderbuffersEXT(1, &target->depthBuffer);
    target->depthBuffer = source->depthBuffer;
    tackCheckFramebuffer();
    // Back to the top of the stack, so this may be called while a target is pushed.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, targetStack[targetDepth]->fbo);
}

void tackPushTarget(RenderTarget *target) {
    if (!target) {
        tackFatal("ouch fuck shit fbo");
        return;
    }
    // Entry 0 is the window, so TARGET_STACK_SIZE - 1 targets fit. The test comes before any
    // change, leaving the stack intact on failure.
    if (targetDepth + 1 > TARGET_STACK_SIZE - 1) {
        tackFatal("fbo stack overflow");
        return;
    }
    targetDepth++;
    targetStack[targetDepth] = target;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);
    // Every output the target has, and never fewer than two entries.
    GLenum buffers[TARGET_MAX_OUTPUTS] = {GL_NONE, GL_NONE};
    int32_t count = 2;
    // Stops at the first missing output, so outputs must be filled without gaps. One output gives
    // attachment 0 and GL_NONE with a count of 2, three outputs give a count of 3, and a depth
    // target gives GL_NONE twice.
    for (int32_t i = 0; i < TARGET_MAX_OUTPUTS && tackTargetOutput(target, i); i++) {
        buffers[i] = GL_COLOR_ATTACHMENT0_EXT + i;
        if (i >= count) count = i + 1;
    }
    glDrawBuffersARB(count, buffers);
    tackSetViewport();
}

// Draw buffers are not chosen again, because each framebuffer object keeps its own selection. The
// viewport is context state and has to be set for the uncovered entry.
void tackPopTarget() {
    if (targetDepth == 0) {
        tackFatal("fbo stack underflow");
        return;
    }
    targetDepth--;
    glFlush();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, targetStack[targetDepth]->fbo);
    tackSetViewport();
}

int tackTargetDepth() { return targetDepth; }

// Not null even with nothing pushed: that gives the window's entry. Test tackTargetDepth to tell
// the two apart.
const RenderTarget *tackTopTarget() { return targetStack[targetDepth]; }

// Leaves the given unit active and the modelview matrix selected. The texture is multiplied by the
// current colour, which tackDrawTarget uses for brightness.
void tackBindTarget(const RenderTarget *target, GLenum unit, uint32_t flags) {
    glActiveTextureARB(unit);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, target->colorTex);
    tackTexParams(flags);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const GLfloat white[4] = {1, 1, 1, 1};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void tackDrawTarget(const RenderTarget *target, float brightness, uint32_t flags) {
    tackPushState();
    tackBegin2D(flags);
    tackDisableTextures();
    // Clamping keeps filtering at the edges from taking in the opposite side, and the target's
    // mipmaps may be missing or out of date.
    tackBindTarget(target, GL_TEXTURE0_ARB, flags | TACK_CLAMP | TACK_NOMIPMAP);
    // With TACK_ALPHA, brightness acts as opacity: 0.25 lays a quarter of an opaque picture over
    // what is there. Other modes scale the colour itself, so TACK_ADD with 0.5 adds half of it.
    if (flags & TACK_ALPHA) glColor4f(1, 1, 1, brightness);
    else glColor4f(brightness, brightness, brightness, brightness);
    tackFullscreenQuad();
    // Filters belong to the texture object, so they go back to the nearest filtering it was
    // created with while it is still bound; tackPopState then rebinds the earlier texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    tackPopState();
}
