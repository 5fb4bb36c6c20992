// The rewrite of the engine's GLSL 1.20 into GLSL ES 3.00: the program files of data/ all
// rewrite and, where glslang's validator is installed, compile as ES 3.00; the pieces of the
// rewrite on small sources; and the sources it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/web/gl/fixed_function.h"
#include "platform/web/gl/glsl_rewrite.h"

namespace {

// Binary mode hands the rewrite the file's bytes as they are, line endings included. A file that
// can't be opened gives an empty string, not an error, so the caller's checks on the text have to
// catch it.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks only at the top of data/, not in its subdirectories, and throws if the directory is
// missing.
std::vector<std::filesystem::path> programFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(MERIDEL_TEST_SOURCE_DIR "/data")) {
        std::string extension = entry.path().extension().string();
        if (extension == ".vs" || extension == ".fs") files.push_back(entry.path());
    }
    // The iterator's order is unspecified; sorting makes failures come in the same order on every
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GlslRewrite, EveryProgramOfTheShowRewritesWithNoDesktopBuiltinLeft) {
    std::vector<std::filesystem::path> files = programFiles();
    // Without a minimum, an empty or moved data directory would let the loop below pass having
    // tested nothing.
    ASSERT_GE(files.size(), 20u);
    // Matches a gl_ name unless it is one of the listed built-ins, which GLSL ES 3.00 has too. The
    // \b after each keeps the exemption to the whole word: gl_FragCoord passes, gl_FragColor and
    // gl_FragData are caught. The search covers the whole output, and the rewrite keeps comments,
    // so a program file that mentions gl_Vertex in a comment fails here as well.
    const std::regex desktop("\\bgl_(?!Position\\b|FragCoord\\b|FragDepth\\b|DepthRange\\b|FrontFacing\\b|PointSize\\b|PointCoord\\b)\\w+");
    for (const auto &file : files) {
        GlslRewrite r = glslRewrite(readFile(file), file.extension() == ".fs");
        ASSERT_TRUE(r.ok) << file << ": " << r.error;
        // Searching backwards from position 0 can match only at the very start, where ES needs its
        // version line; a match further down does not count.
        EXPECT_EQ(r.text.rfind("#version 300 es\n", 0), 0u) << file;
        EXPECT_FALSE(std::regex_search(r.text, desktop)) << file;
        EXPECT_EQ(r.text.find("texture2D"), std::string::npos) << file;
        EXPECT_EQ(r.text.find("#version 120"), std::string::npos) << file;
    }
}

// The shell's exit status tells whether the tool is on the PATH; its output is thrown away.
bool haveGlslang() { return std::system("command -v glslangValidator >/dev/null 2>&1") == 0; }

// glslang's reference compiler on a rewritten stage: empty when it compiles, its log otherwise.
std::string glslangErrors(const std::string &text, bool fragment, const std::string &name) {
    // The process id keeps test processes running side by side out of each other's files. The
    // directory is made and removed within each call, so names may repeat from one call to the
    // next.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("glsl-rewrite-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The validator takes the shader stage from the extension, so it has to agree with the flag.
    std::filesystem::path out = dir / (name + (fragment ? ".frag" : ".vert"));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator reads it.
    std::ofstream(out) << text;
    std::string command = "glslangValidator " + out.string() + " > " + out.string() + ".log 2>&1";
    // The source goes behind the log so that the line numbers in the log can be looked up. It also
    // makes the result non-empty when the validator fails without printing. The log must be read
    // before the directory is removed.
    std::string log = std::system(command.c_str()) == 0 ? "" : readFile(out.string() + ".log") + text;
    std::filesystem::remove_all(dir);
    return log;
}

// The names a program tests with #ifdef or #ifndef: the show builds a variant of the file with
// each one defined after its first line.
std::vector<std::string> variantNames(const std::string &text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string directive, name;
        // Splitting on white space ignores indentation and whatever follows the name. Only the
        // one-word spellings are recognised: "# ifdef A" or "#if defined(A)" yields no name.
        words >> directive >> name;
        // Keeps the first appearance of each name: #ifdef A, #ifndef B, #ifdef A gives A, B, so no
        // variant is compiled twice.
        if ((directive == "#ifdef" || directive == "#ifndef") && !name.empty() &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

TEST(GlslRewrite, EveryRewrittenProgramCompilesAsES300) {
    if (!haveGlslang()) GTEST_SKIP() << "no glslangValidator";
    for (const auto &file : programFiles()) {
        bool fragment = file.extension() == ".fs";
        std::string text = readFile(file);
        // The empty name stands for the file as it is, with nothing defined.
        std::vector<std::string> variants = {""};
        for (const std::string &name : variantNames(text)) variants.push_back(name);
        for (const std::string &name : variants) {
            std::string source = text;
            // The define has to come after the version line, which must stay first. With "#version
            // 120" the newline is at index 12 and the define goes in at 13.
            if (!name.empty()) source.insert(source.find('\n') + 1, "#define " + name + "\n");
            GlslRewrite r = glslRewrite(source, fragment);
            ASSERT_TRUE(r.ok) << file << " " << name << ": " << r.error;
            EXPECT_EQ(glslangErrors(r.text, fragment, file.stem().string() + name), "") << file << " " << name;
        }
    }
}

// The fixed pipeline's programs for the environments the combiner offers, rewritten like
// the engine's and compiled; and the values glTexEnv refuses.
TEST(FixedFunction, EveryEnvironmentMakesProgramsThatCompile) {
    // Built up through set() and used on unit 2 in every pass below. set() answers whether it
    // takes a value, so the accepted and the refused ones are both checked here.
    TexEnv combine;
    combine.mode = GL_COMBINE_ARB;
    EXPECT_TRUE(combine.set(GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB));
    EXPECT_TRUE(combine.set(GL_SOURCE2_RGB_ARB, GL_PRIMARY_COLOR_ARB));
    EXPECT_TRUE(combine.set(GL_OPERAND1_RGB_ARB, GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_TRUE(combine.set(GL_COMBINE_ALPHA_ARB, GL_ADD_SIGNED_ARB));
    EXPECT_TRUE(combine.set(GL_RGB_SCALE_ARB, 2));
    // GL allows scales of 1, 2 and 4 only.
    EXPECT_FALSE(combine.set(GL_RGB_SCALE_ARB, 3));
    EXPECT_FALSE(combine.set(GL_COMBINE_RGB_ARB, GL_DOT3_RGB_ARB)) << "another extension's";
    // An alpha operand may only read alpha, so a colour source is refused.
    EXPECT_FALSE(combine.set(GL_OPERAND0_ALPHA_ARB, GL_SRC_COLOR));
    EXPECT_FALSE(combine.set(GL_TEXTURE_ENV_MODE, GL_ONE));
    const GLenum modes[] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_BLEND, GL_ADD};
    // The same index picks from modes and from gens below; the two arrays must stay equally long.
    for (size_t which = 0; which < sizeof modes / sizeof modes[0]; which++) {
        const GLenum mode = modes[which];
        TexEnv env[FIXED_UNITS];
        // The gap at unit 1 shows that units keep their own numbers: the second textured unit must
        // appear as unit2, not unit1.
        bool textured[FIXED_UNITS] = {true, false, true, false};
        env[0].mode = mode;
        env[2] = combine;
        const bool pointCoords[FIXED_UNITS] = {mode == GL_ADD, false, false, false};
        // Every way of generating coordinates on unit 2, one mode per environment.
        const GLenum gens[] = {GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_REFLECTION_MAP_ARB, GL_NORMAL_MAP_ARB};
        TexGen gen[FIXED_UNITS];
        // Turns on the first three coordinates and leaves the fourth off, which the checks for
        // tc2.x and tc2.w below rely on.
        for (int k = 0; k < 3; k++) gen[2].on[k] = true, gen[2].mode[k] = gens[which];
        FixedSources sources = fixedFunctionSources(textured, env, pointCoords, gen);
        EXPECT_NE(sources.vertex.find("tc2.x = "), std::string::npos);
        EXPECT_EQ(sources.vertex.find("tc2.w = "), std::string::npos) << "q is not generated";
        EXPECT_NE(sources.fragment.find("unit2"), std::string::npos);
        EXPECT_EQ(sources.fragment.find("unit1"), std::string::npos) << "a unit without a texture is left out";
        GlslRewrite vs = glslRewrite(sources.vertex, false), fs = glslRewrite(sources.fragment, true);
        ASSERT_TRUE(vs.ok && fs.ok) << vs.error << fs.error;
        // Skips only the compile; the text checks above still run for the remaining modes where
        // the validator is missing.
        if (!haveGlslang()) continue;
        EXPECT_EQ(glslangErrors(vs.text, false, "fixed"), "");
        EXPECT_EQ(glslangErrors(fs.text, true, "fixed"), "") << std::hex << mode;
    }
    // With no unit textured, the fragment program must write its colour without any lookup.
    bool none[FIXED_UNITS] = {};
    TexEnv plain[FIXED_UNITS];
    FixedSources untextured = fixedFunctionSources(none, plain);
    EXPECT_NE(untextured.fragment.find("gl_FragColor = previous"), std::string::npos);
    EXPECT_EQ(untextured.fragment.find("texture2D"), std::string::npos);
}

TEST(GlslRewrite, ThePiecesOfTheRewrite) {
    struct Case {
        const char *source;
        bool fragment;
        std::vector<const char *> present, absent;
        // The exact set of flags expected, not a minimum.
        uint32_t uses;
    };
    const Case cases[] = {
        // A sampler named "texture" is renamed before the lookups take the name.
        {"uniform sampler2D texture;\nvarying vec2 uv;\nvoid main() { gl_FragColor = texture2D(texture, uv); }\n", true,
         {"uniform sampler2D tack_texture;", "texture(tack_texture, uv)", "in vec2 uv;", "void tack_main()",
          "tack_Out0 = tack_FragColor;", "tack_Out1 = tack_FragColor;"},
         {"texture2D", "varying"}, GLSL_USES_ALPHA_TEST},
        // Comments keep their text; only code is rewritten.
        {"// gl_Vertex and texture2D in a comment\nvoid main() { gl_Position = ftransform(); }\n", false,
         {"// gl_Vertex and texture2D in a comment", "(tack_ModelViewProjectionMatrix * tack_Vertex)",
          "layout(location = 0) in vec4 tack_Vertex;", "uniform mat4 tack_ModelViewProjectionMatrix;",
          "void tack_main()", "gl_PointSize = tack_PointSize;\n    tack_main();"},
         {"ftransform"}, GLSL_USES_MVP | GLSL_USES_POINT_SIZE},
        {"attribute vec3 p;\nvarying vec3 n;\nvoid main() { n = gl_NormalMatrix * gl_Normal; gl_Position = "
         "gl_ProjectionMatrix * gl_ModelViewMatrix * vec4(p, 1.0); }\n",
         false,
         {"in vec3 p;", "out vec3 n;", "uniform mat3 tack_NormalMatrix;", "layout(location = 1) in vec3 tack_Normal;",
          "uniform mat4 tack_ProjectionMatrix;", "uniform mat4 tack_ModelViewMatrix;"},
         {"attribute", "varying"},
         GLSL_USES_NORMAL_MATRIX | GLSL_USES_PROJECTION | GLSL_USES_MODELVIEW | GLSL_USES_POINT_SIZE},
        // The desktop's shadow lookup gives a vector.
        {"uniform sampler2DShadow s;\nvarying vec3 c;\nvoid main() { gl_FragColor = shadow2D(s, c); }\n", true,
         {"tack_shadow2D(s, c)", "vec4 tack_shadow2D(sampler2DShadow s, vec3 c) { return vec4(texture(s, c)); }"},
         {"= shadow2D"}, GLSL_USES_ALPHA_TEST},
        {"void main() { gl_FragData[0] = vec4(1.0); gl_FragData [ 1 ] = vec4(0.0); gl_FragData[3] = vec4(2.0); }\n", true,
         {"tack_FragData0 = vec4(1.0)", "tack_FragData1 = vec4(0.0)", "tack_FragData3 = vec4(2.0)",
          "tack_Out1 = tack_FragData1;", "layout(location = 3) out vec4 tack_Out3;", "tack_Out2 = tack_FragData2;",
          "tack_Out3 = tack_FragData3;"},
         {"gl_FragData"}, GLSL_USES_ALPHA_TEST},
        {"uniform sampler3D noise3d;\nvoid main() { vec3 e = gl_ModelViewMatrixInverse[3].xyz; gl_FragColor = "
         "texture3D(noise3d, e) * gl_TextureMatrix[1][0][0]; }\n",
         true, {"texture(noise3d, e)", "uniform mat4 tack_ModelViewMatrixInverse;", "uniform mat4 tack_TextureMatrix[8];"},
         {"texture3D"}, GLSL_USES_MODELVIEW_INVERSE | GLSL_USES_TEXTURE_MATRIX | GLSL_USES_ALPHA_TEST},
    };
    for (const Case &c : cases) {
        GlslRewrite r = glslRewrite(c.source, c.fragment);
        ASSERT_TRUE(r.ok) << c.source << r.error;
        for (const char *text : c.present) EXPECT_NE(r.text.find(text), std::string::npos) << text << "\n" << r.text;
        // The whole output is searched, comments included. That is why the case with gl_Vertex and
        // texture2D in its comment lists only ftransform as absent.
        for (const char *text : c.absent) EXPECT_EQ(r.text.find(text), std::string::npos) << text << "\n" << r.text;
        // Equality also catches a flag too many. Every fragment case here expects the alpha test
        // and every vertex case the point size, though no source mentions either.
        EXPECT_EQ(r.uses, c.uses) << c.source;
    }
}

TEST(GlslRewrite, WhatTheLayerDoesNotFeedIsRefusedByName) {
    struct Case {
        const char *source;
        bool fragment;
        // A part of the message that must appear, so the wording around it can change.
        const char *error;
    };
    // These mark the edges of what the test above accepts: gl_FragData[3] is rewritten but index 4
    // or a variable index is refused, and ftransform() is rewritten but the bare name is not.
    const Case cases[] = {
        {"void main() { gl_FrontColor = gl_Color; gl_Position = ftransform(); }", false, "gl_FrontColor"},
        {"void main() { gl_FragData[4] = vec4(1.0); }", true, "index"},
        {"void main() { gl_FragData[i] = vec4(1.0); }", true, "index"},
        {"void main() { gl_FragData[0] = vec4(1.0); gl_FragColor = vec4(1.0); }", true, "gl_FragColor and gl_FragData"},
        {"void main() { gl_FragColor = gl_Color; }", true, "gl_Color in a fragment shader"},
        {"void main() { gl_Position = ftransform; }", false, "ftransform"},
        {"uniform float x;", true, "no main"},
        {"uniform float x;", false, "no main"},
    };
    for (const Case &c : cases) {
        GlslRewrite r = glslRewrite(c.source, c.fragment);
        // EXPECT rather than ASSERT, so one source wrongly accepted does not hide the results of
        // the others.
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.source << ": " << r.error;
    }
}

} // namespace
