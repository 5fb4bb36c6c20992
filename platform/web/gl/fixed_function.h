// The fixed pipeline's draws as programs: the texture environment of each enabled unit
// (modulate, replace, decal, blend, add, and the combiner's functions, sources and operands)
// applied in turn to the vertex colour, as GLSL 1.20 text that the shader rewrite turns
// into ES 3.00 like the engine's own programs. Plain text work, tested natively.
#pragma once

#include <GL/gl.h>

#include <compare>
#include <string>

// One unit's environment, as glTexEnv sets it.
struct TexEnv {
    GLenum mode = GL_MODULATE;
    GLenum combineRgb = GL_MODULATE, combineAlpha = GL_MODULATE;
    GLenum sourceRgb[3] = {GL_TEXTURE, 0x8578 /* PREVIOUS */, 0x8576 /* CONSTANT */};
    GLenum sourceAlpha[3] = {GL_TEXTURE, 0x8578, 0x8576};
    GLenum operandRgb[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
    GLenum operandAlpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
    float rgbScale = 1, alphaScale = 1;
    float color[4] = {0, 0, 0, 0};
    bool coordReplace = false; // the point sprite's coordinates replace this unit's

    // Takes one glTexEnvi / glTexEnvf parameter; false for one it does not know or a value
    // the combiner does not have.
    bool set(GLenum parameter, GLint value);
};

constexpr int FIXED_UNITS = 4;

// One unit's texture coordinate generation: for s, t, r and q, whether it is on and its mode
// (object linear, eye linear, sphere map, reflection map, normal map). Its planes are the
// uniforms "objplaneN[4]" and "eyeplaneN[4]" (eye planes already in eye space).
struct TexGen {
    bool on[4] = {false, false, false, false};
    GLenum mode[4] = {GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR};
    bool any() const { return on[0] || on[1] || on[2] || on[3]; }
};

struct FixedSources {
    std::string vertex, fragment;
};

// What the text of the programs for a draw depends on, and only that: the key under which
// the built-in programs are kept. Units without a texture, coordinates not generated and
// combiner settings outside GL_COMBINE are left at zero, so they make no program of their
// own; the environment's colour and the planes are uniforms, not part of the text.
struct FixedProgramKey {
    struct Unit {
        bool textured, pointCoords, generated[4];
        GLenum genMode[4];
        GLenum mode, combineRgb, combineAlpha, sourceRgb[3], sourceAlpha[3], operandRgb[3], operandAlpha[3];
        float rgbScale, alphaScale;
        auto operator<=>(const Unit &) const = default;
    };
    Unit units[FIXED_UNITS];
    auto operator<=>(const FixedProgramKey &) const = default;
};

// The programs for a draw whose units have textures enabled where textured[u] is true: a
// 2D sampler "unitN" and the uniform vec4 "envcolorN" for each such unit. Where
// pointCoords[u] is true (point sprites drawn with the unit's coordinates replaced) the unit
// reads at the sprite's own coordinates. gen (FIXED_UNITS of them, or null for none) makes
// the coordinates of the units that generate theirs.
FixedSources fixedFunctionSources(const bool textured[FIXED_UNITS], const TexEnv env[FIXED_UNITS],
                                  const bool pointCoords[FIXED_UNITS] = nullptr, const TexGen *gen = nullptr);
// The key of the programs fixedFunctionSources makes of the same arguments: equal keys, equal
// sources.
FixedProgramKey fixedProgramKey(const bool textured[FIXED_UNITS], const TexEnv env[FIXED_UNITS],
                                const bool pointCoords[FIXED_UNITS] = nullptr, const TexGen *gen = nullptr);
