// The fixed pipeline's texture environments as GLSL.
#include "platform/web/gl/fixed_function.h"

#include <GL/glext.h>

#include <string>

namespace {

// Writes the vertex and fragment shader text for draws that use the fixed pipeline. TexEnv::set
// admits the settings the generators know, so each switch further down can treat its last accepted
// value as the default case. fixedFunctionSources walks the units in order: each textured unit's
// code samples its texture and replaces a running value, previous, which starts as the vertex
// colour and ends as the fragment's colour. fixedProgramKey takes the same arguments and has to
// follow the same conditions, or two different texts would share one cached program.
bool oneOf(GLint value, std::initializer_list<GLenum> allowed) {
    for (GLenum a : allowed)
        if (static_cast<GLenum>(value) == a) return true;
    return false;
}

// The argument an operand makes of a source, for the colour or the alpha.
std::string argument(GLenum source, GLenum operand, int unit, bool alpha) {
    std::string s;
    // The names are variables of the generated fragment shader: t is this unit's texel, colour the
    // interpolated vertex colour, and previous the result of the textured units before this one.
    switch (source) {
    case GL_TEXTURE: s = "t"; break;
    case GL_CONSTANT_ARB: s = "envcolor" + std::to_string(unit); break;
    case GL_PRIMARY_COLOR_ARB: s = "colour"; break;
    // On the first textured unit previous still holds the vertex colour, so this case needs no
    // special handling there.
    default: s = "previous"; break; // GL_PREVIOUS_ARB
    }
    switch (operand) {
    // The parentheses matter: combine pastes this text beside a minus or a times sign, which would
    // otherwise bind to the wrong part.
    case GL_ONE_MINUS_SRC_COLOR: return alpha ? "(1.0 - " + s + ".a)" : "(vec3(1.0) - " + s + ".rgb)";
    // An alpha used as a colour argument is spread over a vec3, so that the three arguments of a
    // colour function have one type.
    case GL_SRC_ALPHA: return alpha ? s + ".a" : "vec3(" + s + ".a)";
    case GL_ONE_MINUS_SRC_ALPHA: return alpha ? "(1.0 - " + s + ".a)" : "vec3(1.0 - " + s + ".a)";
    default: return alpha ? s + ".a" : s + ".rgb"; // GL_SRC_COLOR
    }
}

// Joins the arguments into one expression, a vec3 for the colour or a float for the alpha. It is
// not parenthesised here: applyUnit does that before it multiplies by the scale.
std::string combine(GLenum function, const std::string a[3], bool alpha) {
    std::string half = alpha ? "0.5" : "vec3(0.5)";
    switch (function) {
    case GL_REPLACE: return a[0];
    case GL_ADD: return a[0] + " + " + a[1];
    case GL_ADD_SIGNED_ARB: return a[0] + " + " + a[1] + " - " + half;
    // The fixed function is a0 * a2 + a1 * (1 - a2), and mix(x, y, w) is x * (1 - w) + y * w,
    // hence a1 comes first. With a2 at 1 the result is a0.
    case GL_INTERPOLATE_ARB: return "mix(" + a[1] + ", " + a[0] + ", " + a[2] + ")";
    case GL_SUBTRACT_ARB: return a[0] + " - " + a[1];
    default: return a[0] + " * " + a[1]; // GL_MODULATE
    }
}

std::string floatText(float v) {
    // Six decimals are written, so a scale of 2 becomes 2.000000: a float literal, which can
    // multiply a vec3 where an integer could not.
    std::string s = std::to_string(v);
    return s;
}

// previous = what unit u makes of it.
std::string applyUnit(int u, const TexEnv &env) {
    std::string n = std::to_string(u);
    // Dividing by w does the projection that a texture matrix or a q coordinate asks for. With the
    // usual w of 1 it changes nothing.
    std::string code = "    t = texture2D(unit" + n + ", uv" + n + ".xy / uv" + n + ".w);\n";
    switch (env.mode) {
    case GL_REPLACE: return code + "    previous = t;\n";
    case GL_DECAL: return code + "    previous = vec4(mix(previous.rgb, t.rgb, t.a), previous.a);\n";
    case GL_BLEND:
        return code + "    previous = vec4(mix(previous.rgb, envcolor" + n + ".rgb, t.rgb), previous.a * t.a);\n";
    case GL_ADD: return code + "    previous = vec4(clamp(previous.rgb + t.rgb, 0.0, 1.0), previous.a * t.a);\n";
    // Colour and alpha are combined apart, each with its own function, sources and operands. The
    // arguments past those the function uses are built too, but combine leaves them out of the
    // text.
    case GL_COMBINE_ARB: {
        std::string rgb[3], alpha[3];
        for (int k = 0; k < 3; k++) {
            rgb[k] = argument(env.sourceRgb[k], env.operandRgb[k], u, false);
            alpha[k] = argument(env.sourceAlpha[k], env.operandAlpha[k], u, true);
        }
        // The scale is applied before the clamp: 0.3 at a scale of 4 gives 1.2, which is stored as
        // 1.0 for the next unit.
        return code + "    previous = clamp(vec4((" + combine(env.combineRgb, rgb, false) + ") * " +
               floatText(env.rgbScale) + ", (" + combine(env.combineAlpha, alpha, true) + ") * " +
               floatText(env.alphaScale) + "), 0.0, 1.0);\n";
    }
    default: return code + "    previous = previous * t;\n"; // GL_MODULATE
    }
}

} // namespace

// Checks a value before storing it, so a refused call leaves the environment as it was. The colour
// and the point sprite switch do not pass through here, since glTexEnvfv and glTexEnvi in the
// layer write those fields themselves.
bool TexEnv::set(GLenum parameter, GLint value) {
    const std::initializer_list<GLenum> sources = {GL_TEXTURE, GL_CONSTANT_ARB, GL_PRIMARY_COLOR_ARB, GL_PREVIOUS_ARB};
    const std::initializer_list<GLenum> functions = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED_ARB,
                                                     GL_INTERPOLATE_ARB, GL_SUBTRACT_ARB};
    switch (parameter) {
    case GL_TEXTURE_ENV_MODE:
        if (!oneOf(value, {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_BLEND, GL_ADD, GL_COMBINE_ARB})) return false;
        mode = static_cast<GLenum>(value);
        return true;
    case GL_COMBINE_RGB_ARB:
        if (!oneOf(value, functions)) return false;
        combineRgb = static_cast<GLenum>(value);
        return true;
    case GL_COMBINE_ALPHA_ARB:
        if (!oneOf(value, functions)) return false;
        combineAlpha = static_cast<GLenum>(value);
        return true;
    case GL_SOURCE0_RGB_ARB: case GL_SOURCE1_RGB_ARB: case GL_SOURCE2_RGB_ARB:
        if (!oneOf(value, sources)) return false;
        // The enums of the three sources are consecutive, so the difference is the argument's
        // index, 0 to 2. The operands below are indexed the same way.
        sourceRgb[parameter - GL_SOURCE0_RGB_ARB] = static_cast<GLenum>(value);
        return true;
    case GL_SOURCE0_ALPHA_ARB: case GL_SOURCE1_ALPHA_ARB: case GL_SOURCE2_ALPHA_ARB:
        if (!oneOf(value, sources)) return false;
        sourceAlpha[parameter - GL_SOURCE0_ALPHA_ARB] = static_cast<GLenum>(value);
        return true;
    case GL_OPERAND0_RGB_ARB: case GL_OPERAND1_RGB_ARB: case GL_OPERAND2_RGB_ARB:
        if (!oneOf(value, {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})) return false;
        operandRgb[parameter - GL_OPERAND0_RGB_ARB] = static_cast<GLenum>(value);
        return true;
    case GL_OPERAND0_ALPHA_ARB: case GL_OPERAND1_ALPHA_ARB: case GL_OPERAND2_ALPHA_ARB:
        // The alpha combiner takes alpha operands only. argument relies on this when it reads .a
        // for its default case.
        if (!oneOf(value, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})) return false;
        operandAlpha[parameter - GL_OPERAND0_ALPHA_ARB] = static_cast<GLenum>(value);
        return true;
    case GL_RGB_SCALE_ARB:
        if (value != 1 && value != 2 && value != 4) return false;
        rgbScale = static_cast<float>(value);
        return true;
    case GL_ALPHA_SCALE:
        if (value != 1 && value != 2 && value != 4) return false;
        alphaScale = static_cast<float>(value);
        return true;
    default: return false;
    }
}

namespace {

// The generated coordinate k (s, t, r, q) of unit n in a vertex shader that has eye, n
// (the eye-space normal) and r (the reflection) at hand.
std::string generated(const TexGen &gen, int k, const std::string &n) {
    // Picks the component letter for the coordinate: k = 1 gives y.
    const char axis = "xyzw"[k];
    const std::string kk = std::to_string(k);
    switch (gen.mode[k]) {
    case GL_OBJECT_LINEAR: return "dot(objplane" + n + "[" + kk + "], gl_Vertex)";
    // Sphere mapping defines s and t alone, so r and q become 0. The variables reflected and
    // sphere are declared by the text fixedFunctionSources puts ahead of this expression.
    case GL_SPHERE_MAP: return k < 2 ? std::string("reflected.") + axis + " / sphere + 0.5" : "0.0";
    case GL_REFLECTION_MAP_ARB: return k < 3 ? std::string("reflected.") + axis : "1.0";
    case GL_NORMAL_MAP_ARB: return k < 3 ? std::string("normal.") + axis : "1.0";
    default: return "dot(eyeplane" + n + "[" + kk + "], eye)"; // GL_EYE_LINEAR
    }
}

} // namespace

FixedSources fixedFunctionSources(const bool textured[FIXED_UNITS], const TexEnv env[FIXED_UNITS],
                                  const bool pointCoords[FIXED_UNITS], const TexGen *gen) {
    FixedSources out;
    std::string declarations = "varying vec4 colour;\n";
    // The fixed pipeline clamps the vertex colour to 0..1 before it is interpolated
    // (a glColor above 1, as the flare's brightness asks, is white, not brighter).
    std::string vertexBody = "    colour = clamp(gl_Color, 0.0, 1.0);\n", fragmentBody = "    vec4 previous = colour;\n    vec4 t;\n";
    std::string vertexUniforms;
    bool eyeSpace = false;
    for (int u = 0; u < FIXED_UNITS; u++) {
        if (!textured[u]) continue;
        std::string n = std::to_string(u);
        // The sprite's coordinate exists only in the fragment shader, so the unit gets a local uvN
        // in place of a varying. Its w of 1 makes the division in applyUnit harmless, and neither
        // generation nor the texture matrix applies.
        if (pointCoords && pointCoords[u]) {
            fragmentBody += "    vec4 uv" + n + " = vec4(gl_PointCoord, 0.0, 1.0);\n" + applyUnit(u, env[u]);
            continue;
        }
        declarations += "varying vec4 uv" + n + ";\n";
        std::string coords = "gl_MultiTexCoord" + n;
        if (gen && gen[u].any()) {
            vertexUniforms += "uniform vec4 objplane" + n + "[4];\nuniform vec4 eyeplane" + n + "[4];\n";
            // A writable copy of the attribute is needed because a unit may generate some
            // coordinates and keep the others: with only s on, t, r and q stay as the vertex gave
            // them.
            vertexBody += "    vec4 tc" + n + " = gl_MultiTexCoord" + n + ";\n";
            for (int k = 0; k < 4; k++)
                if (gen[u].on[k]) vertexBody += "    tc" + n + "." + "xyzw"[k] + " = " + generated(gen[u], k, n) + ";\n";
            coords = "tc" + n;
            eyeSpace = true;
        }
        // The texture matrix comes after generation, so it moves generated coordinates as well as
        // given ones.
        vertexBody += "    uv" + n + " = gl_TextureMatrix[" + n + "] * " + coords + ";\n";
        fragmentBody += applyUnit(u, env[u]);
    }
    std::string samplers;
    for (int u = 0; u < FIXED_UNITS; u++)
        if (textured[u]) samplers += "uniform sampler2D unit" + std::to_string(u) + ";\nuniform vec4 envcolor" + std::to_string(u) + ";\n";
    // What generation reads: the eye-space position and normal, and the reflection of the
    // eye's ray in the surface (for sphere and reflection maps).
    std::string eye = eyeSpace ? "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
                                 "    vec3 normal = normalize(gl_NormalMatrix * gl_Normal);\n"
                                 "    vec3 reflected = reflect(normalize(eye.xyz), normal);\n"
                                 "    float sphere = 2.0 * sqrt(reflected.x * reflected.x + reflected.y * reflected.y + "
                                 "(reflected.z + 1.0) * (reflected.z + 1.0));\n"
                               : "";
    // The eye-space variables must precede the body, whose generated coordinates read them.
    out.vertex = "#version 120\n" + declarations + vertexUniforms + "void main() {\n" + eye + vertexBody +
                 "    gl_Position = ftransform();\n}\n";
    out.fragment = "#version 120\n" + declarations + samplers + "void main() {\n" + fragmentBody +
                   "    gl_FragColor = previous;\n}\n";
    return out;
}

FixedProgramKey fixedProgramKey(const bool textured[FIXED_UNITS], const TexEnv env[FIXED_UNITS],
                                const bool pointCoords[FIXED_UNITS], const TexGen *gen) {
    // Value initialisation zeroes the fields that are skipped below, so settings that do not alter
    // the text cannot split the cache.
    FixedProgramKey key{};
    for (int u = 0; u < FIXED_UNITS; u++) {
        if (!textured[u]) continue;
        FixedProgramKey::Unit &unit = key.units[u];
        unit.textured = true;
        unit.pointCoords = pointCoords && pointCoords[u];
        // Mirrors fixedFunctionSources, which ignores generation on a unit that reads the sprite's
        // coordinates.
        if (!unit.pointCoords && gen)
            for (int k = 0; k < 4; k++)
                if (gen[u].on[k]) unit.generated[k] = true, unit.genMode[k] = gen[u].mode[k];
        const TexEnv &e = env[u];
        unit.mode = e.mode;
        // Outside the combiner mode the text does not mention these settings, so they stay zero in
        // the key.
        if (e.mode != GL_COMBINE_ARB) continue;
        unit.combineRgb = e.combineRgb, unit.combineAlpha = e.combineAlpha;
        for (int k = 0; k < 3; k++) {
            unit.sourceRgb[k] = e.sourceRgb[k], unit.sourceAlpha[k] = e.sourceAlpha[k];
            unit.operandRgb[k] = e.operandRgb[k], unit.operandAlpha[k] = e.operandAlpha[k];
        }
        unit.rgbScale = e.rgbScale, unit.alphaScale = e.alphaScale;
    }
    return key;
}
