// Content set-up: render targets, meshes, textures and the eleven shader programs.
#include "show/content.h"

#include <cstdlib>
#include <cstring>

#include "base/loading.h"
#include "base/window.h"
#include "engine/gl/extensions.h"
#include "engine/gl/heap.h"
#include "engine/gl/probes.h"
#include "engine/texture/jpeg.h"
#include "engine/texture/procedural.h"
#include "show/balls.h"
#include "sync/track.h"

// Written once by setup_content (the programs by every load_shaders), read by the frame.
RenderTarget *ssao_target = nullptr;
RenderTarget *scene_target = nullptr;
RenderTarget *comp_target_a = nullptr;
RenderTarget *comp_target_b = nullptr;
RenderTarget *half_target = nullptr;
RenderTarget *half_target_b = nullptr;
RenderTarget *warmup_target = nullptr;
RenderTarget *stored_target = nullptr;
ShadowMap *shadow_map = nullptr;

MeshList *typhoon_mesh = nullptr;
Mesh *sphere_mesh = nullptr;
MeshList *lonkero_mesh = nullptr;

Texture *noise_tex = nullptr;
// May stay null: draw_ssaocombine then sets its "grain" uniform to 0 and skips grain_placement,
// which reads this texture's size and scale.
Texture *grain_tex = nullptr;
Texture *noise3d_tex = nullptr;
Texture *stars_tex = nullptr;
Texture *logo_tex[LOGO_COUNT] = {nullptr, nullptr, nullptr};
Texture *flare1_tex = nullptr;
Texture *flare2_tex = nullptr;
Texture *flare3_tex = nullptr;
Texture *slit_tex = nullptr;

ShaderProgram blur_program = 0;
ShaderProgram ssao_program = 0;
ShaderProgram ssaocombine_program = 0;
ShaderProgram shadowmrt_program = 0;
// While this is 0, draw_dstrukt keeps to dstrukt_program even for frames without blocks and torn
// lines.
ShaderProgram dstrukt_steady_program = 0;
ShaderProgram shadow_later_program = 0;
ShaderProgram shadow_stored_program = 0;
ShaderProgram background_program = 0;
ShaderProgram sky_plain_program = 0;
ShaderProgram partikle_program = 0;
ShaderProgram plasma_program = 0;
ShaderProgram alphafade_program = 0;
ShaderProgram dstrukt_program = 0;
ShaderProgram glowmix_program = 0;
ShaderProgram plasmasphere_program = 0;

namespace {

// The images in the order they are loaded: colour and alpha path of each.
constexpr int IMAGE_COUNT = 8;
// setup_content picks rows by position: 0 the stars, 1 to 3 the logos, 4 to 6 the flares, 7 the
// slit. Moving a row means changing the indices there too, or a slot receives another picture.
const char *const IMAGES[IMAGE_COUNT][2] = {
    {"data/stars2.jpg", nullptr},
    {"data/brimsel_c.jpg", "data/brimsel_a.jpg"},
    {"data/meridel_c.jpg", "data/meridel_a.jpg"},
    {"data/credits_c.jpg", "data/credits_a.jpg"},
    {"data/flare1.jpg", nullptr},
    {"data/flare2d.jpg", nullptr},
    {"data/flare3b.jpg", nullptr},
    {"data/slit1.jpg", nullptr},
};

} // namespace

// The guard covers only the creation: a call with startupCounter other than 0 leaves targets,
// meshes and textures as they are and just reads the shaders again.
void setup_content() {
    if (startupCounter == 0) {
        tackReserveLoadingHeap();
        check_point_sprites();
        check_vbo();
        check_float_textures();
        // The images are decoded on a worker while the targets, models and generated textures
        // are made; each load below then only uploads.
        tackPrefetchJpegTextures(IMAGES, IMAGE_COUNT);
        int32_t w = renderWidth, h = renderHeight;
        ssao_target = tackCreateTargetFormat(w, h, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE);
        scene_target = tackCreateTargetMRT(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE32F_ARB,
                                           GL_LUMINANCE, GL_FLOAT);
        // draw_ssao compares the two depthBuffer fields and, when they match, lets the depth test
        // drop the sky's pixels. Without the sharing it shades the whole quad. Both targets have
        // the same size and must exist before this call.
        tackShareDepthBuffer(ssao_target, scene_target);
        stored_target = tackCreateTargetOutputs(w, h, 4, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT);
        tackShareDepthBuffer(stored_target, scene_target);
        comp_target_a = tackCreateTarget(w, h, 0);
        comp_target_b = tackCreateTarget(w, h, 0);
        // Integer halves: 1920 gives 960, an exact ratio of 2, so at scale 1 the glow blur can use
        // one set of shared taps for the whole pass. An odd width such as 1365 gives 682, which
        // does not divide it, and shared_position answers -1 for the horizontal pass.
        half_target = tackCreateTarget(w / 2, h / 2, 0);
        half_target_b = tackCreateTarget(w / 2, h / 2, 0);
        warmup_target = tackCreateTarget(64, 64, 0);
        shadow_map = tackCreateShadowMap(2048, 2048);
        typhoon_mesh = tackLoadOBJ("data/typhoon_by_ostin.obj", 0);
        tackBuildLodLevels(typhoon_mesh);
        sphere_mesh = tackMakeSphere(64, 64, 0);
        // Takes the same slices and stacks as the sphere above, because its list indexes that
        // sphere's vertex grid. With 64 by 64 and a step of 4 it makes 2 * 16 * 16 = 512
        // triangles.
        build_ball_proxy(sphere_mesh, 64, 64);
        lonkero_mesh = tackLoadOBJ("data/lonkero.obj", 0);
        noise_tex = tackRandomTexture(256, 256, 0);
        grain_tex = tackNoiseTexture(512, 256, 170, 255, 0);
        noise3d_tex = tackRandomVolume(64, 64, 64, TACK_NOMIPMAP);
        stars_tex = tackLoadJpegTexture(IMAGES[0][0], IMAGES[0][1], 0);
        // Logo i is row 1 + i, so logo_tex[2] comes from row 3, the last before the flares.
        for (int i = 0; i < LOGO_COUNT; i++) logo_tex[i] = tackLoadJpegTexture(IMAGES[1 + i][0], IMAGES[1 + i][1], 0);
        flare1_tex = tackLoadJpegTexture(IMAGES[4][0], IMAGES[4][1], 0);
        flare2_tex = tackLoadJpegTexture(IMAGES[5][0], IMAGES[5][1], 0);
        flare3_tex = tackLoadJpegTexture(IMAGES[6][0], IMAGES[6][1], 0);
        slit_tex = tackLoadJpegTexture(IMAGES[7][0], IMAGES[7][1], 0);
    }
    // Outside the guard, so that calling setup_content again refreshes the programs.
    load_shaders();
}

// Rows that share files differ in their define, which goes into both stages, even into a vertex
// file such as blur.vs. Keep as many rows as SHOW_PROGRAM_COUNT says: a missing one would be
// zero-filled, and load_shaders would write through its null slot.
const ShowProgram showPrograms[SHOW_PROGRAM_COUNT] = {
    {"blur", "data/blur.vs", "data/blur.fs", &blur_program, nullptr},
    {"ssao", "data/ssao.vs", "data/ssao.fs", &ssao_program, nullptr},
    {"ssaocombine", "data/ssaocombine.vs", "data/ssaocombine2.fs", &ssaocombine_program, nullptr},
    {"shadowmrt", "data/shadow_mrt.vs", "data/shadow_mrt.fs", &shadowmrt_program, nullptr},
    {"background", "data/background_mrt.vs", "data/background_mrt.fs", &background_program, nullptr},
    {"partikle", "data/partikle.vs", "data/partikle.fs", &partikle_program, nullptr},
    {"plasma", "data/plasma.vs", "data/plasma.fs", &plasma_program, nullptr},
    {"alphafade", "data/alphafade.vs", "data/alphafade.fs", &alphafade_program, nullptr},
    {"dstrukt", "data/dstrukt.vs", "data/dstrukt.fs", &dstrukt_program, nullptr},
    {"glowmix", "data/blur.vs", "data/glowmix.fs", &glowmix_program, nullptr},
    {"plasmasphere", "data/plasma_sphere.vs", "data/plasma_sphere.fs", &plasmasphere_program, nullptr},
    {"skyplain", "data/background_mrt.vs", "data/background_mrt.fs", &sky_plain_program, "SKY_WITHOUT_SLIT"},
    {"dstruktsteady", "data/dstrukt.vs", "data/dstrukt.fs", &dstrukt_steady_program, "DSTRUKT_STEADY"},
    {"shadowlater", "data/shadow_mrt.vs", "data/shadow_mrt.fs", &shadow_later_program, "SHADED_LATER"},
    {"shadowstored", "data/blur.vs", "data/shadow_mrt.fs", &shadow_stored_program, "SHADED_FROM_TARGETS"},
};

namespace {
// text with "#define name" put in after its first line, in a buffer the caller frees.
char *with_define(const char *text, const char *name) {
    // GLSL wants #version ahead of everything but comments and blank space, so the define cannot
    // simply be put at the front.
    const char *newline = std::strchr(text, '\n');
    // Length of the first line including its newline, or of the whole text when it has none.
    size_t head = newline ? size_t(newline - text) + 1 : std::strlen(text);
    size_t nameLength = std::strlen(name), total = std::strlen(text);
    // The 11 extra bytes are 8 for "#define ", one for the newline after the name, one for the
    // terminator and one for the newline added when the text has none. SKY_WITHOUT_SLIT has 16
    // letters, so its buffer is 27 bytes longer than the text.
    char *out = static_cast<char *>(std::malloc(total + nameLength + 11));
    if (!out) return nullptr;
    std::memcpy(out, text, head);
    char *at = out + head;
    if (!newline) *at++ = '\n';
    std::memcpy(at, "#define ", 8);
    std::memcpy(at + 8, name, nameLength);
    at[8 + nameLength] = '\n';
    // The + 1 carries the terminator along. For a text of one line without a newline, head equals
    // total and the terminator is all that is copied.
    std::memcpy(at + 9 + nameLength, text + head, total - head + 1);
    return out;
}
} // namespace

// Both texts belong to this function from loading to the frees at the end, whichever way it goes.
ShaderProgram link_show_program(const ShowProgram &program, bool *haveFiles) {
    char *vsText = tackLoadText(program.vsPath, nullptr);
    char *fsText = tackLoadText(program.fsPath, nullptr);
    // Splices only when both files were read, since with_define needs a text. The originals are
    // freed here and replaced by the copies; a copy that could not be allocated is null and counts
    // below like a missing file.
    if (program.define && vsText && fsText) {
        char *vs = with_define(vsText, program.define), *fs = with_define(fsText, program.define);
        std::free(vsText);
        std::free(fsText);
        vsText = vs;
        fsText = fs;
    }
    bool haveBoth = vsText && fsText;
    ShaderProgram linked = haveBoth ? tackLinkProgram(program.name, vsText, fsText, "") : 0;
    // free accepts null, so a half-loaded pair needs no case of its own.
    std::free(vsText);
    std::free(fsText);
    // Lets the caller tell a failed link (0 with true) from absent text (0 with false).
    if (haveFiles) *haveFiles = haveBoth;
    return linked;
}

// Goes through the table in order and finishes each program before starting the next.
void load_shaders() {
    for (const ShowProgram &program : showPrograms) {
        // Only a returning report (the developer override) comes back without a program: the
        // files may have been corrected while the box was open, so read them again.
        bool haveFiles = false;
        // Repeats the same row until it links. A missing file ends the loop with 0 in the slot,
        // since trying again at once would spin without end.
        do *program.slot = link_show_program(program, &haveFiles);
        while (!*program.slot && haveFiles);
    }
}

// The value is held in a local so that the probe closes after the sampling and before the return.
// Begin and end must stay paired around the sync call.
float track_float(ShowTrack track, double row) {
    tackProbeBegin(PROBE_TRACKS);
    float value = sync_float(showTracks[track], row);
    tackProbeEnd(PROBE_TRACKS);
    return value;
}

// Counts towards the same probe as track_float, so PROBE_TRACKS covers both kinds of sampling.
int32_t track_int(ShowTrack track, double row) {
    tackProbeBegin(PROBE_TRACKS);
    int32_t value = sync_int(showTracks[track], row);
    tackProbeEnd(PROBE_TRACKS);
    return value;
}

// The location is looked up in program, but OpenGL writes to the program in use, so the two must
// be the same. A name the linked program lacks gives location -1, which OpenGL ignores silently.
void set_uniform1f(ShaderProgram program, const char *name, float x) {
    glUniform1fARB(glGetUniformLocationARB(program, name), x);
}

void set_uniform2f(ShaderProgram program, const char *name, float x, float y) {
    glUniform2fARB(glGetUniformLocationARB(program, name), x, y);
}

void set_uniform3f(ShaderProgram program, const char *name, float x, float y, float z) {
    glUniform3fARB(glGetUniformLocationARB(program, name), x, y, z);
}

// Integer uniforms, such as the blur's "radius" and "taps", need this call: OpenGL rejects a float
// write to them.
void set_uniform1i(ShaderProgram program, const char *name, int32_t x) {
    glUniform1iARB(glGetUniformLocationARB(program, name), x);
}

// Lets draws pass a slot such as noise_tex or grain_tex straight to tackBindSampler without
// testing it for null first.
GLuint texture_id(const Texture *texture) { return texture ? texture->id : 0; }
