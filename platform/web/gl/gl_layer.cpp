// The fixed-function OpenGL the engine uses, over WebGL2.
#include "platform/web/gl/gl_layer.h"

#include <GL/glu.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/web/gl/byte_count.h"
#include "platform/web/gl/fixed_function.h"
#include "platform/web/gl/glsl_rewrite.h"
#include "platform/web/gl/matrix.h"
#include "platform/web/gl/webgl.h"

namespace {

// Keeps the desktop's OpenGL state in server, client and the matrix stacks, and turns draws into
// WebGL2 calls. State that WebGL2 also has is recorded and forwarded; the rest reaches the shaders
// as uniforms or as the text of a built-in program. Array draws are copied to floats on the CPU by
// gather, split into triangles by expand, then either stored in a display list or streamed and
// drawn; glBegin and glEnd collect vertices of their own. prepareProgram and finishDraw bracket
// each draw. glLayerReset has to run on the current context before anything else.
constexpr int UNITS = GLSL_TEXTURE_UNITS;

// ---- State ---------------------------------------------------------------------------

struct ClientArray {
    // Set apart from the pointer: setArray carries this flag over, so giving a pointer does not
    // switch an array on.
    bool enabled;
    GLint size;
    GLenum type;
    GLsizei stride;
    // An address in client memory where buffer is 0, otherwise a byte offset into that buffer's
    // copy. arrayBase tells the two apart.
    const void *pointer;
    GLuint buffer; // the array buffer bound when the pointer was given: pointer is an offset
};

struct ClientState {
    ClientArray vertex, normal, color, texcoord[UNITS];
    // Chooses which texcoord entry the array calls change. It is separate from the server's
    // activeUnit, which picks the unit for textures, environments and texture matrices.
    int clientUnit;
    // The engine's bindings live here alone. WebGL2's own buffer bindings belong to the layer's
    // draws and are not changed by layerBindBuffer.
    GLuint arrayBuffer, elementBuffer;
};

// What the layer tracks of the server side, one record per group that glPushAttrib saves,
// so that a pop copies whole groups. A switch that belongs to a group as well as to the
// enables (blending, the depth test, culling, a unit's textures) lives with the enables, and
// that group's pop copies it from there too.
struct CurrentGroup {
    float color[4], texcoord[UNITS][4], normal[3];
};
struct EnableGroup {
    bool blend, alphaTest, cullFace, depthTest, stencilTest, polygonOffsetFill, scissorTest, lighting, fog,
        normalize, pointSprite;
    bool texture2D[UNITS], texture3D[UNITS];
    // Indexed by unit, then by coordinate in the order s, t, r, q, like texgenMode and the planes
    // in TextureGroup.
    bool texgen[UNITS][4];
};
struct PointGroup {
    float size;
};
struct ColorBufferGroup {
    // WebGL2 has no alpha test, so these two are handed to the programs as uniforms by
    // prepareProgram.
    GLenum alphaFunc;
    float alphaRef;
    GLenum blendSource, blendDestination;
    bool colorMask[4];
    float clearColor[4];
};
struct DepthBufferGroup {
    GLenum func;
    bool mask;
    float clear;
};
struct PolygonGroup {
    GLenum cullMode, frontFace;
    float offsetFactor, offsetUnits;
};
struct LightingGroup {
    GLenum shadeModel;
};
struct StencilGroup {
    GLenum func, fail, depthFail, pass;
    GLint ref;
    GLuint mask;
};
struct ViewportGroup {
    // Ordered x, y, width, height, as glViewport takes them and glGetIntegerv returns them.
    GLint box[4];
};
struct TextureGroup {
    // An index from 0, not the GL_TEXTURE0 enum. layerActiveTexture checks its range before
    // storing it, and the arrays here are indexed with it unchecked.
    int activeUnit;
    GLuint bound2D[UNITS], bound3D[UNITS];
    TexEnv env[UNITS];
    GLenum texgenMode[UNITS][4];
    // Unit, coordinate, then the plane's four numbers. The four planes of a unit lie together, so
    // fixedProgram can upload them with one call.
    float objectPlane[UNITS][4][4], eyePlane[UNITS][4][4];
};
struct TransformGroup {
    GLenum matrixMode; // not pushed by the engine's mask, but by "all"
};
struct ServerState {
    CurrentGroup current;
    EnableGroup enable;
    PointGroup point;
    ColorBufferGroup colorBuffer;
    DepthBufferGroup depthBuffer;
    PolygonGroup polygon;
    LightingGroup lighting;
    StencilGroup stencil;
    ViewportGroup viewport;
    TextureGroup texture;
    TransformGroup transform;
};

// Starts without OpenGL's defaults, such as a white current colour, and gets them from
// defaultServerState when glLayerReset runs.
ServerState server;
ClientState client;
MatrixStack modelview, projection, textureStack[UNITS];

// Holds the whole state whatever the mask says. The mask decides what glPopAttrib copies back.
struct Pushed {
    GLbitfield mask;
    ServerState state;
};
std::vector<Pushed> attribStack;
std::vector<ClientState> clientStack;

// Per texture name: what the engine made it as, for the mappings below.
enum TextureKind { TEXTURE_COLOR, TEXTURE_DEPTH };
// A name seen here for the first time becomes TEXTURE_COLOR, the enum's zero value, when it is
// read with the map's index operator.
std::map<GLuint, TextureKind> textureKinds;
// Per 2D texture name: its filters as asked and its compare mode, kept whatever the texture
// holds yet, since the engine may set them before the image that makes it a depth texture.
struct Sampling {
    // These are OpenGL's own starting values, so a texture whose filters were never set is still
    // given the right ones by applyFilters.
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR, compareMode = GL_NONE;
};
std::map<GLuint, Sampling> samplings;

// Shadow copies of the engine's buffer objects: the client arrays read them on the CPU.
std::map<GLuint, std::vector<unsigned char>> bufferData;

// Programs and shaders under the engine's handles (WebGL names, which never repeat).
struct Program {
    uint32_t uses = 0;
    // Uniform locations, -1 where the program does not have the uniform. They are valid for one
    // link, so layerLinkProgram looks them up again after each successful one.
    GLint modelview = -1, projection = -1, mvp = -1, normalMatrix = -1, modelviewInverse = -1, textureMatrix = -1,
          alphaFunc = -1, alphaRef = -1, pointSize = -1;
};
struct Shader {
    bool fragment;
    // source is the engine's own text, not the rewritten one. log holds the rewrite's message and
    // is put ahead of WebGL's log when the engine asks for it.
    std::string source, log;
    uint32_t uses = 0;
};
std::map<GLuint, Program> programs;
std::map<GLuint, Shader> shaders;
// The engine's program, or 0 when draws go through a built-in one. finishDraw makes it current
// again after a draw that used another.
GLuint currentProgram = 0;
GLenum layerError = GL_NO_ERROR;

void setError(GLenum error) {
    // The first error is kept until glGetError reads it, so a later one cannot hide the cause.
    if (layerError == GL_NO_ERROR) layerError = error;
}

// Immediate mode.
struct Vertex {
    // The layout is handed to WebGL2 through offsetof and sizeof in drawImmediate, so a field
    // added or moved here needs its entry there.
    float position[4], normal[3], color[4], texcoord[GLSL_TEXCOORD_ATTRIBUTES][4];
};
bool inBegin = false;
GLenum beginMode = GL_TRIANGLES;
std::vector<Vertex> immediate;

// Display lists: each a list of recorded draws in buffers of their own. An attribute that
// was not an array takes the current value of the call, as the desktop's lists do.
struct RecordedDraw {
    // Owned by the list: deleteDraws frees them when the list is recorded again or deleted.
    GLuint buffers[GLSL_ATTR_COUNT]; // 0 where the attribute was not an array
    int sizes[GLSL_ATTR_COUNT];
    GLuint indexBuffer;
    // Counts the indices after expand has split quads and polygons, and mode is likewise the one
    // expand returned.
    GLsizei count;
    GLenum mode;
};
std::map<GLuint, std::vector<RecordedDraw>> lists;
// List names start at 1, since 0 in recordingList means that nothing is being recorded.
GLuint nextList = 1;
GLuint recordingList = 0;

// The layer's own GL objects.
GLuint vertexArray = 0;
// One buffer per attribute and a last one for indices. WebGL does not let a buffer that has held
// indices serve as a vertex buffer, so the index slot must stay apart.
GLuint streamBuffers[GLSL_ATTR_COUNT + 1] = {};
GLuint immediateBuffer = 0;
std::map<FixedProgramKey, GLuint> fixedPrograms;

void applyEnable(GLenum cap, bool on) { on ? emscripten_glEnable(cap) : emscripten_glDisable(cap); }

// glEnable and glDisable: the fixed pipeline's switches are kept here, those WebGL2 has go on
// to it as well, and the rest (smoothing, stipples, logic ops, clip planes and the like)
// change nothing the engine draws.
void setCapability(GLenum cap, bool on) {
    // The texture switches belong to the active unit, so glEnable(GL_TEXTURE_2D) after choosing
    // unit 2 changes unit 2 alone.
    int unit = server.texture.activeUnit;
    bool *flag = nullptr;
    bool forwarded = true;
    switch (cap) {
    case GL_BLEND: flag = &server.enable.blend; break;
    case GL_CULL_FACE: flag = &server.enable.cullFace; break;
    case GL_DEPTH_TEST: flag = &server.enable.depthTest; break;
    case GL_STENCIL_TEST: flag = &server.enable.stencilTest; break;
    case GL_POLYGON_OFFSET_FILL: flag = &server.enable.polygonOffsetFill; break;
    case GL_SCISSOR_TEST: flag = &server.enable.scissorTest; break;
    // Dithering goes to WebGL2 but has no flag, so glPopAttrib does not bring it back.
    case GL_DITHER: break;
    // A switch marked as not forwarded is unknown to WebGL2, which would answer with an error.
    case GL_ALPHA_TEST: flag = &server.enable.alphaTest, forwarded = false; break;
    case GL_LIGHTING: flag = &server.enable.lighting, forwarded = false; break;
    case GL_FOG: flag = &server.enable.fog, forwarded = false; break;
    case GL_NORMALIZE: flag = &server.enable.normalize, forwarded = false; break;
    case GL_POINT_SPRITE_ARB: flag = &server.enable.pointSprite, forwarded = false; break;
    case GL_TEXTURE_2D: flag = &server.enable.texture2D[unit], forwarded = false; break;
    case GL_TEXTURE_3D: flag = &server.enable.texture3D[unit], forwarded = false; break;
    case GL_TEXTURE_GEN_S: case GL_TEXTURE_GEN_T: case GL_TEXTURE_GEN_R: case GL_TEXTURE_GEN_Q:
        // The four enums are consecutive, so the difference is the coordinate's index:
        // GL_TEXTURE_GEN_R gives 2.
        flag = &server.enable.texgen[unit][cap - GL_TEXTURE_GEN_S], forwarded = false;
        break;
    default: return;
    }
    if (flag) *flag = on;
    if (forwarded) applyEnable(cap, on);
}

// Sends every piece of tracked state that WebGL2 holds itself.
void applyServerState() {
    applyEnable(GL_BLEND, server.enable.blend);
    applyEnable(GL_CULL_FACE, server.enable.cullFace);
    applyEnable(GL_DEPTH_TEST, server.enable.depthTest);
    applyEnable(GL_STENCIL_TEST, server.enable.stencilTest);
    applyEnable(GL_POLYGON_OFFSET_FILL, server.enable.polygonOffsetFill);
    applyEnable(GL_SCISSOR_TEST, server.enable.scissorTest);
    emscripten_glBlendFunc(server.colorBuffer.blendSource, server.colorBuffer.blendDestination);
    const bool *mask = server.colorBuffer.colorMask;
    emscripten_glColorMask(mask[0], mask[1], mask[2], mask[3]);
    const float *clear = server.colorBuffer.clearColor;
    emscripten_glClearColor(clear[0], clear[1], clear[2], clear[3]);
    emscripten_glDepthFunc(server.depthBuffer.func);
    emscripten_glDepthMask(server.depthBuffer.mask);
    emscripten_glClearDepthf(server.depthBuffer.clear);
    emscripten_glCullFace(server.polygon.cullMode);
    emscripten_glFrontFace(server.polygon.frontFace);
    emscripten_glPolygonOffset(server.polygon.offsetFactor, server.polygon.offsetUnits);
    emscripten_glStencilFunc(server.stencil.func, server.stencil.ref, server.stencil.mask);
    emscripten_glStencilOp(server.stencil.fail, server.stencil.depthFail, server.stencil.pass);
    const GLint *box = server.viewport.box;
    emscripten_glViewport(box[0], box[1], box[2], box[3]);
    for (int unit = 0; unit < UNITS; unit++) {
        // glBindTexture acts on the active unit, so the loop moves through the units, and the unit
        // the engine had chosen is made active again after it.
        emscripten_glActiveTexture(GL_TEXTURE0 + unit);
        emscripten_glBindTexture(GL_TEXTURE_2D, server.texture.bound2D[unit]);
        emscripten_glBindTexture(GL_TEXTURE_3D, server.texture.bound3D[unit]);
    }
    emscripten_glActiveTexture(GL_TEXTURE0 + server.texture.activeUnit);
}

// Everything not named here is zero or false, which is also OpenGL's default for most switches.
// The viewport stays empty because its default depends on the canvas, and glLayerReset reads it
// from the context.
ServerState defaultServerState() {
    ServerState s{};
    s.current.color[0] = s.current.color[1] = s.current.color[2] = s.current.color[3] = 1;
    // A texture coordinate defaults to (0, 0, 0, 1). The q of 1 is what keeps the projective
    // division in the built-in programs harmless.
    for (auto &t : s.current.texcoord) t[3] = 1;
    s.current.normal[2] = 1;
    s.point.size = 1;
    s.colorBuffer.alphaFunc = GL_ALWAYS;
    s.colorBuffer.blendSource = GL_ONE;
    s.colorBuffer.blendDestination = GL_ZERO;
    for (bool &channel : s.colorBuffer.colorMask) channel = true;
    s.depthBuffer.func = GL_LESS;
    s.depthBuffer.mask = true;
    s.depthBuffer.clear = 1;
    s.polygon.cullMode = GL_BACK;
    s.polygon.frontFace = GL_CCW;
    s.lighting.shadeModel = GL_SMOOTH;
    s.stencil.func = GL_ALWAYS;
    // All bits set: the stencil comparison uses the whole value until the engine narrows it.
    s.stencil.mask = 0xFFFFFFFFu;
    s.stencil.fail = s.stencil.depthFail = s.stencil.pass = GL_KEEP;
    for (auto &unit : s.texture.texgenMode)
        for (auto &m : unit) m = GL_EYE_LINEAR;
    for (int u = 0; u < UNITS; u++) {
        // The s plane starts as (1, 0, 0, 0) and the t plane as (0, 1, 0, 0), so they yield x and
        // y. The r and q planes stay zero.
        s.texture.objectPlane[u][0][0] = s.texture.eyePlane[u][0][0] = 1;
        s.texture.objectPlane[u][1][1] = s.texture.eyePlane[u][1][1] = 1;
    }
    s.transform.matrixMode = GL_MODELVIEW;
    return s;
}

// Modelview is the fallback for a mode that is neither projection nor texture. In texture mode the
// stack follows the active unit at the time of each call.
MatrixStack &currentStack() {
    switch (server.transform.matrixMode) {
    case GL_PROJECTION: return projection;
    case GL_TEXTURE: return textureStack[server.texture.activeUnit];
    default: return modelview;
    }
}

void setCurrent(const Mat4 &m) { currentStack().current() = m; }

ClientArray *clientArray(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY: return &client.vertex;
    case GL_NORMAL_ARRAY: return &client.normal;
    case GL_COLOR_ARRAY: return &client.color;
    // The texture coordinate array is the one of the client unit, so layerClientActiveTexture must
    // come before the pointer or the switch it is meant for.
    case GL_TEXTURE_COORD_ARRAY: return &client.texcoord[client.clientUnit];
    default: return nullptr;
    }
}

// A gl*Pointer call: sizes from least to 4 and no negative stride, or the array stays as it was.
void setArray(ClientArray *array, GLint size, GLint least, GLenum type, GLsizei stride, const void *pointer) {
    // Nothing has been stored at this point, so a refused call leaves the earlier pointer in use.
    if (size < least || size > 4 || stride < 0) return setError(GL_INVALID_VALUE);
    *array = {array->enabled, size, type, stride, pointer, client.arrayBuffer};
}

// ---- Programs --------------------------------------------------------------------------

GLuint compile(GLenum type, const std::string &text, std::string *log) {
    GLuint shader = emscripten_glCreateShader(type);
    const char *source = text.c_str();
    emscripten_glShaderSource(shader, 1, &source, nullptr);
    emscripten_glCompileShader(shader);
    GLint ok = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok && log) {
        char buffer[4096] = {};
        emscripten_glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        *log = buffer;
    }
    return shader;
}

// Needs a linked program. A uniform the compiler dropped as unused gets -1, which prepareProgram
// takes as a sign to skip the work of computing it.
void lookUpBuiltins(GLuint name, Program &program) {
    program.modelview = emscripten_glGetUniformLocation(name, GLSL_U_MODELVIEW);
    program.projection = emscripten_glGetUniformLocation(name, GLSL_U_PROJECTION);
    program.mvp = emscripten_glGetUniformLocation(name, GLSL_U_MVP);
    program.normalMatrix = emscripten_glGetUniformLocation(name, GLSL_U_NORMAL_MATRIX);
    program.modelviewInverse = emscripten_glGetUniformLocation(name, GLSL_U_MODELVIEW_INVERSE);
    program.textureMatrix = emscripten_glGetUniformLocation(name, GLSL_U_TEXTURE_MATRIX);
    program.alphaFunc = emscripten_glGetUniformLocation(name, GLSL_U_ALPHA_FUNC);
    program.alphaRef = emscripten_glGetUniformLocation(name, GLSL_U_ALPHA_REF);
    program.pointSize = emscripten_glGetUniformLocation(name, GLSL_U_POINT_SIZE);
}

// The built-in programs for draws without one of the engine's: the vertex colour through
// the texture environment of each unit with a 2D texture enabled and bound, written to both
// colour outputs as the desktop's fixed pipeline writes every draw buffer.
GLuint fixedProgram(GLenum mode) {
    bool textured[FIXED_UNITS], pointCoords[FIXED_UNITS];
    TexGen gen[FIXED_UNITS];
    for (int unit = 0; unit < FIXED_UNITS; unit++) {
        // A unit counts only with the switch on and a texture bound. With name 0 it is left out,
        // so the colour passes through unchanged.
        textured[unit] = server.enable.texture2D[unit] && server.texture.bound2D[unit] != 0;
        // Sprite coordinates make sense for points alone, so the same state can need one program
        // for points and another for triangles. That is why the draw's mode is a parameter.
        pointCoords[unit] = mode == GL_POINTS && server.enable.pointSprite && server.texture.env[unit].coordReplace;
        for (int k = 0; k < 4; k++)
            gen[unit].on[k] = server.enable.texgen[unit][k], gen[unit].mode[k] = server.texture.texgenMode[unit][k];
    }
    // Texture names, matrices, planes and the environment's colour are not in the key, so changing
    // them between draws reuses the program.
    const FixedProgramKey key = fixedProgramKey(textured, server.texture.env, pointCoords, gen);
    auto found = fixedPrograms.find(key);
    GLuint name = 0;
    if (found != fixedPrograms.end()) {
        name = found->second;
        // The program has to be current before the uniforms below are set, since glUniform acts on
        // the current program. The other branch does the same once it has linked.
        emscripten_glUseProgram(name);
    } else {
        FixedSources sources = fixedFunctionSources(textured, server.texture.env, pointCoords, gen);
        // The generated text is GLSL 1.20, so it passes through the same rewrite as the engine's
        // shaders. The rewrite supplies the built-in uniforms that lookUpBuiltins then asks for.
        GlslRewrite vs = glslRewrite(sources.vertex, false), fs = glslRewrite(sources.fragment, true);
        std::string log;
        GLuint v = compile(GL_VERTEX_SHADER, vs.text, &log), f = compile(GL_FRAGMENT_SHADER, fs.text, &log);
        name = emscripten_glCreateProgram();
        emscripten_glAttachShader(name, v);
        emscripten_glAttachShader(name, f);
        emscripten_glLinkProgram(name);
        GLint linked = 0;
        emscripten_glGetProgramiv(name, GL_LINK_STATUS, &linked);
        if (!linked) std::fprintf(stderr, "gl layer: a built-in program failed: %s\n", log.c_str());
        Program program;
        program.uses = vs.uses | fs.uses;
        lookUpBuiltins(name, program);
        // Entered among the engine's programs too, so that prepareProgram finds its locations in
        // the same way.
        programs[name] = program;
        // Kept whether or not the link succeeded, so a text that fails is reported once and not
        // rebuilt at each draw.
        fixedPrograms[key] = name;
        emscripten_glUseProgram(name);
        for (int unit = 0; unit < FIXED_UNITS; unit++) {
            std::string sampler = "unit" + std::to_string(unit);
            // Sampler N reads texture unit N for the life of the program, so this is done once.
            // For a unit without a texture the location is -1, which glUniform ignores.
            emscripten_glUniform1i(emscripten_glGetUniformLocation(name, sampler.c_str()), unit);
        }
    }
    for (int unit = 0; unit < FIXED_UNITS; unit++) {
        if (!textured[unit]) continue;
        std::string color = "envcolor" + std::to_string(unit);
        // Sent at each draw because these values may have changed since the program was last used,
        // and the key does not notice that.
        const float *c = server.texture.env[unit].color;
        emscripten_glUniform4f(emscripten_glGetUniformLocation(name, color.c_str()), c[0], c[1], c[2], c[3]);
        if (!gen[unit].any()) continue;
        std::string n = std::to_string(unit);
        emscripten_glUniform4fv(emscripten_glGetUniformLocation(name, ("objplane" + n).c_str()), 4,
                                &server.texture.objectPlane[unit][0][0]);
        emscripten_glUniform4fv(emscripten_glGetUniformLocation(name, ("eyeplane" + n).c_str()), 4,
                                &server.texture.eyePlane[unit][0][0]);
    }
    return name;
}

// The code the rewritten shaders get for the alpha test: 0 for none, otherwise the function's
// place counted from GL_NEVER. The enums are consecutive, so GL_NEVER gives 1, GL_LESS 2,
// GL_GREATER 5 and GL_GEQUAL 7. GL_ALWAYS rejects nothing and is sent as 0.
int alphaCode() {
    if (!server.enable.alphaTest || server.colorBuffer.alphaFunc == GL_ALWAYS) return 0;
    return static_cast<int>(server.colorBuffer.alphaFunc - GL_NEVER) + 1;
}

// Feeds the program a draw of that mode uses every built-in it reads.
GLuint prepareProgram(GLenum mode) {
    GLuint name = currentProgram;
    // The engine's program is already current from layerUseProgramObject. A built-in one is made
    // current by fixedProgram, so in both cases the uniforms below go to the right program.
    if (name == 0) name = fixedProgram(mode);
    auto found = programs.find(name);
    if (found == programs.end()) return name;
    const Program &p = found->second;
    // The matrices are read at the moment of the draw. The engine may move them freely between
    // draws, and nothing is uploaded for a change that no draw sees.
    const Mat4 &mv = modelview.current();
    if (p.modelview >= 0) emscripten_glUniformMatrix4fv(p.modelview, 1, GL_FALSE, mv.m);
    if (p.projection >= 0) emscripten_glUniformMatrix4fv(p.projection, 1, GL_FALSE, projection.current().m);
    if (p.mvp >= 0) {
        // The projection stands on the left, so a vertex meets the modelview matrix first.
        Mat4 mvp = mat4Multiply(projection.current(), mv);
        emscripten_glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
    }
    if (p.normalMatrix >= 0) {
        float normal[9];
        mat4NormalMatrix(mv, normal);
        emscripten_glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normal);
    }
    if (p.modelviewInverse >= 0) emscripten_glUniformMatrix4fv(p.modelviewInverse, 1, GL_FALSE, mat4Inverse(mv).m);
    if (p.textureMatrix >= 0) {
        float matrices[16 * UNITS];
        // Packs the matrices of all units one after another, 16 floats or 64 bytes each, since the
        // shader holds them as one array.
        for (int unit = 0; unit < UNITS; unit++) std::memcpy(matrices + 16 * unit, textureStack[unit].current().m, 64);
        emscripten_glUniformMatrix4fv(p.textureMatrix, UNITS, GL_FALSE, matrices);
    }
    if (p.alphaFunc >= 0) emscripten_glUniform1i(p.alphaFunc, alphaCode());
    if (p.alphaRef >= 0) emscripten_glUniform1f(p.alphaRef, server.colorBuffer.alphaRef);
    if (p.pointSize >= 0) emscripten_glUniform1f(p.pointSize, server.point.size);
    return name;
}

// Takes what prepareProgram returned. After a built-in program with no engine program chosen, this
// puts 0 back, so that WebGL2 agrees with currentProgram.
void finishDraw(GLuint used) {
    if (used != currentProgram) emscripten_glUseProgram(currentProgram);
}

// ---- Arrays ----------------------------------------------------------------------------

size_t typeSize(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return 1;
    case GL_UNSIGNED_SHORT: case GL_SHORT: return 2;
    case GL_DOUBLE: return 8;
    // Covers floats and both 32-bit integer types. component likewise reads a type it does not
    // name as a float.
    default: return 4;
    }
}

// The bytes a client array points at: client memory, or an offset into a buffer's copy.
// Null when the buffer is too short for `vertices` vertices.
const unsigned char *arrayBase(const ClientArray &array, int size, uint64_t vertices) {
    if (array.buffer == 0) return static_cast<const unsigned char *>(array.pointer);
    auto found = bufferData.find(array.buffer);
    if (found == bufferData.end()) return nullptr;
    const size_t element = static_cast<size_t>(size) * typeSize(array.type);
    // A stride of 0 means that the vertices are packed with no gap.
    const size_t stride = array.stride ? static_cast<size_t>(array.stride) : element;
    const size_t offset = reinterpret_cast<size_t>(array.pointer), have = found->second.size();
    size_t span = 0; // from the first vertex's first byte to the last vertex's last
    // The last vertex needs its element alone, not a whole stride. Three vertices of three floats
    // with a stride of 20 span 2 * 20 + 12 = 52 bytes, so a buffer that ends right after the last
    // position is accepted.
    if (vertices > 0 && !byteCount(vertices - 1, stride, element, &span)) return nullptr;
    // The offset is compared first, so that have - offset cannot wrap below zero. Adding offset
    // and span instead could overflow.
    if (offset > have || span > have - offset) return nullptr;
    return found->second.data() + offset;
}

// One component of an array as the fixed pipeline takes it: integer colours and normals
// are mapped to 0..1 (unsigned) or -1..1 (signed); positions and texture coordinates keep
// their values, a short 100 is 100.
float component(const unsigned char *at, GLenum type, bool normalized) {
    switch (type) {
    case GL_UNSIGNED_BYTE: return normalized ? *at / 255.0f : *at;
    case GL_BYTE: {
        signed char v = *reinterpret_cast<const signed char *>(at);
        // The signed range has one more value below zero: -128 / 127 is about -1.008, so it is
        // raised to -1.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case GL_UNSIGNED_SHORT: { unsigned short v; std::memcpy(&v, at, 2); return normalized ? v / 65535.0f : v; }
    case GL_SHORT: { short v; std::memcpy(&v, at, 2); return normalized ? std::max(v / 32767.0f, -1.0f) : v; }
    case GL_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        // Divided as doubles, since a float cannot hold 4294967295 exactly. The largest value
        // still comes out as 1.
        return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
    }
    case GL_INT: {
        int32_t v;
        std::memcpy(&v, at, 4);
        return normalized ? static_cast<float>(std::max(v / 2147483647.0, -1.0)) : static_cast<float>(v);
    }
    case GL_DOUBLE: { double v; std::memcpy(&v, at, 8); return static_cast<float>(v); }
    default: { float v; std::memcpy(&v, at, 4); return v; }
    }
}

// The attributes of a draw from the client arrays: per attribute either floats for the
// vertices first..last or, where its array is off (sizes[a] 0), the current value.
struct Gathered {
    // Tightly packed floats, with entry 0 belonging to the draw's lowest index. bindAttributes can
    // therefore use a stride of 0.
    std::vector<float> data[GLSL_ATTR_COUNT];
    int sizes[GLSL_ATTR_COUNT];
    // Filled for each attribute, also those that have an array. bindAttributes reads them where
    // there is none.
    float constants[GLSL_ATTR_COUNT][4];
};

// The current values the attributes without an array take.
void currentValues(float (*out)[4]) {
    // Relies on the attribute order position, normal, colour, then the texture coordinates.
    // Position has no current value, so it falls back to (0, 0, 0, 1).
    const float *currents[GLSL_ATTR_COUNT] = {nullptr, server.current.normal, server.current.color};
    for (int unit = 0; unit < GLSL_TEXCOORD_ATTRIBUTES; unit++)
        currents[GLSL_ATTR_TEXCOORD0 + unit] = server.current.texcoord[unit];
    for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
        float c[4] = {0, 0, 0, 1};
        // A normal has three numbers, and its fourth keeps the default 1. Copying four would read
        // past the end of the array.
        if (currents[a]) std::memcpy(c, currents[a], (a == GLSL_ATTR_NORMAL ? 3 : 4) * sizeof(float));
        std::memcpy(out[a], c, sizeof c);
    }
}

// GL_NO_ERROR, or why the vertices first..last cannot be drawn: an array's buffer ends
// before them, or their copy does not fit in memory.
GLenum gather(GLuint first, GLuint last, Gathered *out) {
    const ClientArray *arrays[GLSL_ATTR_COUNT] = {&client.vertex, &client.normal, &client.color};
    for (int unit = 0; unit < GLSL_TEXCOORD_ATTRIBUTES; unit++) arrays[GLSL_ATTR_TEXCOORD0 + unit] = &client.texcoord[unit];
    currentValues(out->constants);
    // last is included, hence the + 1. In 64 bits even the range 0 to 4294967295 gives its true
    // count, 4294967296, where 32 bits would wrap to 0.
    const uint64_t count = uint64_t{last} - first + 1;
    for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
        const ClientArray &array = *arrays[a];
        out->data[a].clear();
        out->sizes[a] = 0;
        // A size of 0 has been stored just above, which marks the attribute as one that takes its
        // current value.
        if (!array.enabled) continue;
        const int size = a == GLSL_ATTR_NORMAL ? 3 : array.size;
        // Normals and colours are scaled to their range when they come as integers. Positions and
        // texture coordinates are not.
        const bool normalized = a == GLSL_ATTR_NORMAL || a == GLSL_ATTR_COLOR;
        const size_t element = typeSize(array.type);
        const size_t stride = array.stride ? static_cast<size_t>(array.stride) : size * element;
        // The range is checked from the array's first vertex to the last one drawn, because the
        // read below starts at base plus first strides.
        const unsigned char *base = arrayBase(array, size, uint64_t{last} + 1);
        // A size of 0 means that the array was switched on without a pointer ever being given. A
        // null client pointer ends here as well.
        if (!base || size == 0) return GL_INVALID_OPERATION;
        size_t bytes = 0;
        // Checks the size of the float copy, which can be larger than its source: a colour of 4
        // bytes becomes 16.
        if (!byteCount(count, static_cast<uint64_t>(size) * sizeof(float), 0, &bytes)) return GL_OUT_OF_MEMORY;
        out->data[a].resize(bytes / sizeof(float));
        float *to = out->data[a].data();
        for (size_t v = 0; v < count; v++) {
            // Reads vertex first + v but writes from the start of the copy, which is why
            // drawIndexed subtracts first from the indices.
            const unsigned char *at = base + (first + v) * stride;
            for (int k = 0; k < size; k++) *to++ = component(at + k * element, array.type, normalized);
        }
        out->sizes[a] = size;
    }
    return GL_NO_ERROR;
}

// Triangles (or the mode itself) for the indices of a primitive.
GLenum expand(GLenum mode, const std::vector<GLuint> &in, std::vector<GLuint> *out) {
    out->clear();
    switch (mode) {
    case GL_QUADS:
        for (size_t q = 0; q + 3 < in.size(); q += 4) {
            // A quad 0, 1, 2, 3 becomes the triangles 0, 1, 2 and 0, 2, 3.
            const GLuint t[6] = {in[q], in[q + 1], in[q + 2], in[q], in[q + 2], in[q + 3]};
            out->insert(out->end(), t, t + 6);
        }
        return GL_TRIANGLES;
    case GL_QUAD_STRIP:
        // Each step of two shares an edge with the quad before it, so 6 indices give two quads.
        // Writing the bound as q + 3 also avoids the wrap that size() - 3 would have for a short
        // list.
        for (size_t q = 0; q + 3 < in.size(); q += 2) {
            // A strip zigzags, so the outline of its first quad is 0, 1, 3, 2, and the triangles
            // are 0, 1, 3 and 0, 3, 2.
            const GLuint t[6] = {in[q], in[q + 1], in[q + 3], in[q], in[q + 3], in[q + 2]};
            out->insert(out->end(), t, t + 6);
        }
        return GL_TRIANGLES;
    case GL_POLYGON:
        // A fan around the first vertex: five indices give 0, 1, 2, then 0, 2, 3, then 0, 3, 4.
        for (size_t k = 1; k + 1 < in.size(); k++) {
            const GLuint t[3] = {in[0], in[k], in[k + 1]};
            out->insert(out->end(), t, t + 3);
        }
        return GL_TRIANGLES;
    default: *out = in; return mode;
    }
}

// Used for streamed draws and for those of a list. A buffer name or a size of 0 both select the
// constant.
void bindAttributes(const GLuint *buffers, const int *sizes, const float (*constants)[4]) {
    for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
        if (buffers[a] && sizes[a]) {
            emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffers[a]);
            // The pointer call remembers the buffer bound at that moment, so binding another one
            // for the next attribute, or none after the draw, leaves it valid.
            emscripten_glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, 0, nullptr);
            emscripten_glEnableVertexAttribArray(a);
        } else {
            // The vertex array object keeps its switches between draws, so an array left on by the
            // draw before has to be turned off, or the constant would not be used.
            emscripten_glDisableVertexAttribArray(a);
            emscripten_glVertexAttrib4f(a, constants[a][0], constants[a][1], constants[a][2], constants[a][3]);
        }
    }
}

// Leaves no buffer of the layer bound after a draw. The engine's bindings are not touched, as they
// are kept in client.
void restoreBuffers() {
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, 0);
    emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Throws std::bad_alloc where the draw's copies do not fit in memory.
void drawIndexed(GLenum mode, GLsizei count, GLenum type, const void *indices) {
    if (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE)
        return setError(GL_INVALID_ENUM);
    if (count < 0) return setError(GL_INVALID_VALUE);
    // Without a vertex array there is nothing to place, so the call is ignored and raises no
    // error.
    if (count == 0 || !client.vertex.enabled) return;
    const size_t indexSize = typeSize(type);
    const unsigned char *source = static_cast<const unsigned char *>(indices);
    if (client.elementBuffer) {
        auto found = bufferData.find(client.elementBuffer);
        // With an element buffer bound the argument is a byte offset, not an address, as in
        // OpenGL.
        const size_t offset = reinterpret_cast<size_t>(indices);
        size_t bytes = 0;
        if (found == bufferData.end() || !byteCount(static_cast<uint64_t>(count), indexSize, 0, &bytes) ||
            offset > found->second.size() || bytes > found->second.size() - offset)
            return setError(GL_INVALID_OPERATION);
        source = found->second.data() + offset;
    }
    if (!source) return;
    // Indices of any of the three types are widened to 32 bits, so the rest of the path and both
    // draw calls deal with one type.
    std::vector<GLuint> in(static_cast<size_t>(count));
    for (size_t k = 0; k < in.size(); k++) {
        const unsigned char *at = source + k * indexSize;
        if (type == GL_UNSIGNED_INT) std::memcpy(&in[k], at, 4);
        else if (type == GL_UNSIGNED_SHORT) { unsigned short v; std::memcpy(&v, at, 2); in[k] = v; }
        else in[k] = *at;
    }
    GLuint first = *std::min_element(in.begin(), in.end()), last = *std::max_element(in.begin(), in.end());
    // Shifts the indices to match gather's copy, which starts at first. Indices 1000, 1001 and
    // 1002 become 0, 1 and 2, and three vertices are copied, not 1003.
    for (GLuint &i : in) i -= first;
    std::vector<GLuint> expanded;
    // Works on indices alone, so the vertices of a split quad are shared and not copied twice.
    GLenum drawMode = expand(mode, in, &expanded);
    Gathered gathered;
    // Done before any WebGL2 call, so a refused draw leaves no buffer and no program changed.
    if (GLenum error = gather(first, last, &gathered); error != GL_NO_ERROR) return setError(error);
    // While a list records, the draw is stored and not shown. Only the vertices are frozen: the
    // program, the matrices and the current values are taken when glCallList runs.
    if (recordingList) {
        RecordedDraw draw{};
        for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
            draw.sizes[a] = gathered.sizes[a];
            // The buffer name stays 0 for such an attribute, and at the call it gets the current
            // value of that time.
            if (!gathered.sizes[a]) continue;
            emscripten_glGenBuffers(1, &draw.buffers[a]);
            emscripten_glBindBuffer(GL_ARRAY_BUFFER, draw.buffers[a]);
            emscripten_glBufferData(GL_ARRAY_BUFFER, gathered.data[a].size() * 4, gathered.data[a].data(), GL_STATIC_DRAW);
        }
        emscripten_glGenBuffers(1, &draw.indexBuffer);
        emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indexBuffer);
        emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, expanded.size() * 4, expanded.data(), GL_STATIC_DRAW);
        draw.count = static_cast<GLsizei>(expanded.size());
        draw.mode = drawMode;
        lists[recordingList].push_back(draw);
        restoreBuffers();
        return;
    }
    GLuint buffers[GLSL_ATTR_COUNT] = {};
    for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
        if (!gathered.sizes[a]) continue;
        buffers[a] = streamBuffers[a];
        emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffers[a]);
        // The whole store is replaced at each draw, so WebGL2 can give fresh memory and need not
        // wait for a draw that still reads the old contents.
        emscripten_glBufferData(GL_ARRAY_BUFFER, gathered.data[a].size() * 4, gathered.data[a].data(), GL_STREAM_DRAW);
    }
    // May switch to a built-in program, so finishDraw has to follow with the name returned here.
    GLuint used = prepareProgram(drawMode);
    bindAttributes(buffers, gathered.sizes, gathered.constants);
    // The last stream buffer is the one kept for indices. This binding must come before the draw,
    // which reads its indices from offset 0.
    emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamBuffers[GLSL_ATTR_COUNT]);
    emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, expanded.size() * 4, expanded.data(), GL_STREAM_DRAW);
    emscripten_glDrawElements(drawMode, static_cast<GLsizei>(expanded.size()), GL_UNSIGNED_INT, nullptr);
    restoreBuffers();
    finishDraw(used);
}

// Draws the vertices that glVertex3f collected since glBegin. Each vertex carries all its
// attributes, so the client arrays and their switches play no part.
void drawImmediate() {
    if (immediate.empty()) return;
    std::vector<GLuint> in(immediate.size()), expanded;
    for (size_t k = 0; k < in.size(); k++) in[k] = static_cast<GLuint>(k);
    GLenum mode = expand(beginMode, in, &expanded);
    std::vector<Vertex> vertices;
    vertices.reserve(expanded.size());
    // Writes the vertices out in expanded order, so the draw needs no index buffer. A quad's 4
    // vertices are sent as 6.
    for (GLuint k : expanded) vertices.push_back(immediate[k]);
    GLuint used = prepareProgram(mode);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, immediateBuffer);
    emscripten_glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(Vertex), vertices.data(), GL_STREAM_DRAW);
    // In attribute order, the same order bindAttributes and gather use.
    const size_t offsets[GLSL_ATTR_COUNT] = {offsetof(Vertex, position), offsetof(Vertex, normal),
                                             offsetof(Vertex, color), offsetof(Vertex, texcoord[0]),
                                             offsetof(Vertex, texcoord[1]), offsetof(Vertex, texcoord[2]),
                                             offsetof(Vertex, texcoord[3])};
    for (int a = 0; a < GLSL_ATTR_COUNT; a++) {
        emscripten_glVertexAttribPointer(a, a == GLSL_ATTR_NORMAL ? 3 : 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                         reinterpret_cast<const void *>(offsets[a]));
        emscripten_glEnableVertexAttribArray(a);
    }
    emscripten_glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
    restoreBuffers();
    finishDraw(used);
}

// Deletes the buffers of a list's draws and forgets them.
void deleteDraws(std::vector<RecordedDraw> *draws) {
    for (const RecordedDraw &draw : *draws) {
        for (GLuint b : draw.buffers)
            if (b) emscripten_glDeleteBuffers(1, &b);
        emscripten_glDeleteBuffers(1, &draw.indexBuffer);
    }
    draws->clear();
}

// ---- Textures --------------------------------------------------------------------------

GLenum wrapMode(GLint mode) { return mode == GL_CLAMP ? GL_CLAMP_TO_EDGE : static_cast<GLenum>(mode); }

// Any target but the 3D one is looked up among the 2D bindings.
GLuint boundTexture(GLenum target) {
    const TextureGroup &t = server.texture;
    return target == GL_TEXTURE_3D ? t.bound3D[t.activeUnit] : t.bound2D[t.activeUnit];
}

// Gives WebGL2 the filters of a 2D texture: as asked, but a depth texture without a compare
// mode is read one texel at a time (WebGL2 filters none), as the shadowed meshes' program
// takes its taps. With a compare mode (a shadow sampler) it filters as asked.
void applyFilters(GLenum target, GLuint texture) {
    // Creates the default entry for a texture whose filters were never set.
    const Sampling &sampling = samplings[texture];
    const bool nearest = textureKinds[texture] == TEXTURE_DEPTH && sampling.compareMode == GL_NONE;
    emscripten_glTexParameteri(target, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : sampling.minFilter);
    emscripten_glTexParameteri(target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : sampling.magFilter);
}

// What the bound texture now holds: its filters change where it becomes or stops being a
// depth texture.
void setKind(GLenum target, TextureKind kind) {
    // Reads the name bound to the active unit, so the texture must be bound before its image is
    // given, as OpenGL requires anyway.
    GLuint texture = boundTexture(target);
    TextureKind &was = textureKinds[texture];
    bool depth = was == TEXTURE_DEPTH || kind == TEXTURE_DEPTH;
    // Stored before applyFilters, which looks the kind up again to decide between the asked
    // filters and the nearest one.
    was = kind;
    // Going from colour to colour changes no filter, so the calls are saved in the common case.
    if (depth && target == GL_TEXTURE_2D) applyFilters(target, texture);
}

// The arguments for the WebGL2 image call, with the kind that setKind records. WebGL2 accepts only
// certain combinations of the first three, so they are chosen together.
struct Format {
    GLint internal;
    GLenum format, type;
    TextureKind kind;
};

// The WebGL2 form of a desktop texture format. An alpha or luminance-float texture the
// engine renders into becomes a renderable format whose channels the engine's programs read
// as they read the desktop's (ssao writes the same value to every channel; the scene's
// distance target is read through .r). Float alpha, intensity and luminance-alpha formats
// have no such form and are not mapped.
Format mapFormat(GLint internal, GLenum format, GLenum type, bool hasPixels) {
    switch (internal) {
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
        // Whatever depth size is asked for, 24 bits are used, a size WebGL2 can both render to and
        // sample.
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, TEXTURE_DEPTH};
    // The single value goes to the red channel, where a program that reads .r finds it as it did
    // with a luminance texture.
    case GL_LUMINANCE32F_ARB: case GL_R32F: return {GL_R32F, GL_RED, GL_FLOAT, TEXTURE_COLOR};
    case GL_LUMINANCE16F_ARB: case GL_R16F: return {GL_R16F, GL_RED, GL_FLOAT, TEXTURE_COLOR};
    case GL_RGB32F_ARB: return {GL_RGB32F, GL_RGB, GL_FLOAT, TEXTURE_COLOR};
    case GL_RGB16F_ARB: return {GL_RGB16F, GL_RGB, GL_FLOAT, TEXTURE_COLOR};
    case GL_RGBA32F_ARB: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, TEXTURE_COLOR};
    case GL_RGBA16F_ARB: return {GL_RGBA16F, GL_RGBA, GL_FLOAT, TEXTURE_COLOR};
    case GL_ALPHA8: case GL_ALPHA:
        // With pixels the caller's data has one byte per texel, so the format must stay
        // single-channel. Without them the texture is taken as a render target, and the RGBA8 form
        // below is used.
        if (hasPixels) return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, TEXTURE_COLOR};
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, TEXTURE_COLOR};
    case GL_LUMINANCE8: case GL_LUMINANCE: return {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, TEXTURE_COLOR};
    // The 3 is OpenGL 1.0's way of asking for a format, by its number of components.
    case GL_RGB8: case GL_RGB: case 3: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, TEXTURE_COLOR};
    default: return {GL_RGBA8, static_cast<GLenum>(format == GL_RGB ? GL_RGB : GL_RGBA), type, TEXTURE_COLOR};
    }
}

// ---- Names -----------------------------------------------------------------------------

const char EXTENSIONS[] = "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_depth_texture GL_ARB_shadow "
                          "GL_EXT_framebuffer_object GL_ARB_draw_buffers GL_ARB_shader_objects "
                          "GL_ARB_vertex_shader GL_ARB_fragment_shader GL_ARB_vertex_buffer_object "
                          "GL_ARB_texture_float GL_ARB_point_sprite GL_EXT_texture3D";

} // namespace

// ---- The layer's own entry points ----------------------------------------------------

void glLayerReset() {
    server = defaultServerState();
    client = ClientState{};
    modelview = MatrixStack();
    projection = MatrixStack();
    for (auto &s : textureStack) s = MatrixStack();
    attribStack.clear();
    clientStack.clear();
    inBegin = false;
    immediate.clear();
    // The objects of the context before are gone with it: nothing of theirs is deleted.
    lists.clear();
    nextList = 1;
    recordingList = 0;
    bufferData.clear();
    textureKinds.clear();
    samplings.clear();
    currentProgram = 0;
    layerError = GL_NO_ERROR;
    // Names from an earlier context mean nothing in the new one, so the built-in programs are
    // built again as draws need them.
    fixedPrograms.clear();
    programs.clear();
    shaders.clear();
    emscripten_glGenVertexArrays(1, &vertexArray);
    // Stays bound from here on. The attribute pointers and switches that bindAttributes sets are
    // stored in it.
    emscripten_glBindVertexArray(vertexArray);
    emscripten_glGenBuffers(GLSL_ATTR_COUNT + 1, streamBuffers);
    emscripten_glGenBuffers(1, &immediateBuffer);
    GLint viewport[4] = {};
    // Read before applyServerState, which would otherwise send the empty viewport of the defaults.
    emscripten_glGetIntegerv(GL_VIEWPORT, viewport);
    std::memcpy(server.viewport.box, viewport, sizeof viewport);
    applyServerState();
}

const char *glLayerExtensions() { return EXTENSIONS; }

// ---- OpenGL 1.x ------------------------------------------------------------------------

extern "C" {

GLenum glGetError() {
    GLenum error = layerError;
    // Reading clears both errors. If both are set, the layer's own is returned and WebGL2's is
    // dropped with it.
    layerError = GL_NO_ERROR;
    GLenum real = emscripten_glGetError();
    return error != GL_NO_ERROR ? error : real;
}

void glEnable(GLenum cap) { setCapability(cap, true); }
void glDisable(GLenum cap) { setCapability(cap, false); }

GLboolean glIsEnabled(GLenum cap) {
    int unit = server.texture.activeUnit;
    switch (cap) {
    case GL_BLEND: return server.enable.blend;
    case GL_ALPHA_TEST: return server.enable.alphaTest;
    case GL_CULL_FACE: return server.enable.cullFace;
    case GL_DEPTH_TEST: return server.enable.depthTest;
    case GL_STENCIL_TEST: return server.enable.stencilTest;
    case GL_LIGHTING: return server.enable.lighting;
    case GL_TEXTURE_2D: return server.enable.texture2D[unit];
    case GL_TEXTURE_3D: return server.enable.texture3D[unit];
    default: return GL_FALSE;
    }
}

void glAlphaFunc(GLenum func, GLclampf ref) {
    server.colorBuffer.alphaFunc = func;
    // Clamped to 0..1, as OpenGL does with this value. It reaches the shaders as a uniform at the
    // next draw, so no call is made here.
    server.colorBuffer.alphaRef = ref < 0 ? 0 : ref > 1 ? 1 : ref;
}
void glBlendFunc(GLenum s, GLenum d) {
    // As with the setters that follow, the value is recorded for glPushAttrib and glPopAttrib and
    // sent on at once. Changing one without the other would let a later applyServerState undo it.
    server.colorBuffer.blendSource = s, server.colorBuffer.blendDestination = d;
    emscripten_glBlendFunc(s, d);
}
void glDepthFunc(GLenum f) {
    server.depthBuffer.func = f;
    emscripten_glDepthFunc(f);
}
void glDepthMask(GLboolean m) {
    server.depthBuffer.mask = m;
    emscripten_glDepthMask(m);
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    bool *mask = server.colorBuffer.colorMask;
    // Stored as plain true or false, the form in which applyServerState passes them on.
    mask[0] = r, mask[1] = g, mask[2] = b, mask[3] = a;
    emscripten_glColorMask(r, g, b, a);
}
void glCullFace(GLenum m) {
    server.polygon.cullMode = m;
    emscripten_glCullFace(m);
}
void glFrontFace(GLenum m) {
    server.polygon.frontFace = m;
    emscripten_glFrontFace(m);
}
void glPolygonOffset(GLfloat f, GLfloat u) {
    server.polygon.offsetFactor = f, server.polygon.offsetUnits = u;
    emscripten_glPolygonOffset(f, u);
}
void glStencilFunc(GLenum f, GLint r, GLuint m) {
    server.stencil.func = f, server.stencil.ref = r, server.stencil.mask = m;
    emscripten_glStencilFunc(f, r, m);
}
void glStencilOp(GLenum a, GLenum b, GLenum c) {
    server.stencil.fail = a, server.stencil.depthFail = b, server.stencil.pass = c;
    emscripten_glStencilOp(a, b, c);
}
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    server.viewport.box[0] = x, server.viewport.box[1] = y, server.viewport.box[2] = w, server.viewport.box[3] = h;
    emscripten_glViewport(x, y, w, h);
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    float *clear = server.colorBuffer.clearColor;
    clear[0] = r, clear[1] = g, clear[2] = b, clear[3] = a;
    emscripten_glClearColor(r, g, b, a);
}
void glClearDepth(GLclampd d) {
    // WebGL2 takes this value as a float, so the double is narrowed once and the same number is
    // recorded and sent.
    server.depthBuffer.clear = static_cast<float>(d);
    emscripten_glClearDepthf(server.depthBuffer.clear);
}
// Passes on just the buffers WebGL2 has. Another bit, such as the accumulation buffer's, would
// make the whole call fail.
void glClear(GLbitfield mask) { emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)); }
// Recorded so that a push and a pop keep it. The draws here do not read it.
void glShadeModel(GLenum m) { server.lighting.shadeModel = m; }
void glPointSize(GLfloat size) {
    // Zero and negative sizes are refused and the old size stays. An accepted one is sent as a
    // uniform by prepareProgram, since WebGL2 sets point sizes in the vertex shader.
    if (size <= 0) return setError(GL_INVALID_VALUE);
    server.point.size = size;
}
void glHint(GLenum, GLenum) {}
void glFinish() { emscripten_glFinish(); }
void glFlush() { emscripten_glFlush(); }
void glMaterialfv(GLenum, GLenum, const GLfloat *) {}
void glMaterialf(GLenum, GLenum, GLfloat) {}
void glPixelStorei(GLenum p, GLint v) { emscripten_glPixelStorei(p, v); }
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid *p) {
    emscripten_glReadPixels(x, y, w, h, f, t, p);
}
void glReadBuffer(GLenum b) { emscripten_glReadBuffer(b); }
// WebGL2 knows the call for several buffers alone, so the single one is passed as a list of one.
void glDrawBuffer(GLenum b) { emscripten_glDrawBuffers(1, &b); }

const GLubyte *glGetString(GLenum name) {
    // Static, because the caller keeps the returned pointer after the function has ended.
    static std::string version;
    switch (name) {
    case GL_EXTENSIONS: return reinterpret_cast<const GLubyte *>(EXTENSIONS);
    case GL_VERSION:
        // The text begins with the desktop version, as code that reads the number from the front
        // expects, and WebGL's own version follows in brackets.
        version = std::string("2.1 (fixed-function layer over ") +
                  reinterpret_cast<const char *>(emscripten_glGetString(GL_VERSION)) + ")";
        return reinterpret_cast<const GLubyte *>(version.c_str());
    default: return emscripten_glGetString(name);
    }
}

void glGetIntegerv(GLenum p, GLint *v) {
    switch (p) {
    // Answers from the layer's own records where WebGL2 has no such state or the layer keeps it.
    // The rest is asked of WebGL2.
    case GL_MAX_TEXTURE_UNITS_ARB: *v = UNITS; return;
    case GL_MATRIX_MODE: *v = static_cast<GLint>(server.transform.matrixMode); return;
    case GL_ACTIVE_TEXTURE_ARB: *v = GL_TEXTURE0 + server.texture.activeUnit; return;
    case GL_CLIENT_ACTIVE_TEXTURE_ARB: *v = GL_TEXTURE0 + client.clientUnit; return;
    case GL_VIEWPORT: std::memcpy(v, server.viewport.box, sizeof server.viewport.box); return;
    // top is an index, while OpenGL's depth counts the current matrix too, hence the + 1.
    case GL_MODELVIEW_STACK_DEPTH: *v = modelview.top + 1; return;
    case GL_PROJECTION_STACK_DEPTH: *v = projection.top + 1; return;
    case GL_ATTRIB_STACK_DEPTH: *v = static_cast<GLint>(attribStack.size()); return;
    default: emscripten_glGetIntegerv(p, v);
    }
}

void glGetFloatv(GLenum p, GLfloat *v) {
    switch (p) {
    // Sixteen floats in the order the uniforms are sent, so a matrix read here can be given back
    // to glLoadMatrixf unchanged.
    case GL_MODELVIEW_MATRIX: std::memcpy(v, modelview.current().m, 64); return;
    case GL_PROJECTION_MATRIX: std::memcpy(v, projection.current().m, 64); return;
    case GL_TEXTURE_MATRIX: std::memcpy(v, textureStack[server.texture.activeUnit].current().m, 64); return;
    case GL_CURRENT_COLOR: std::memcpy(v, server.current.color, 16); return;
    default: emscripten_glGetFloatv(p, v);
    }
}

// Matrices.
void glMatrixMode(GLenum mode) { server.transform.matrixMode = mode; }
void glLoadIdentity() { setCurrent(mat4Identity()); }
void glLoadMatrixf(const GLfloat *m) {
    Mat4 matrix;
    std::memcpy(matrix.m, m, 64);
    setCurrent(matrix);
}
void glMultMatrixf(const GLfloat *m) {
    Mat4 matrix;
    std::memcpy(matrix.m, m, 64);
    // The new matrix goes on the right, so it applies to a vertex before those already there.
    // Translating and then rotating therefore turns the object first and moves it second.
    setCurrent(mat4Multiply(currentStack().current(), matrix));
}
void glPushMatrix() {
    // A full stack reports the overflow through setError, as an empty one does in glPopMatrix.
    if (!currentStack().push()) setError(GL_STACK_OVERFLOW);
}
void glPopMatrix() {
    if (!currentStack().pop()) setError(GL_STACK_UNDERFLOW);
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) { setCurrent(mat4Translate(currentStack().current(), x, y, z)); }
void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) { setCurrent(mat4Scale(currentStack().current(), x, y, z)); }
void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) { setCurrent(mat4Rotate(currentStack().current(), a, x, y, z)); }
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    // A pair of equal planes would make the projection divide by zero, so the matrix is left as it
    // was.
    if (l == r || b == t || n == f) return setError(GL_INVALID_VALUE);
    setCurrent(mat4Ortho(currentStack().current(), l, r, b, t, n, f));
}
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    // A perspective volume also needs both distances in front of the eye, which glOrtho does not
    // ask for.
    if (n <= 0 || f <= 0 || l == r || b == t || n == f) return setError(GL_INVALID_VALUE);
    setCurrent(mat4Frustum(currentStack().current(), l, r, b, t, n, f));
}
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    setCurrent(mat4Perspective(currentStack().current(), fovy, aspect, zNear, zFar));
}
void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux, GLdouble uy,
               GLdouble uz) {
    setCurrent(mat4LookAt(currentStack().current(), ex, ey, ez, cx, cy, cz, ux, uy, uz));
}
// The depth range -1 to 1 is the one OpenGL defines for this call.
void gluOrtho2D(GLdouble l, GLdouble r, GLdouble b, GLdouble t) { glOrtho(l, r, b, t, -1, 1); }

// Current values and immediate mode.
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    // Kept as given, even above 1. The built-in vertex shader does the clamping.
    server.current.color[0] = r, server.current.color[1] = g, server.current.color[2] = b, server.current.color[3] = a;
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { glColor4f(r, g, b, 1); }
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    float *n = server.current.normal;
    n[0] = x, n[1] = y, n[2] = z;
}
void glTexCoord2f(GLfloat s, GLfloat t) {
    float *c = server.current.texcoord[0];
    // Acts on unit 0 whichever unit is active, and resets r and q, so nothing from an earlier call
    // with four coordinates remains.
    c[0] = s, c[1] = t, c[2] = 0, c[3] = 1;
}
void glBegin(GLenum mode) {
    // A nested call is refused and the vertices collected so far are kept.
    if (inBegin) return setError(GL_INVALID_OPERATION);
    inBegin = true;
    beginMode = mode;
    immediate.clear();
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    // A vertex outside glBegin and glEnd is dropped without an error.
    if (!inBegin) return;
    Vertex v;
    v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1;
    // The current values are copied at the vertex, so a colour, normal or texture coordinate has
    // to be set before the vertex it is for.
    std::memcpy(v.normal, server.current.normal, sizeof v.normal);
    std::memcpy(v.color, server.current.color, sizeof v.color);
    std::memcpy(v.texcoord, server.current.texcoord, sizeof v.texcoord);
    immediate.push_back(v);
}
void glVertex2f(GLfloat x, GLfloat y) { glVertex3f(x, y, 0); }
void glEnd() {
    if (!inBegin) return setError(GL_INVALID_OPERATION);
    // Cleared before drawing, so that the next glBegin is accepted.
    inBegin = false;
    drawImmediate();
    immediate.clear();
}

// Client arrays.
void glEnableClientState(GLenum array) {
    // An array the layer does not keep gives null and is ignored.
    if (ClientArray *a = clientArray(array)) a->enabled = true;
}
void glDisableClientState(GLenum array) {
    if (ClientArray *a = clientArray(array)) a->enabled = false;
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *p) {
    // The smallest number of components differs by array: 2 for positions, 3 for colours and 1 for
    // texture coordinates. A normal always has 3, so its call takes no size.
    setArray(&client.vertex, size, 2, type, stride, p);
}
void glNormalPointer(GLenum type, GLsizei stride, const GLvoid *p) { setArray(&client.normal, 3, 3, type, stride, p); }
void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *p) {
    setArray(&client.color, size, 3, type, stride, p);
}
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *p) {
    setArray(&client.texcoord[client.clientUnit], size, 1, type, stride, p);
}
// A draw whose copies do not fit in memory is an error, as the desktop's would be, never
// an exception through the C interface.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
    try {
        drawIndexed(mode, count, type, indices);
    } catch (const std::bad_alloc &) {
        // Memory can run out after a list's buffers have been bound, so they are unbound before
        // the error is reported.
        restoreBuffers();
        setError(GL_OUT_OF_MEMORY);
    }
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (count < 0 || first < 0) return setError(GL_INVALID_VALUE);
    if (count == 0) return;
    GLuint element = client.elementBuffer;
    // drawIndexed would take the pointer below as an offset into a bound element buffer. The
    // binding is therefore set aside and put back at the end, also after a failed allocation.
    client.elementBuffer = 0;
    try {
        std::vector<GLuint> indices(static_cast<size_t>(count));
        // A first of 10 and a count of 3 give 10, 11 and 12. The sum of two non-negative 32-bit
        // signed numbers fits in an unsigned one, so it cannot wrap.
        for (size_t k = 0; k < indices.size(); k++) indices[k] = static_cast<GLuint>(first) + static_cast<GLuint>(k);
        drawIndexed(mode, count, GL_UNSIGNED_INT, indices.data());
    } catch (const std::bad_alloc &) {
        restoreBuffers();
        setError(GL_OUT_OF_MEMORY);
    }
    client.elementBuffer = element;
}

// Attribute stacks.
void glPushAttrib(GLbitfield mask) { attribStack.push_back({mask, server}); }
void glPopAttrib() {
    if (attribStack.empty()) return setError(GL_STACK_UNDERFLOW);
    // Copied, because the entry is destroyed by the pop on the next line.
    Pushed pushed = attribStack.back();
    attribStack.pop_back();
    const ServerState &s = pushed.state;
    const GLbitfield m = pushed.mask;
    EnableGroup &on = server.enable;
    const EnableGroup &was = s.enable;
    if (m & GL_CURRENT_BIT) server.current = s.current;
    // Restores the whole set of switches. The groups below copy theirs from the same saved record,
    // so a mask with both bits ends in the same state.
    if (m & GL_ENABLE_BIT) on = was;
    if (m & GL_COLOR_BUFFER_BIT) server.colorBuffer = s.colorBuffer, on.alphaTest = was.alphaTest, on.blend = was.blend;
    if (m & GL_DEPTH_BUFFER_BIT) server.depthBuffer = s.depthBuffer, on.depthTest = was.depthTest;
    if (m & GL_POLYGON_BIT)
        server.polygon = s.polygon, on.cullFace = was.cullFace, on.polygonOffsetFill = was.polygonOffsetFill;
    if (m & GL_LIGHTING_BIT) server.lighting = s.lighting, on.lighting = was.lighting;
    if (m & GL_FOG_BIT) on.fog = was.fog;
    if (m & GL_POINT_BIT) server.point = s.point, on.pointSprite = was.pointSprite;
    if (m & GL_STENCIL_BUFFER_BIT) server.stencil = s.stencil, on.stencilTest = was.stencilTest;
    if (m & GL_VIEWPORT_BIT) server.viewport = s.viewport;
    if (m & GL_TRANSFORM_BIT) server.transform = s.transform, on.normalize = was.normalize;
    if (m & GL_TEXTURE_BIT) {
        // Brings back the active unit as well as the bindings, environments and planes of all
        // units, so a later texture call goes to the unit chosen before the push.
        server.texture = s.texture;
        std::memcpy(on.texture2D, was.texture2D, sizeof on.texture2D);
        std::memcpy(on.texture3D, was.texture3D, sizeof on.texture3D);
        std::memcpy(on.texgen, was.texgen, sizeof on.texgen);
    }
    // The records are right at this point but WebGL2 still has the newer state, so everything it
    // holds is sent again.
    applyServerState();
}
// Saves the arrays, the client unit and the buffer bindings together, whatever the mask. Nothing
// has to be sent on a pop, since WebGL2 is not told of this state until a draw.
void glPushClientAttrib(GLbitfield) { clientStack.push_back(client); }
void glPopClientAttrib() {
    if (clientStack.empty()) return setError(GL_STACK_UNDERFLOW);
    client = clientStack.back();
    clientStack.pop_back();
}

// Display lists: the draws made while a list records are kept in buffers of their own and
// drawn again, with the state of the moment, when it is called.
GLuint glGenLists(GLsizei range) {
    if (range <= 0) return 0;
    GLuint first = nextList;
    // Hands out a run of consecutive names and does not reuse them before a reset: after a first
    // call for 3 lists returns 1, the next returns 4.
    nextList += static_cast<GLuint>(range);
    return first;
}
void glNewList(GLuint list, GLenum) {
    if (list == 0 || recordingList) return setError(GL_INVALID_OPERATION);
    recordingList = list;
    // Indexing creates the entry, so a list that records no draw still exists. Draws from an
    // earlier recording under the same name are freed here, not at glEndList.
    deleteDraws(&lists[list]);
}
void glEndList() {
    if (!recordingList) return setError(GL_INVALID_OPERATION);
    recordingList = 0;
}
void glCallList(GLuint list) {
    auto found = lists.find(list);
    // Calling a list that was never recorded does nothing, as in OpenGL.
    if (found == lists.end()) return;
    float currents[GLSL_ATTR_COUNT][4];
    // Read once for the whole list, since playing it back does not change the current values.
    currentValues(currents);
    for (const RecordedDraw &draw : found->second) {
        // Done for each draw, as a list may mix modes, and points can need another built-in
        // program than triangles.
        GLuint used = prepareProgram(draw.mode);
        bindAttributes(draw.buffers, draw.sizes, currents);
        emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indexBuffer);
        emscripten_glDrawElements(draw.mode, draw.count, GL_UNSIGNED_INT, nullptr);
        restoreBuffers();
        finishDraw(used);
    }
}
void glDeleteLists(GLuint list, GLsizei range) {
    for (GLsizei k = 0; k < range; k++) {
        auto found = lists.find(list + k);
        // Names in the range that were never recorded are passed over, so a whole block from
        // glGenLists can be deleted.
        if (found == lists.end()) continue;
        deleteDraws(&found->second);
        lists.erase(found);
    }
}

// Textures.
void glGenTextures(GLsizei n, GLuint *t) { emscripten_glGenTextures(n, t); }
void glDeleteTextures(GLsizei n, const GLuint *t) {
    for (GLsizei k = 0; k < n; k++) {
        // The records go with the name, so that old filters or a depth kind cannot be applied to
        // another texture.
        textureKinds.erase(t[k]);
        samplings.erase(t[k]);
        for (int unit = 0; unit < UNITS; unit++) {
            // OpenGL resets a binding to 0 when its texture is deleted. Without this,
            // applyServerState would bind the dead name again, and fixedProgram would count the
            // unit as textured.
            if (server.texture.bound2D[unit] == t[k]) server.texture.bound2D[unit] = 0;
            if (server.texture.bound3D[unit] == t[k]) server.texture.bound3D[unit] = 0;
        }
    }
    emscripten_glDeleteTextures(n, t);
}
void glBindTexture(GLenum target, GLuint t) {
    if (target == GL_TEXTURE_3D) server.texture.bound3D[server.texture.activeUnit] = t;
    else server.texture.bound2D[server.texture.activeUnit] = t;
    emscripten_glBindTexture(target, t);
}
void glTexParameteri(GLenum target, GLenum p, GLint v) {
    // Wrap modes are translated before anything else, and then take the plain path at the end.
    if (p == GL_TEXTURE_WRAP_S || p == GL_TEXTURE_WRAP_T || p == GL_TEXTURE_WRAP_R) v = static_cast<GLint>(wrapMode(v));
    const bool sampling = p == GL_TEXTURE_MIN_FILTER || p == GL_TEXTURE_MAG_FILTER || p == GL_TEXTURE_COMPARE_MODE;
    if (target == GL_TEXTURE_2D && sampling) {
        GLuint texture = boundTexture(target);
        // Remembers the wish even if it cannot be followed yet: a filter asked for on a depth
        // texture takes effect once a compare mode is set.
        Sampling &asked = samplings[texture];
        if (p == GL_TEXTURE_MIN_FILTER) asked.minFilter = v;
        else if (p == GL_TEXTURE_MAG_FILTER) asked.magFilter = v;
        else asked.compareMode = v;
        // The compare mode itself is sent first. The filters follow even though they were not
        // named, because this mode decides whether a depth texture may be filtered.
        if (p == GL_TEXTURE_COMPARE_MODE) emscripten_glTexParameteri(target, p, v);
        return applyFilters(target, texture);
    }
    // How the desktop shows depth as a colour: the engine's programs read the .r it keeps.
    if (p == GL_DEPTH_TEXTURE_MODE) return;
    // Not a parameter WebGL2 has, so it is dropped and not passed on to raise an error.
    if (p == GL_GENERATE_MIPMAP) return;
    emscripten_glTexParameteri(target, p, v);
}
void glTexParameterf(GLenum target, GLenum p, GLfloat v) { glTexParameteri(target, p, static_cast<GLint>(v)); }
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const GLvoid *pixels) {
    if (border != 0) return setError(GL_INVALID_VALUE);
    Format f = mapFormat(internal, format, type, pixels != nullptr);
    // Recorded before the upload, for the texture bound to the active unit.
    setKind(target, f.kind);
    // The mapped format fixes the type at unsigned int whatever the caller named, so the caller's
    // pixels might not match it. Only the storage is made.
    if (f.kind == TEXTURE_DEPTH) pixels = nullptr;
    emscripten_glTexImage2D(target, level, f.internal, w, h, 0, f.format, f.type, pixels);
}
void glTexEnvi(GLenum target, GLenum p, GLint v) {
    // Uses a target of its own, so it is handled before the check for GL_TEXTURE_ENV. The switch
    // belongs to the active unit and matters when points are drawn as sprites.
    if (target == GL_POINT_SPRITE_ARB && p == GL_COORD_REPLACE_ARB) {
        server.texture.env[server.texture.activeUnit].coordReplace = v != 0;
        return;
    }
    // An unknown target, an unknown parameter and a refused value all give the same error, and the
    // environment stays as it was.
    if (target != GL_TEXTURE_ENV || !server.texture.env[server.texture.activeUnit].set(p, v)) setError(GL_INVALID_ENUM);
}
void glTexEnvf(GLenum target, GLenum p, GLfloat v) { glTexEnvi(target, p, static_cast<GLint>(v)); }
void glTexEnvfv(GLenum target, GLenum p, const GLfloat *v) {
    if (target == GL_TEXTURE_ENV && p == GL_TEXTURE_ENV_COLOR) {
        float *color = server.texture.env[server.texture.activeUnit].color;
        // Clamped on the way in, as the fixed pipeline does, since the colour goes to the shader
        // unchanged.
        for (int k = 0; k < 4; k++) color[k] = v[k] < 0 ? 0 : v[k] > 1 ? 1 : v[k];
        return;
    }
    // The other parameters hold a single value, so the first number is enough.
    glTexEnvi(target, p, static_cast<GLint>(v[0]));
}
void glTexGeni(GLenum coord, GLenum p, GLint v) {
    // The four coordinate enums are consecutive, which allows both the range check and the index.
    // Another parameter or coordinate is ignored.
    if (p == GL_TEXTURE_GEN_MODE && coord >= GL_S && coord <= GL_Q)
        server.texture.texgenMode[server.texture.activeUnit][coord - GL_S] = static_cast<GLenum>(v);
}
void glTexGenfv(GLenum coord, GLenum p, const GLfloat *v) {
    if (coord < GL_S || coord > GL_Q) return;
    if (p == GL_OBJECT_PLANE) {
        // Four floats, stored as given, because the shader multiplies this plane with the
        // untransformed vertex.
        std::memcpy(server.texture.objectPlane[server.texture.activeUnit][coord - GL_S], v, 16);
    } else if (p == GL_EYE_PLANE) {
        // Kept in eye space: the plane times the inverse of the modelview matrix of the moment.
        Mat4 inverse = mat4Inverse(modelview.current());
        // The modelview matrix of this moment counts, not that of the draw, so the camera must be
        // set first. With a modelview that moves by -5 along z, the plane (0, 0, 1, 0) is kept as
        // (0, 0, 1, 5), and its product with the eye position gives back the z from before the
        // move.
        float *plane = server.texture.eyePlane[server.texture.activeUnit][coord - GL_S];
        for (int j = 0; j < 4; j++)
            plane[j] = v[0] * inverse.m[j * 4] + v[1] * inverse.m[j * 4 + 1] + v[2] * inverse.m[j * 4 + 2] +
                       v[3] * inverse.m[j * 4 + 3];
    }
    else glTexGeni(coord, p, static_cast<GLint>(v[0]));
}

GLint gluBuild2DMipmaps(GLenum target, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void *data) {
    // One layout is accepted, and the level callback below relies on it. The internal format the
    // caller asks for is ignored and RGBA8 is used.
    if (format != GL_RGBA || type != GL_UNSIGNED_BYTE) return GLU_INVALID_ENUM;
    if (width <= 0 || height <= 0) return GLU_INVALID_VALUE;
    setKind(target, TEXTURE_COLOR);
    // A local copy whose address goes through the chain as its context: the callback is a plain
    // function pointer, so the lambda cannot capture the target.
    GLenum t = target;
    gluMipmapChain(
        width, height, static_cast<const unsigned char *>(data),
        [](int l, int w, int h, const unsigned char *pixels, void *context) {
            emscripten_glTexImage2D(*static_cast<GLenum *>(context), l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                    pixels);
        },
        &t);
    return 0;
}

} // extern "C"

// ---- Beyond 1.1: handed out by name ----------------------------------------------------

namespace {

void layerActiveTexture(GLenum unit) {
    // The subtraction is unsigned, so an enum below GL_TEXTURE0 wraps and turns negative in the
    // cast. The check on the next line then rejects it.
    int index = static_cast<int>(unit - GL_TEXTURE0);
    if (index < 0 || index >= UNITS) return setError(GL_INVALID_ENUM);
    server.texture.activeUnit = index;
    emscripten_glActiveTexture(unit);
}
void layerClientActiveTexture(GLenum unit) {
    int index = static_cast<int>(unit - GL_TEXTURE0);
    if (index < 0 || index >= UNITS) return setError(GL_INVALID_ENUM);
    // No WebGL2 call is needed, because client arrays exist in the layer alone.
    client.clientUnit = index;
}
void layerMultiTexCoord4f(GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    int index = static_cast<int>(unit - GL_TEXTURE0);
    if (index < 0 || index >= UNITS) return setError(GL_INVALID_ENUM);
    // The unit is named in the call, so the active unit is neither used nor changed.
    float *c = server.current.texcoord[index];
    c[0] = s, c[1] = t, c[2] = r, c[3] = q;
}
void layerMultiTexCoord2f(GLenum unit, GLfloat s, GLfloat t) { layerMultiTexCoord4f(unit, s, t, 0, 1); }
void layerMultiTexCoord3f(GLenum unit, GLfloat s, GLfloat t, GLfloat r) { layerMultiTexCoord4f(unit, s, t, r, 1); }

void layerTexImage3D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint border,
                     GLenum format, GLenum type, const GLvoid *pixels) {
    if (border != 0) return setError(GL_INVALID_VALUE);
    Format f = mapFormat(internal, format, type, pixels != nullptr);
    // Shares the format mapping with 2D images but keeps no kind, since setKind changes filters
    // for 2D textures only.
    emscripten_glTexImage3D(target, level, f.internal, w, h, d, 0, f.format, f.type, pixels);
}
void layerCopyTexSubImage3D(GLenum target, GLint level, GLint xo, GLint yo, GLint zo, GLint x, GLint y, GLsizei w,
                            GLsizei h) {
    emscripten_glCopyTexSubImage3D(target, level, xo, yo, zo, x, y, w, h);
}

void layerRenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    // WebGL2 needs a sized depth format and has no 32-bit integer one, so both requests become 24
    // bits. Other formats pass through.
    if (format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT32) format = GL_DEPTH_COMPONENT24;
    emscripten_glRenderbufferStorage(target, format, w, h);
}
// WebGL2 has no one-dimensional textures, so the call cannot be carried out and says so through
// the error.
void layerFramebufferTexture1D(GLenum, GLenum, GLenum, GLuint, GLint) { setError(GL_INVALID_OPERATION); }
void layerFramebufferTexture3D(GLenum target, GLenum attachment, GLenum, GLuint t, GLint level, GLint layer) {
    // The layer call takes the slice directly, so the texture target the desktop passes is not
    // needed.
    emscripten_glFramebufferTextureLayer(target, attachment, t, level, layer);
}
void layerDrawBuffers(GLsizei n, const GLenum *buffers) { emscripten_glDrawBuffers(n, buffers); }

// Shader objects.
void layerDeleteObject(GLuint handle) {
    // One entry point deletes both kinds of object. erase returns how many entries it removed,
    // which shows what the handle was, and a handle in neither map is ignored.
    if (shaders.erase(handle)) emscripten_glDeleteShader(handle);
    else if (programs.erase(handle)) emscripten_glDeleteProgram(handle);
}
// The argument is ignored, because the program in use is the one handle that can be asked for.
GLuint layerGetHandle(GLenum) { return currentProgram; }
void layerDetachObject(GLuint program, GLuint shader) { emscripten_glDetachShader(program, shader); }
GLuint layerCreateShaderObject(GLenum type) {
    GLuint shader = emscripten_glCreateShader(type);
    // The type is remembered because the rewrite has to know which kind of shader it is given.
    if (shader) shaders[shader] = {type == GL_FRAGMENT_SHADER, "", "", 0};
    return shader;
}
void layerShaderSource(GLuint shader, GLsizei count, const GLchar **strings, const GLint *lengths) {
    auto found = shaders.find(shader);
    if (found == shaders.end()) return setError(GL_INVALID_VALUE);
    std::string source;
    for (GLsizei k = 0; k < count; k++) {
        if (!strings[k]) continue;
        // A missing length table or a negative entry means that the piece ends at its null
        // character. Otherwise exactly that many characters are taken.
        if (lengths && lengths[k] >= 0) source.append(strings[k], static_cast<size_t>(lengths[k]));
        else source += strings[k];
    }
    // Replaces the earlier text. WebGL2 sees nothing of it until layerCompileShader has rewritten
    // it.
    found->second.source = source;
}
void layerCompileShader(GLuint shader) {
    auto found = shaders.find(shader);
    if (found == shaders.end()) return setError(GL_INVALID_VALUE);
    GlslRewrite rewritten = glslRewrite(found->second.source, found->second.fragment);
    found->second.uses = rewritten.uses;
    found->second.log.clear();
    // A source the rewrite refuses is compiled as it is, so that the compiler's log names the fault.
    const std::string &text = rewritten.ok ? rewritten.text : found->second.source;
    const char *source = text.c_str();
    emscripten_glShaderSource(shader, 1, &source, nullptr);
    emscripten_glCompileShader(shader);
    // Kept apart from WebGL's log, and layerGetInfoLog joins the two.
    if (!rewritten.ok) found->second.log = "rewrite: " + rewritten.error + "\n";
}
GLuint layerCreateProgramObject() {
    GLuint program = emscripten_glCreateProgram();
    if (program) programs[program] = Program{};
    return program;
}
void layerAttachObject(GLuint program, GLuint shader) { emscripten_glAttachShader(program, shader); }
void layerLinkProgram(GLuint program) {
    emscripten_glLinkProgram(program);
    auto found = programs.find(program);
    if (found == programs.end()) return;
    GLint linked = 0;
    emscripten_glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Linking may move the uniforms, so the locations are read anew. After a failed link there are
    // none to ask for.
    if (linked) lookUpBuiltins(program, found->second);
}
void layerUseProgramObject(GLuint program) {
    // With 0 the next draw picks a built-in program by the fixed pipeline's state.
    currentProgram = program;
    emscripten_glUseProgram(program);
}
void layerValidateProgram(GLuint program) { emscripten_glValidateProgram(program); }

void layerGetObjectParameteriv(GLuint object, GLenum p, GLint *v) {
    // Shaders are looked up first, and a handle not found there is treated as a program.
    auto shader = shaders.find(object);
    if (shader != shaders.end()) {
        switch (p) {
        case GL_OBJECT_COMPILE_STATUS_ARB: emscripten_glGetShaderiv(object, GL_COMPILE_STATUS, v); return;
        case GL_OBJECT_INFO_LOG_LENGTH_ARB: {
            GLint length = 0;
            // Adds the rewrite's message to WebGL's length, so that a caller who allocates this
            // much has room for the joined log of layerGetInfoLog and its ending null.
            emscripten_glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
            *v = length + static_cast<GLint>(shader->second.log.size()) + 1;
            return;
        }
        case GL_OBJECT_TYPE_ARB: *v = GL_SHADER_OBJECT_ARB; return;
        case GL_OBJECT_SUBTYPE_ARB: *v = shader->second.fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER; return;
        default: emscripten_glGetShaderiv(object, p, v); return;
        }
    }
    switch (p) {
    case GL_OBJECT_LINK_STATUS_ARB: emscripten_glGetProgramiv(object, GL_LINK_STATUS, v); return;
    case GL_OBJECT_VALIDATE_STATUS_ARB: emscripten_glGetProgramiv(object, GL_VALIDATE_STATUS, v); return;
    case GL_OBJECT_INFO_LOG_LENGTH_ARB: emscripten_glGetProgramiv(object, GL_INFO_LOG_LENGTH, v); *v += 1; return;
    case GL_OBJECT_ATTACHED_OBJECTS_ARB: emscripten_glGetProgramiv(object, GL_ATTACHED_SHADERS, v); return;
    case GL_OBJECT_ACTIVE_UNIFORMS_ARB: emscripten_glGetProgramiv(object, GL_ACTIVE_UNIFORMS, v); return;
    case GL_OBJECT_TYPE_ARB: *v = GL_PROGRAM_OBJECT_ARB; return;
    default: emscripten_glGetProgramiv(object, p, v); return;
    }
}
void layerGetObjectParameterfv(GLuint object, GLenum p, GLfloat *v) {
    // Starts at 0, so a query that writes nothing still returns a defined number.
    GLint value = 0;
    layerGetObjectParameteriv(object, p, &value);
    *v = static_cast<GLfloat>(value);
}
void layerGetInfoLog(GLuint object, GLsizei max, GLsizei *length, GLchar *log) {
    if (max <= 0 || !log) return;
    std::string text;
    auto shader = shaders.find(object);
    char buffer[8192] = {};
    if (shader != shaders.end()) {
        emscripten_glGetShaderInfoLog(object, sizeof buffer, nullptr, buffer);
        text = shader->second.log + buffer;
    } else {
        emscripten_glGetProgramInfoLog(object, sizeof buffer, nullptr, buffer);
        text = buffer;
    }
    // Leaves room for the null character: with max 5, a log of 8 characters is cut to 4 and length
    // is set to 4. layerGetShaderSource cuts its text in the same way.
    size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::memcpy(log, text.data(), n);
    log[n] = 0;
    if (length) *length = static_cast<GLsizei>(n);
}
void layerGetAttachedObjects(GLuint program, GLsizei max, GLsizei *count, GLuint *objects) {
    emscripten_glGetAttachedShaders(program, max, count, objects);
}
GLint layerGetUniformLocation(GLuint program, const GLchar *name) {
    // In GLSL ES 3.00 texture is the name of a built-in function, so a uniform of that name goes
    // by another one in the rewritten text. The engine still asks under its own.
    if (name && std::strcmp(name, "texture") == 0) return emscripten_glGetUniformLocation(program, "tack_texture");
    return emscripten_glGetUniformLocation(program, name);
}
void layerGetActiveUniform(GLuint program, GLuint index, GLsizei max, GLsizei *length, GLint *size, GLenum *type,
                           GLchar *name) {
    emscripten_glGetActiveUniform(program, index, max, length, size, type, name);
}
void layerGetUniformfv(GLuint program, GLint location, GLfloat *v) { emscripten_glGetUniformfv(program, location, v); }
void layerGetUniformiv(GLuint program, GLint location, GLint *v) { emscripten_glGetUniformiv(program, location, v); }
void layerGetShaderSource(GLuint shader, GLsizei max, GLsizei *length, GLchar *source) {
    if (max <= 0 || !source) return;
    auto found = shaders.find(shader);
    // Gives back the text the engine set, not the rewritten one. An unknown handle yields an empty
    // string.
    std::string text = found == shaders.end() ? "" : found->second.source;
    size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::memcpy(source, text.data(), n);
    source[n] = 0;
    if (length) *length = static_cast<GLsizei>(n);
}
void layerGetProgramiv(GLuint program, GLenum p, GLint *v) { emscripten_glGetProgramiv(program, p, v); }

// Buffer objects: the layer keeps a copy of each, since the client arrays are read on the CPU.
void layerGenBuffers(GLsizei n, GLuint *b) { emscripten_glGenBuffers(n, b); }
void layerBindBuffer(GLenum target, GLuint b) {
    // Only noted here. The draws read the copy in bufferData, and binding in WebGL2 would
    // interfere with the layer's own buffers.
    if (target == GL_ARRAY_BUFFER) client.arrayBuffer = b;
    else if (target == GL_ELEMENT_ARRAY_BUFFER) client.elementBuffer = b;
}
void layerBufferData(GLenum target, GLsizeiptr size, const GLvoid *data, GLenum) {
    GLuint b = target == GL_ARRAY_BUFFER ? client.arrayBuffer : target == GL_ELEMENT_ARRAY_BUFFER ? client.elementBuffer : 0;
    // Needs a buffer bound to one of the two targets. Any other target leaves b at 0 and ends here
    // too.
    if (b == 0 || size < 0) return setError(GL_INVALID_OPERATION);
    std::vector<unsigned char> &copy = bufferData[b];
    // The contents stay zero when no data is given, so a draw from a buffer that was only sized
    // reads defined values. The data is not sent to WebGL2.
    copy.assign(static_cast<size_t>(size), 0);
    if (data) std::memcpy(copy.data(), data, static_cast<size_t>(size));
}
void layerDeleteBuffers(GLsizei n, const GLuint *b) {
    for (GLsizei k = 0; k < n; k++) {
        // An array that still points into the deleted buffer keeps its name. arrayBase then finds
        // no copy, and the draw ends in GL_INVALID_OPERATION.
        bufferData.erase(b[k]);
        if (client.arrayBuffer == b[k]) client.arrayBuffer = 0;
        if (client.elementBuffer == b[k]) client.elementBuffer = 0;
    }
    emscripten_glDeleteBuffers(n, b);
}

struct Proc {
    // The name the engine asks for, extension suffix included, which must match letter for letter.
    const char *name;
    void *address;
};

#define PROC(name, function) {name, reinterpret_cast<void *>(function)}
// Entries that need no translation point straight at WebGL2's function; the others go through the
// layer so that its records stay right.
const Proc PROCS[] = {
    PROC("glMultiTexCoord2fARB", layerMultiTexCoord2f),
    PROC("glActiveTextureARB", layerActiveTexture),
    PROC("glClientActiveTextureARB", layerClientActiveTexture),
    PROC("glMultiTexCoord3fARB", layerMultiTexCoord3f),
    PROC("glMultiTexCoord4fARB", layerMultiTexCoord4f),
    PROC("glTexImage3D", layerTexImage3D),
    PROC("glCopyTexSubImage3D", layerCopyTexSubImage3D),
    PROC("glIsRenderbufferEXT", emscripten_glIsRenderbuffer),
    PROC("glBindRenderbufferEXT", emscripten_glBindRenderbuffer),
    PROC("glDeleteRenderbuffersEXT", emscripten_glDeleteRenderbuffers),
    PROC("glGenRenderbuffersEXT", emscripten_glGenRenderbuffers),
    PROC("glRenderbufferStorageEXT", layerRenderbufferStorage),
    PROC("glGetRenderbufferParameterivEXT", emscripten_glGetRenderbufferParameteriv),
    PROC("glIsFramebufferEXT", emscripten_glIsFramebuffer),
    PROC("glBindFramebufferEXT", emscripten_glBindFramebuffer),
    PROC("glDeleteFramebuffersEXT", emscripten_glDeleteFramebuffers),
    PROC("glGenFramebuffersEXT", emscripten_glGenFramebuffers),
    PROC("glCheckFramebufferStatusEXT", emscripten_glCheckFramebufferStatus),
    PROC("glFramebufferTexture1DEXT", layerFramebufferTexture1D),
    PROC("glFramebufferTexture2DEXT", emscripten_glFramebufferTexture2D),
    PROC("glFramebufferTexture3DEXT", layerFramebufferTexture3D),
    PROC("glFramebufferRenderbufferEXT", emscripten_glFramebufferRenderbuffer),
    PROC("glGetFramebufferAttachmentParameterivEXT", emscripten_glGetFramebufferAttachmentParameteriv),
    PROC("glGenerateMipmapEXT", emscripten_glGenerateMipmap),
    PROC("glDrawBuffersARB", layerDrawBuffers),
    PROC("glDeleteObjectARB", layerDeleteObject),
    PROC("glGetHandleARB", layerGetHandle),
    PROC("glDetachObjectARB", layerDetachObject),
    PROC("glCreateShaderObjectARB", layerCreateShaderObject),
    PROC("glShaderSourceARB", layerShaderSource),
    PROC("glCompileShaderARB", layerCompileShader),
    PROC("glCreateProgramObjectARB", layerCreateProgramObject),
    PROC("glAttachObjectARB", layerAttachObject),
    PROC("glLinkProgramARB", layerLinkProgram),
    PROC("glUseProgramObjectARB", layerUseProgramObject),
    PROC("glValidateProgramARB", layerValidateProgram),
    PROC("glUniform1fARB", emscripten_glUniform1f),
    PROC("glUniform2fARB", emscripten_glUniform2f),
    PROC("glUniform3fARB", emscripten_glUniform3f),
    PROC("glUniform4fARB", emscripten_glUniform4f),
    PROC("glUniform1iARB", emscripten_glUniform1i),
    PROC("glUniform2iARB", emscripten_glUniform2i),
    PROC("glUniform3iARB", emscripten_glUniform3i),
    PROC("glUniform4iARB", emscripten_glUniform4i),
    PROC("glUniform1fvARB", emscripten_glUniform1fv),
    PROC("glUniform2fvARB", emscripten_glUniform2fv),
    PROC("glUniform3fvARB", emscripten_glUniform3fv),
    PROC("glUniform4fvARB", emscripten_glUniform4fv),
    PROC("glUniform1ivARB", emscripten_glUniform1iv),
    PROC("glUniform2ivARB", emscripten_glUniform2iv),
    PROC("glUniform3ivARB", emscripten_glUniform3iv),
    PROC("glUniform4ivARB", emscripten_glUniform4iv),
    PROC("glUniformMatrix2fvARB", emscripten_glUniformMatrix2fv),
    PROC("glUniformMatrix3fvARB", emscripten_glUniformMatrix3fv),
    PROC("glUniformMatrix4fvARB", emscripten_glUniformMatrix4fv),
    PROC("glGetObjectParameterfvARB", layerGetObjectParameterfv),
    PROC("glGetObjectParameterivARB", layerGetObjectParameteriv),
    PROC("glGetInfoLogARB", layerGetInfoLog),
    PROC("glGetAttachedObjectsARB", layerGetAttachedObjects),
    PROC("glGetUniformLocationARB", layerGetUniformLocation),
    PROC("glGetActiveUniformARB", layerGetActiveUniform),
    PROC("glGetUniformfvARB", layerGetUniformfv),
    PROC("glGetUniformivARB", layerGetUniformiv),
    PROC("glGetShaderSourceARB", layerGetShaderSource),
    PROC("glGetProgramivARB", layerGetProgramiv),
    PROC("glGenBuffersARB", layerGenBuffers),
    PROC("glBindBufferARB", layerBindBuffer),
    PROC("glBufferDataARB", layerBufferData),
    PROC("glDeleteBuffersARB", layerDeleteBuffers),
};
#undef PROC

} // namespace

void *glLayerProc(const char *name) {
    // A null or unknown name gives null, which tells the caller that the function is not
    // available.
    if (!name) return nullptr;
    for (const Proc &proc : PROCS)
        if (std::strcmp(proc.name, name) == 0) return proc.address;
    return nullptr;
}

// Sets the alpha of the whole canvas to 1 and leaves its colours alone, since a browser may blend
// a canvas with the page behind it by that alpha. To be called when the frame has been drawn.
void glLayerOpaqueFrame() {
    GLint framebuffer = 0;
    // The framebuffer binding is not part of the layer's records, so it is read from WebGL2 here
    // and put back by hand.
    emscripten_glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The scissor test limits clears too, so left on it could keep part of the canvas from being
    // reached.
    emscripten_glDisable(GL_SCISSOR_TEST);
    // Lets the clear write alpha only. The colour mask, the clear colour and the scissor switch
    // are changed behind the records, and applyServerState at the end restores them from there.
    emscripten_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    emscripten_glClearColor(0, 0, 0, 1);
    emscripten_glClear(GL_COLOR_BUFFER_BIT);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    applyServerState();
}
