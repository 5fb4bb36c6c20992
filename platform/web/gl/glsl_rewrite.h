// The desktop GLSL 1.20 the engine's programs are written in, rewritten as GLSL ES 3.00 for
// WebGL2 at load time: the version line and precision, attribute/varying as in/out, the
// texture lookups under their new names, and every built-in the desktop feeds (vertex
// attributes, matrices, the fragment outputs) as a declared input, uniform or output that
// the GL layer feeds itself. Plain text work: no GL, so it is tested natively.
#pragma once

#include <cstdint>
#include <string>

// Fixed attribute locations of the rewritten programs and of the layer's own.
enum GlslAttribute {
    GLSL_ATTR_VERTEX = 0,
    GLSL_ATTR_NORMAL = 1,
    GLSL_ATTR_COLOR = 2,
    GLSL_ATTR_TEXCOORD0 = 3, // texture units 0..3 follow (GLSL_TEXCOORD_ATTRIBUTES)
    GLSL_ATTR_COUNT = 7,
};
constexpr int GLSL_TEXTURE_UNITS = 8;
// Texture units whose coordinates come in as vertex attributes.
constexpr int GLSL_TEXCOORD_ATTRIBUTES = 4;
// Colour outputs of a rewritten fragment stage: gl_FragData[0] to [3], the least every WebGL2
// draws into at once.
constexpr int GLSL_FRAGMENT_OUTPUTS = 4;

// Built-ins a program uses, as bits: the layer feeds only these.
enum GlslBuiltin : uint32_t {
    GLSL_USES_MODELVIEW = 1u << 0,
    GLSL_USES_PROJECTION = 1u << 1,
    GLSL_USES_MVP = 1u << 2,
    GLSL_USES_NORMAL_MATRIX = 1u << 3,
    GLSL_USES_MODELVIEW_INVERSE = 1u << 4,
    GLSL_USES_TEXTURE_MATRIX = 1u << 5,
    GLSL_USES_ALPHA_TEST = 1u << 6, // a fragment stage: the alpha test's uniforms
    GLSL_USES_POINT_SIZE = 1u << 7, // a vertex stage: glPointSize's size, which the program may override
};

struct GlslRewrite {
    bool ok;
    std::string text;  // the GLSL ES 3.00 source
    std::string error; // why not, when !ok
    uint32_t uses;     // GlslBuiltin bits
};

// Rewrites one stage's source. The stage's main becomes tack_main, called by a main of the
// rewrite's: a vertex stage's sets the point size glPointSize gave first (the program may
// set its own), a fragment stage's runs the alpha test and writes every colour output.
// shadow2D and shadow2DProj become the ES lookups with their results as vectors again. A built-in the layer does not feed (gl_FrontColor,
// gl_TexCoord, gl_LightSource and the like), or gl_FragData with an index other than a
// literal 0 to GLSL_FRAGMENT_OUTPUTS - 1, is an error naming it.
GlslRewrite glslRewrite(const std::string &source, bool fragment);

// Uniform names the rewritten programs declare.
#define GLSL_U_MODELVIEW "tack_ModelViewMatrix"
#define GLSL_U_PROJECTION "tack_ProjectionMatrix"
#define GLSL_U_MVP "tack_ModelViewProjectionMatrix"
#define GLSL_U_NORMAL_MATRIX "tack_NormalMatrix"
#define GLSL_U_MODELVIEW_INVERSE "tack_ModelViewMatrixInverse"
#define GLSL_U_TEXTURE_MATRIX "tack_TextureMatrix"
#define GLSL_U_ALPHA_FUNC "tack_AlphaFunc"
#define GLSL_U_ALPHA_REF "tack_AlphaRef"
#define GLSL_U_POINT_SIZE "tack_PointSize"
