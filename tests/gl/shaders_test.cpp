// Shader programs: linking, compile and link reports, sampler binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "engine/gl/render_state.h"
#include "engine/gl/shaders.h"
#include "engine/texture/texture.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

// Builds small GLSL programs from strings and from files and checks both the returned handle and
// the reports caught by ReportCapture. A failed build gives handle 0 and fatal messages whose
// order is part of the contract: compile error first, link error second. The later tests replace a
// program through its files, follow a deletion down to the attached shaders, and bind a texture to
// a sampler. The last one leaves GL state changed on the way and resets it at its end.
const char *GOOD_VS = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }\n";
// main reads t_color, which keeps the uniform active; the sampler test looks up its location by
// this name.
const char *GOOD_FS = "uniform sampler2D t_color;\nvoid main() { gl_FragColor = texture2D(t_color, gl_TexCoord[0].xy); }\n";

} // namespace

TEST(Shaders, GoodPairLinks) {
    ASSERT_TRUE(tackTestGLContext());
    ReportCapture capture;
    ShaderProgram program = tackLinkProgram("good", GOOD_VS, GOOD_FS, "");
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(capture.reports().empty());
}

TEST(Shaders, BrokenVertexShaderReportsCompileThenLink) {
    ASSERT_TRUE(tackTestGLContext());
    ReportCapture capture;
    ShaderProgram program = tackLinkProgram("broken", "void main() { gl_Position = nonsense; }\n", GOOD_FS, "");
    EXPECT_EQ(program, 0u);
    std::vector<std::string> fatals = capture.fatals();
    // Linking is still tried after the failed compile, hence two messages. The assert also guards
    // the indexing below.
    ASSERT_EQ(fatals.size(), 2u);
    // rfind with position 0 matches only at the start of the string. The rest of the message is
    // the driver's own text and is not compared.
    EXPECT_EQ(fatals[0].rfind("Error compiling shader broken [VS]: ", 0), 0u) << fatals[0];
    // The empty prefix puts one newline first, so the driver counts the file's lines from 2:
    // the error is on line 2 of source string 0 ("0:2(" or "0(2)"), not on line 1.
    EXPECT_TRUE(std::regex_search(fatals[0], std::regex("(^|[^0-9])0(:2\\(|\\(2\\))"))) << fatals[0];
    // The group in front of the 0 rejects a preceding digit, so the 0 must be the whole string
    // number and not the tail of one such as 10.
    EXPECT_FALSE(std::regex_search(fatals[0], std::regex("(^|[^0-9])0(:1\\(|\\(1\\))"))) << fatals[0];
    EXPECT_EQ(fatals[1].rfind("Error linking shader broken\n", 0), 0u) << fatals[1];
}

TEST(Shaders, OversizedSourceIsRefused) {
    ASSERT_TRUE(tackTestGLContext());
    ReportCapture capture;
    // The excess is one long comment line followed by a valid shader, so length is the only reason
    // to refuse it.
    std::string huge = std::string("//") + std::string(SHADER_SOURCE_MAX, 'x') + "\n" + GOOD_FS;
    EXPECT_EQ(tackLinkProgram("huge", GOOD_VS, huge.c_str(), ""), 0u);
    ASSERT_FALSE(capture.fatals().empty());
    EXPECT_EQ(capture.fatals()[0].rfind("Error compiling shader huge [FS]", 0), 0u);
}

TEST(Shaders, LoadFromFilesAndMissingFile) {
    ASSERT_TRUE(tackTestGLContext());
    std::string dir = testing::TempDir();
    std::string vs = dir + "/meridel_test.vs", fs = dir + "/meridel_test.fs";
    std::FILE *f = std::fopen(vs.c_str(), "wb");
    std::fputs(GOOD_VS, f);
    std::fclose(f);
    f = std::fopen(fs.c_str(), "wb");
    std::fputs(GOOD_FS, f);
    std::fclose(f);
    ReportCapture capture;
    EXPECT_NE(tackLoadShader("files", vs.c_str(), fs.c_str(), ""), 0u);
    // The vertex file exists, so the failure comes from the fragment file alone. The single
    // expected message shows that no compile or link is reported after a failed open.
    EXPECT_EQ(tackLoadShader("missing", vs.c_str(), "no/such.fs", ""), 0u);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"error opening file: no/such.fs"});
}

TEST(Shaders, ReloadTriesOnceAndDeletesAFailedAttempt) {
    ASSERT_TRUE(tackTestGLContext());
    std::string dir = testing::TempDir();
    std::string vs = dir + "/meridel_reload.vs", fs = dir + "/meridel_reload.fs";
    // Opening with "wb" truncates the file, so a second write to the same path replaces the shader
    // that the next reload reads.
    auto write = [](const std::string &path, const char *text) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    write(vs, GOOD_VS);
    write(fs, GOOD_FS);
    ReportCapture capture;
    ShaderProgram good = tackReloadShader("reload", vs.c_str(), fs.c_str(), "");
    ASSERT_NE(good, 0u);
    EXPECT_TRUE(capture.reports().empty());

    // A broken file is reported (compile, then link) and not read again: a returning sink
    // would otherwise loop for ever on it.
    write(fs, "void main() { gl_FragColor = nonsense; }\n");
    ShaderProgram failed = tackReloadShader("reload", vs.c_str(), fs.c_str(), "");
    EXPECT_EQ(failed, 0u);
    std::vector<std::string> fatals = capture.fatals();
    // One attempt yields two messages; a second attempt would add more and fail here.
    ASSERT_EQ(fatals.size(), 2u);
    EXPECT_EQ(fatals[0].rfind("Error compiling shader reload [FS]: ", 0), 0u) << fatals[0];
    EXPECT_EQ(fatals[1].rfind("Error linking shader reload\n", 0), 0u) << fatals[1];
    // The good program still works, and deleting it takes its shaders along.
    GLint type = 0;
    glGetObjectParameterivARB(good, GL_OBJECT_TYPE_ARB, &type);
    EXPECT_EQ(type, GL_PROGRAM_OBJECT_ARB);
    GLhandleARB shaders[2];
    GLsizei count = 0;
    // The shader handles must be fetched while the program exists, since it is the only way to
    // reach them later.
    glGetAttachedObjectsARB(good, 2, &count, shaders);
    ASSERT_EQ(count, 2);
    tackDeleteProgram(good);
    while (glGetError() != GL_NO_ERROR) {
    }
    // GL keeps a deleted shader alive as long as it is attached to a program. GL_INVALID_VALUE for
    // the handle thus shows that the shader went with its program.
    glGetObjectParameterivARB(shaders[0], GL_OBJECT_TYPE_ARB, &type);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST(Shaders, BindSamplerMapsUnitsAndSetsState) {
    ASSERT_TRUE(tackTestGLContext());
    ShaderProgram program = tackLinkProgram("sampler", GOOD_VS, GOOD_FS, "");
    ASSERT_NE(program, 0u);
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Uniform writes go to the program in use, so it is made current before tackBindSampler is
    // called.
    glUseProgramObjectARB(program);
    GLint location = glGetUniformLocationARB(program, "t_color");
    GLint value = -1, active = 0;

    // Unit 9 must reach the uniform as 9, yet unit 0 is the active one afterwards. The call for
    // unit 1 below leaves its own unit active, so callers cannot assume the same active unit after
    // every bind.
    tackBindSampler(program, "t_color", texture, 9, GL_TEXTURE_2D, 0);
    glGetUniformivARB(program, location, &value);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);

    tackBindSampler(program, "t_color", texture, 1, GL_TEXTURE_2D, 0x21);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE1_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint minFilter = 0, magFilter = 0;
    // Texture parameters, the enable flag and the texture matrix are read through the active unit.
    // These queries see the bound texture because unit 1 was left active.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    GLfloat matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    // Elements 0 and 12 are the x scale and x offset of the column-major matrix; 1 and 0 are their
    // identity values.
    EXPECT_EQ(matrix[0], 1.0f);
    EXPECT_EQ(matrix[12], 0.0f);
    glUseProgramObjectARB(0);
    // Unit 1 is still texturing at this point, which would leak into later fixed-function drawing
    // on the shared context.
    tackDisableTextures();
}
