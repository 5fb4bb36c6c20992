// Flags applied at bind time, binding and the texture matrix routines, read back from GL.
#include <gtest/gtest.h>

#include "engine/texture/texture.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

// The GL state expected after tackTexParams(flags). R has its own field because reflection mapping
// generates it while the other modes leave it off.
struct ParamsCase {
    uint32_t flags;
    GLint mag, min, wrap;
    GLint genMode; // mode of S and T, 0 for no generation
    bool genR;
};

// Reads the texture bound on the active unit. A query GL rejects leaves 0, which matches none of
// the filter or wrap constants expected here.
GLint texParam(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

GLint genMode(GLenum coord) {
    GLint value = 0;
    glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &value);
    return value;
}

// Elements are in GL's column-major order, so a translation sits in elements 12 to 14. For
// GL_TEXTURE_MATRIX the active unit's matrix is read.
void expectMatrix(GLenum which, const float (&expected)[16]) {
    GLfloat m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], expected[i]) << "element " << i;
}

// Leaves the new texture bound on the active unit, ready for texParam; the caller deletes it.
GLuint newTexture() {
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    return id;
}

class TextureParams : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no GL call is made without a
    // context.
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }
};

} // namespace

// In this order every case changes what the one before left behind, so a branch that
// forgets to switch something off shows.
TEST_F(TextureParams, FlagsSetFiltersWrapAndCoordinateGeneration) {
    // Rows with competing flags fix the precedence: sphere map over object linear, object linear
    // over eye linear, eye linear over reflection map, and no mipmaps over trilinear. TACK_NEAREST
    // picks the filter within a level and TACK_TRILINEAR the one between levels, so together they
    // give GL_NEAREST_MIPMAP_LINEAR.
    const ParamsCase cases[] = {
        {0, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, 0, false},
        {TACK_REFLECTMAP, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_REFLECTION_MAP, true},
        {TACK_NEAREST | TACK_NOMIPMAP, GL_NEAREST, GL_NEAREST, GL_REPEAT, 0, false},
        {TACK_NEAREST | TACK_CLAMP, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, 0, false},
        {TACK_NEAREST | TACK_TRILINEAR | TACK_REFLECTMAP, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT,
         GL_REFLECTION_MAP, true},
        {TACK_SPHEREMAP | TACK_OBJLINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_SPHERE_MAP, false},
        {TACK_TRILINEAR | TACK_OBJLINEAR | TACK_EYELINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT,
         GL_OBJECT_LINEAR, false},
        {TACK_REFLECTMAP, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_REFLECTION_MAP, true},
        {TACK_EYELINEAR | TACK_REFLECTMAP | TACK_NOMIPMAP, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_EYE_LINEAR, false},
        {TACK_TRILINEAR | TACK_NOMIPMAP | TACK_CLAMP, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 0, false},
    };
    // One texture serves all cases, so its filters and wrap modes carry over from case to case
    // just as the generation switches do.
    GLuint id = newTexture();
    for (const ParamsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        tackTexParams(c.flags);
        EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), c.mag);
        EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), c.min);
        EXPECT_EQ(texParam(GL_TEXTURE_WRAP_S), c.wrap);
        EXPECT_EQ(texParam(GL_TEXTURE_WRAP_T), c.wrap);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_S), c.genMode != 0);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_T), c.genMode != 0);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_R), c.genR);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_Q));
        // With generation off the mode may still be that of an earlier case, so it is compared
        // only when generation is expected.
        if (c.genMode) {
            EXPECT_EQ(genMode(GL_S), c.genMode);
            EXPECT_EQ(genMode(GL_T), c.genMode);
        }
        if (c.genR) {
            EXPECT_EQ(genMode(GL_R), c.genMode);
        }
        // S takes object x and T takes object z: a vertex at (5, 7, 9) gets s = 5 and t = 9.
        if (c.genMode == GL_OBJECT_LINEAR) {
            GLfloat s[4], t[4];
            glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
            glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t);
            EXPECT_EQ(std::vector<float>(s, s + 4), std::vector<float>({1, 0, 0, 0}));
            EXPECT_EQ(std::vector<float>(t, t + 4), std::vector<float>({0, 0, 1, 0}));
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &id);
}

TEST_F(TextureParams, BindAddsRecordFlagsAndSetsUpUnitZero) {
    // The 2 and 0.5 come back as the S and T scales in the matrix check below, and TACK_CLAMP as
    // the wrap mode.
    Texture texture = {newTexture(), 2, 0.5f, 1, 4, 4, TACK_CLAMP};
    // Leave things behind that the bind must undo.
    for (int unit = 1; unit <= 3; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glEnable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_TEXTURE);
    glTranslatef(3, 3, 3);
    glMatrixMode(GL_PROJECTION);
    // Unit 2 and the projection matrix are left current, so a bind that relied on the current unit
    // or matrix mode would change the wrong state.
    glActiveTextureARB(GL_TEXTURE2_ARB);

    tackBindTexture(&texture, TACK_NEAREST);
    // The clamp comes from the record and the nearest filter from the call, so both sets of flags
    // must have been applied.
    EXPECT_EQ(texParam(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    GLint value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &value);
    EXPECT_EQ(value, GL_TEXTURE0_ARB);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture.id);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_MODULATE);
    GLfloat colour[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), std::vector<float>({1, 1, 1, 1}));
    // A pure scale with zeros in elements 12 to 14: the translation by 3 is gone, so the bind
    // replaces the matrix instead of multiplying onto it.
    expectMatrix(GL_TEXTURE_MATRIX, {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    glGetIntegerv(GL_MATRIX_MODE, &value);
    // The bind leaves modelview current whatever was set before, unlike the matrix routines tested
    // below, which put the caller's mode back.
    EXPECT_EQ(value, GL_MODELVIEW);
    for (int unit = 1; unit <= 3; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << unit;
    }
    // The loop ended on unit 3; the checks after the next bind are meant for unit 0.
    glActiveTextureARB(GL_TEXTURE0_ARB);

    // Bind flags cannot take the record's clamp away.
    tackBindTexture(&texture, 0);
    EXPECT_EQ(texParam(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // The filter is linear again because each bind works from its own flags and the record's;
    // TACK_NEAREST from the previous call is not kept.
    EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    glDeleteTextures(1, &texture.id);
}

TEST_F(TextureParams, NullTextureIsReportedAndBindsNothing) {
    // With a real texture bound first, a bind that did nothing can be told from one that bound
    // name 0.
    GLuint id = newTexture();
    ReportCapture capture;
    tackBindTexture(nullptr, 0);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>({"error: NULL texture"}));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), id);
    glDeleteTextures(1, &id);
}

TEST_F(TextureParams, MatrixRoutinesActOnTheirUnitAndRestoreTheMode) {
    // Texture matrices outlast a test, and the bind test leaves a scale on unit 0, so all four
    // units start from identity.
    for (int unit = 0; unit <= 3; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_PROJECTION);

    tackTexTranslate(7, 0.25f, 0.5f, 0); // any unit number outside 1..3 means unit 0
    tackTexScale(2, 4, 8, 1);
    tackTexTranslate(2, 1, 0, 0);

    GLint value = 0;
    glGetIntegerv(GL_MATRIX_MODE, &value);
    // Projection was current before the calls, so finding it here shows the mode was restored and
    // not just set to modelview.
    EXPECT_EQ(value, GL_PROJECTION);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &value);
    EXPECT_EQ(value, GL_TEXTURE0_ARB);
    expectMatrix(GL_TEXTURE_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1});
    // Scale then translate: the translation is scaled.
    glActiveTextureARB(GL_TEXTURE2_ARB);
    // The translation by 1 in x passes through the scale of 4 and lands as 4 in element 12; the
    // opposite order would leave 1 there.
    expectMatrix(GL_TEXTURE_MATRIX, {4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1});
    glActiveTextureARB(GL_TEXTURE1_ARB);
    // No call named unit 1, so its matrix must still be identity.
    expectMatrix(GL_TEXTURE_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Puts back unit 0 and modelview for whatever test runs next.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_MODELVIEW);
}
