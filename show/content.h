// The show's content: every render target, mesh, texture and shader program the frame uses,
// created once (one loading step each) and never released, and the small helpers through
// which the show sets uniforms by name and samples its tracks.
#pragma once

#include <cstdint>

#include "engine/geometry/mesh.h"
#include "engine/gl/render_targets.h"
#include "engine/gl/shaders.h"
#include "engine/texture/texture.h"
#include "timing/show_tracks.h"

// Logos of logo_tex, by the value of the "logo.num" track.
constexpr int LOGO_COUNT = 3;

extern RenderTarget *ssao_target;
extern RenderTarget *scene_target; // colorTex: scene colour, colorTex2: distance from the eye
extern RenderTarget *comp_target_a;
extern RenderTarget *comp_target_b;
extern RenderTarget *half_target;
extern RenderTarget *half_target_b;
extern RenderTarget *warmup_target;
// What the shading of the submarine reads, kept a pixel in four float outputs by its pass (see
// data/shadow_mrt.fs), sharing scene_target's depth buffer; null where the GL cannot draw into
// four outputs, and then the submarine is shaded as it is drawn.
extern RenderTarget *stored_target;
extern ShadowMap *shadow_map;

extern MeshList *typhoon_mesh; // groups 0 details, 1 hull, 2 propeller; has simplification levels
extern Mesh *sphere_mesh;
extern MeshList *lonkero_mesh;

extern Texture *noise_tex;
extern Texture *grain_tex;
extern Texture *noise3d_tex;
extern Texture *stars_tex;
extern Texture *logo_tex[LOGO_COUNT];
extern Texture *flare1_tex;
extern Texture *flare2_tex;
extern Texture *flare3_tex;
extern Texture *slit_tex;

extern ShaderProgram blur_program;
extern ShaderProgram ssao_program;
extern ShaderProgram ssaocombine_program;
extern ShaderProgram shadowmrt_program;
extern ShaderProgram background_program;
extern ShaderProgram partikle_program;
extern ShaderProgram plasma_program;
extern ShaderProgram alphafade_program;
extern ShaderProgram dstrukt_program;
extern ShaderProgram glowmix_program;
extern ShaderProgram plasmasphere_program;
// The sky for the parts of the sphere the slit cannot reach: the same files without the slit.
extern ShaderProgram sky_plain_program;
// The last pass for frames whose blocks and torn lines stand still: the same files without them.
extern ShaderProgram dstrukt_steady_program;
// The submarine shaded later: its pass into stored_target, and the shading from it.
extern ShaderProgram shadow_later_program;
extern ShaderProgram shadow_stored_program;

// The fifteen programs: name, vertex and fragment file, the slot that holds each, in loading
// order, and a name defined in both stages right after their first line (the #version), or null.
struct ShowProgram {
    const char *name;
    const char *vsPath;
    const char *fsPath;
    ShaderProgram *slot;
    const char *define;
};
constexpr int SHOW_PROGRAM_COUNT = 15;
extern const ShowProgram showPrograms[SHOW_PROGRAM_COUNT];

// Creates the content (only while startupCounter is 0), then loads the shaders.
void setup_content();
// The fifteen programs, read afresh from their files.
void load_shaders();
// One program read afresh from its files and linked; 0 when a file is missing or the link
// failed (after its report). haveFiles, when given, tells which.
ShaderProgram link_show_program(const ShowProgram &program, bool *haveFiles = nullptr);

// A track of the show sampled at row.
float track_float(ShowTrack track, double row);
int32_t track_int(ShowTrack track, double row);

// Uniforms of the current program, looked up by name at every use.
void set_uniform1f(ShaderProgram program, const char *name, float x);
void set_uniform2f(ShaderProgram program, const char *name, float x, float y);
void set_uniform3f(ShaderProgram program, const char *name, float x, float y, float z);
void set_uniform1i(ShaderProgram program, const char *name, int32_t x);
// GL texture name of a texture slot; 0 for an empty slot, which samples as black.
GLuint texture_id(const Texture *texture);
