// The GL layer's state tracking over a stand-in WebGL2: what the engine's GL 1.x calls turn
// into (draws, their vertices, the built-ins as uniforms, texture formats) and what the
// attribute and matrix stacks give back; and the key the built-in programs are kept under.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_webgl.h"
#include "platform/web/gl/byte_count.h"
#include "platform/web/gl/fixed_function.h"
#include "platform/web/gl/gl_layer.h"
#include "platform/web/gl/glsl_rewrite.h"
#include "platform/web/gl/matrix.h"

#include "engine/gl/glprocs.h" // the list of entry points the engine fetches

namespace {

// Looks an entry point up by name in the layer itself. A missing one is a non-fatal failure that
// prints the name. The cast checks nothing, so T has to be the function pointer type that belongs
// to that name.
template <typename T> T proc(const char *name) {
    void *address = glLayerProc(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<T>(address);
}

// Each test makes GL calls, which the layer turns into calls on the global fake, and then reads
// fake's record. Both the layer and fake outlive a test, so the fixture puts them back at the
// start of each one.
class GLLayer : public ::testing::Test {
protected:
    void SetUp() override {
        fake.clear();
        glLayerReset();
        // The record is cleared before the reset, so what the reset sends stays in it. The draws
        // are emptied once more, so that a test's draw count starts from zero.
        fake.draws.clear();
    }
    // A new display list of one triangle drawn from the client array of positions (x, y).
    static GLuint recordTriangle(const float (*positions)[2]) {
        static const GLuint indices[3] = {0, 1, 2};
        // The array stays enabled and pointing at positions after the return. A caller can
        // therefore record another list from it without setting it up again, as long as positions
        // is still alive.
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, positions);
        GLuint list = glGenLists(1);
        // GL_COMPILE records without executing, so a draw shows up in fake only once the list is
        // called.
        glNewList(list, GL_COMPILE);
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
        glEndList();
        return list;
    }
    // The position (x, y) of vertex v of the draw.
    static std::pair<float, float> position(const FakeDraw &draw, GLuint v) {
        // Reads the first two components only, so it serves arrays of two or of three floats. Here
        // v counts places in the draw's vertex data; it is not looked up in draw.indices.
        std::vector<float> p = fake.vertexAttribute(draw, GLSL_ATTR_VERTEX, v);
        return {p[0], p[1]};
    }
};

// Each corner gets a red of 0, 0.25, 0.5 or 0.75 and a t of 0, 0.5, 1 or 1.5, so a vertex that
// carried another corner's values would show.
TEST_F(GLLayer, QuadsBecomeTwoTrianglesEachWithTheCurrentValuesOfTheirCorners) {
    auto multiTexCoord2f = proc<PFNGLMULTITEXCOORD2FARBPROC>("glMultiTexCoord2fARB");
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glColor4f(0.25f * k, 0, 0, 1);
        // The coordinate goes to unit 1, which is why it is read back below from the attribute one
        // past GLSL_ATTR_TEXCOORD0.
        multiTexCoord2f(GL_TEXTURE1, 0, 0.5f * k);
        glVertex2f(corners[k][0], corners[k][1]);
    }
    glEnd();
    ASSERT_EQ(fake.draws.size(), 1u);
    const FakeDraw &draw = fake.draws[0];
    EXPECT_EQ(draw.mode, static_cast<GLenum>(GL_TRIANGLES));
    // An assertion rather than an expectation, because the loop below reads six vertices from the
    // buffer and must not run on a shorter draw.
    ASSERT_EQ(draw.count, 6);
    // The quad 0, 1, 2, 3 is cut along the diagonal from 0 to 2, so corners 0 and 2 appear twice.
    // Output vertex 4, for instance, is corner 2, with red 0.5 and t 1.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int v = 0; v < 6; v++) {
        EXPECT_EQ(position(draw, v), std::make_pair(corners[order[v]][0], corners[order[v]][1])) << v;
        EXPECT_FLOAT_EQ(fake.vertexAttribute(draw, GLSL_ATTR_COLOR, v)[0], 0.25f * order[v]) << v;
        EXPECT_FLOAT_EQ(fake.vertexAttribute(draw, GLSL_ATTR_TEXCOORD0 + 1, v)[1], 0.5f * order[v]) << v;
    }
}

TEST_F(GLLayer, ClientArraysAreReadFromTheBufferObjectsCopyAndRebasedToTheirFirstIndex) {
    auto genBuffers = proc<PFNGLGENBUFFERSARBPROC>("glGenBuffersARB");
    auto bindBuffer = proc<PFNGLBINDBUFFERARBPROC>("glBindBufferARB");
    auto bufferData = proc<PFNGLBUFFERDATAARBPROC>("glBufferDataARB");
    float positions[10][3];
    // Position k is (k, 10 + k, 0), so a value read back tells which element of the array it came
    // from.
    for (int k = 0; k < 10; k++) positions[k][0] = static_cast<float>(k), positions[k][1] = 10.0f + k, positions[k][2] = 0;
    GLuint buffer = 0;
    genBuffers(1, &buffer);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, the pointer is a byte offset into it. These 12 bytes skip one position,
    // leaving nine that can be indexed.
    glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(3 * sizeof(float)));
    // An array belongs to the buffer bound when its pointer was set. Unbinding before the draw
    // shows that the layer remembers that buffer instead of using the current binding.
    bindBuffer(GL_ARRAY_BUFFER, 0);
    const GLuint indices[4] = {4, 5, 6, 7};
    glDrawElements(GL_QUADS, 4, GL_UNSIGNED_INT, indices);
    ASSERT_EQ(fake.draws.size(), 1u);
    const FakeDraw &draw = fake.draws[0];
    // The lowest index, 4, is taken off each index, giving 0 to 3, and the quad then becomes two
    // triangles.
    EXPECT_EQ(draw.indices, (std::vector<GLuint>{0, 1, 2, 0, 2, 3}));
    // Index 4 is the buffer's sixth position, the pointer being one position in.
    for (GLuint v = 0; v < 4; v++) EXPECT_EQ(position(draw, v), std::make_pair(5.0f + v, 15.0f + v)) << v;

    // An index past the buffer's end draws nothing and reads nothing: an error instead.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Index 9 would need the bytes from 12 + 9 * 12 = 120 up to 132, but the buffer ends at 120.
    // Index 8 is the last that fits.
    const GLuint past[3] = {0, 1, 9};
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, past);
    EXPECT_EQ(fake.draws.size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// The sum is the first argument times the second plus the third, here 2 * 12 + 12 = 36. Passing
// uint32_t as the result type gives the arithmetic limits of a 32-bit size_t even when the test
// runs on a 64-bit host.
TEST(ByteCount, ACountThatWrapsInTheBrowsersSizeTIsRefused) {
    uint32_t bytes32 = 7;
    EXPECT_TRUE(byteCount<uint32_t>(2, 12, 12, &bytes32));
    EXPECT_EQ(bytes32, 36u);
    // 0x55555556 vertices of 12 bytes wrap to 8 in 32 bits: three floats after them fit two vertices.
    EXPECT_FALSE(byteCount<uint32_t>(0x55555556u, 12, 12, &bytes32));
    // Here the product still fits and the addition is what overflows: 0xFFFFFFFF + 1 is 2^32.
    EXPECT_FALSE(byteCount<uint32_t>(1, 0xFFFFFFFFu, 1, &bytes32));
    EXPECT_EQ(bytes32, 36u) << "untouched when refused";
    size_t bytes = 0;
    // The count refused above fits in a 64-bit size_t, since the total is only 17179869204. The
    // refusal depends on the result type and not on the count itself.
    EXPECT_TRUE(byteCount(0x55555556u, 12, 12, &bytes));
    EXPECT_FALSE(byteCount(uint64_t{1} << 32, uint64_t{1} << 32, 0, &bytes));
    EXPECT_FALSE(byteCount(1, 1, UINT64_MAX, &bytes));
}

// Each case uses an index or offset whose end wraps to a small number if computed carelessly, and
// so would pass a plain comparison with the buffer's size. The layer has to refuse the draw with
// GL_INVALID_OPERATION.
TEST_F(GLLayer, IndicesOrOffsetsBeyondABufferObjectDrawNothingWhateverTheyWrapTo) {
    auto genBuffers = proc<PFNGLGENBUFFERSARBPROC>("glGenBuffersARB");
    auto bindBuffer = proc<PFNGLBINDBUFFERARBPROC>("glBindBufferARB");
    auto bufferData = proc<PFNGLBUFFERDATAARBPROC>("glBufferDataARB");
    const float positions[2][3] = {{0, 0, 0}, {1, 0, 0}};
    const GLuint elements[3] = {0, 1, 1};
    GLuint buffers[2] = {};
    genBuffers(2, buffers);
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    bufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof elements, elements, GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Three floats or three indices take 12 bytes, and SIZE_MAX - 7 + 12 wraps to 4, well within
    // the 24 bytes of positions or the 12 of elements.
    const size_t nearEnd = SIZE_MAX - 7; // plus the bytes read, wraps to a small number
    struct Case {
        std::vector<GLuint> indices;
        size_t vertexOffset, elementOffset; // elementOffset: from the element buffer, else client indices
    };
    const Case cases[] = {
        {{0, 1, 0xFFFFFFFFu}, 0, 0},   // last + 1 wraps to 0
        {{1, 0xFFFFFFFFu}, 0, 0},      // 0xFFFFFFFF vertices from the second
        {{0, 1, 0x55555556u}, 0, 0},   // the byte count wraps in 32 bits
        {{0, 1, 1}, nearEnd, 0},       // a vertex pointer just short of the address space's end
        {{}, 0, nearEnd},              // an element offset there
    };
    for (const Case &c : cases) {
        // The buffer is bound just for the pointer call, so that vertexOffset is taken as an
        // offset into it, and each case replaces the pointer left by the one before.
        bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(c.vertexOffset));
        bindBuffer(GL_ARRAY_BUFFER, 0);
        // An empty index list marks the case that reads its indices from the element buffer. In
        // the other cases that binding is 0, so the pointer passed is client memory.
        if (c.indices.empty()) {
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, reinterpret_cast<const void *>(c.elementOffset));
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        } else {
            // Points accept any number of indices, so the case with two of them is still a
            // complete draw and can only be refused for its range.
            glDrawElements(GL_POINTS, static_cast<GLsizei>(c.indices.size()), GL_UNSIGNED_INT, c.indices.data());
        }
        EXPECT_TRUE(fake.draws.empty()) << c.indices.back() << " at " << c.vertexOffset << ", " << c.elementOffset;
        // Reading the error also clears it, so each case has to raise its own.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << c.indices.back();
        // Keeps a draw that slipped through in one case from failing the cases after it as well.
        fake.draws.clear();
    }
    // The same buffers drawn within their ends.
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // With a buffer bound, a null pointer means offset 0. This draw shows that the refusals left
    // the buffers and the array usable, and that the checks do not turn away valid ranges.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(fake.draws.size(), 1u);
    EXPECT_EQ(position(fake.draws[0], 1), std::make_pair(1.0f, 0.0f));
}

// Vertex positions and texture coordinates keep their integer values as floats, while colours and
// normals are scaled by the largest value of their type. Treating the arrays alike would break one
// pair or the other.
TEST_F(GLLayer, IntegerArraysAreNormalizedForColoursAndNormalsOnly) {
    auto clientActiveTexture = proc<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTextureARB");
    // If positions were normalized, 32767 would come out as 1, so the second vertex tells the two
    // conversions apart at the far end of the range.
    const short positions[3][2] = {{100, -100}, {32767, 0}, {0, 1}};
    const int texcoords[3][2] = {{7, -3}, {0, 0}, {0, 0}};
    // As a fraction of 255, 51 is 0.2 and 255 is 1. The comparison below is exact, so the
    // conversion has to round to the same float as 0.2f.
    const unsigned char colours[3][4] = {{255, 0, 51, 255}, {}, {}};
    const short normals[3][3] = {{32767, -32767, 0}, {}, {}};
    const GLuint indices[3] = {0, 1, 2};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, positions);
    // Selects the unit that the texture coordinate calls below act on. The vertex, colour and
    // normal arrays do not belong to a unit and are unaffected.
    clientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_INT, 0, texcoords);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_SHORT, 0, normals);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    ASSERT_EQ(fake.draws.size(), 1u);
    const FakeDraw &draw = fake.draws[0];
    EXPECT_EQ(position(draw, 0), std::make_pair(100.0f, -100.0f));
    EXPECT_EQ(position(draw, 1), std::make_pair(32767.0f, 0.0f));
    EXPECT_EQ(fake.vertexAttribute(draw, GLSL_ATTR_TEXCOORD0 + 1, 0), (std::vector<float>{7, -3}));
    EXPECT_EQ(fake.vertexAttribute(draw, GLSL_ATTR_COLOR, 0), (std::vector<float>{1, 0, 0.2f, 1}));
    EXPECT_EQ(fake.vertexAttribute(draw, GLSL_ATTR_NORMAL, 0), (std::vector<float>{1, -1, 0}));

    // Sizes and strides no array has are refused, and the array stays as it was.
    glVertexPointer(5, GL_FLOAT, 0, positions);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // A stride may be 0 for packed data but not negative. The error from the call before has
    // already been read, so this one must come from here.
    glColorPointer(4, GL_FLOAT, -4, colours);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Drawn again with the arrays as they were: reading (100, -100) shows that the refused pointer
    // call left the two-component short array in place.
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    ASSERT_EQ(fake.draws.size(), 2u);
    EXPECT_EQ(position(fake.draws[1], 0), std::make_pair(100.0f, -100.0f));
}

// The list takes its vertices from the client array while it is being recorded, and replaying it
// reads nothing from the application's memory. The array is not const, so that the test can change
// it in between.
TEST_F(GLLayer, ADisplayListDrawsTheArraysAsTheyWereWhenItWasRecorded) {
    float positions[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    GLuint list = recordTriangle(positions);
    EXPECT_TRUE(fake.draws.empty()) << "recording draws nothing";
    positions[1][0] = 7; // what the list keeps is a copy
    glCallList(list);
    // A second call gives an identical draw, so replaying does not use the list up.
    glCallList(list);
    ASSERT_EQ(fake.draws.size(), 2u);
    for (const FakeDraw &draw : fake.draws) {
        EXPECT_EQ(draw.count, 3);
        EXPECT_EQ(position(draw, 1), std::make_pair(1.0f, 0.0f));
    }
    glCallList(list + 1); // never recorded: nothing
    EXPECT_EQ(fake.draws.size(), 2u);
}

// Only enabled arrays are recorded with the list. Colour and normal have no array here, so they
// come from the values current when the list is called, even though those were set after it was
// recorded.
TEST_F(GLLayer, ADisplayListTakesTheCurrentValuesOfItsCallAndFreesTheBuffersOfWhatItReplaced) {
    const float positions[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const GLuint indices[2] = {0, 1};
    GLuint list = recordTriangle(positions);
    glColor4f(1, 0, 0, 0.5f);
    glNormal3f(0, 1, 0);
    glCallList(list);
    ASSERT_EQ(fake.draws.size(), 1u);
    // A reference into fake.draws, like normal below, and not to be used once another draw is
    // recorded, since the vector may then move its elements.
    const FakeAttribute &colour = fake.draws[0].attributes[GLSL_ATTR_COLOR];
    // A disabled attribute has no buffer to read from, so the current value has to arrive as the
    // attribute's constant.
    EXPECT_FALSE(colour.enabled);
    EXPECT_EQ(std::vector<float>(colour.constant, colour.constant + 4), (std::vector<float>{1, 0, 0, 0.5f}));
    const FakeAttribute &normal = fake.draws[0].attributes[GLSL_ATTR_NORMAL];
    EXPECT_EQ(std::vector<float>(normal.constant, normal.constant + 3), (std::vector<float>{0, 1, 0}));

    // Recorded again, then deleted: no buffer of either recording is left.
    GLuint first = fake.draws[0].attributes[GLSL_ATTR_VERTEX].buffer;
    // Recording under a name in use replaces the old contents. The vertex array set up by
    // recordTriangle is still enabled, so this draw needs no pointer of its own.
    glNewList(list, GL_COMPILE);
    glDrawElements(GL_POINTS, 2, GL_UNSIGNED_INT, indices);
    glEndList();
    // Checked before the new list is called: the old buffer has to go when the recording is
    // replaced, not at the next replay or deletion.
    EXPECT_EQ(fake.buffers.count(first), 0u) << "the first recording's positions";
    glCallList(list);
    ASSERT_EQ(fake.draws.size(), 2u);
    EXPECT_EQ(fake.draws[1].count, 2);
    glDeleteLists(list, 1);
    // Asks for an empty map rather than for one missing name, so a buffer left behind by either
    // recording fails the test whatever it held.
    EXPECT_TRUE(fake.buffers.empty()) << fake.buffers.size() << " buffers left";
}

// State is set, pushed, changed to other values and popped. What belongs to a pushed group must
// return to its first value, and what does not must keep its second.
TEST_F(GLLayer, PopAttribGivesBackThePushedGroupsAndOnlyThose) {
    auto activeTexture = proc<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB");
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthFunc(GL_LEQUAL);
    glViewport(1, 2, 30, 40);
    activeTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    // The engine's mask: every group but line, transform, colour buffer, evaluator, scissor.
    glPushAttrib(0x6AFFB);
    glDisable(GL_BLEND);
    // The blend switch is in the enable group, which is pushed, but the blend factors are only in
    // the colour buffer group, which is not. After the pop, blending is on again with these
    // factors, not with GL_ONE.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_GREATER);
    glViewport(0, 0, 5, 5);
    glDisable(GL_TEXTURE_2D);
    // Leaves another unit active, so the pop has to bring back both the active unit and the switch
    // of unit 1, which is not the current unit at that moment.
    activeTexture(GL_TEXTURE3);
    glPopAttrib();
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "enable group";
    // The line above asks the layer what it believes; this one checks that WebGL was told too.
    // Restoring only the layer's own copy would pass the first and fail here.
    EXPECT_TRUE(fake.capabilities[GL_BLEND]);
    EXPECT_EQ(fake.blend[0], static_cast<GLenum>(GL_SRC_ALPHA)) << "the colour buffer group was not pushed";
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 30);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1) << "texture group";
    // The answer is for the active unit, so it means unit 1 only because the pop has made that
    // unit active again.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "unit 1's enable";

    // The one pushed entry is gone, so another pop finds the stack empty and must report that.
    glPopAttrib();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
}

// A switch can belong to two groups: blending to colour buffer as well as enable, the depth test
// to depth buffer as well as enable. Pushing just the narrower groups has to be enough to restore
// it.
TEST_F(GLLayer, AGroupsPopGivesBackItsSwitchesAmongTheEnablesToo) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPopAttrib();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(fake.capabilities[GL_BLEND]);
    // The destination factor starts as GL_ZERO and was changed to GL_ONE after the push, so the
    // factors come back along with the switch.
    EXPECT_EQ(fake.blend[1], static_cast<GLenum>(GL_ZERO));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the polygon group was not pushed";
}

// In GL_TEXTURE mode the matrix calls act on the stack of the active unit, so changing the unit
// also changes which matrix is altered and which is read.
TEST_F(GLLayer, EachTextureUnitHasAMatrixStackOfItsOwnAndTheStacksKeepTheirEnds) {
    auto activeTexture = proc<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB");
    glMatrixMode(GL_TEXTURE);
    activeTexture(GL_TEXTURE2);
    glTranslatef(1, 2, 3);
    activeTexture(GL_TEXTURE0);
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    // Matrices are stored by columns, with the translation in elements 12 to 14. Unit 0 still has
    // the identity, so its x is 0 and not the 1 given to unit 2.
    EXPECT_EQ(m[12], 0.0f);
    activeTexture(GL_TEXTURE2);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[13], 2.0f);

    glMatrixMode(GL_MODELVIEW);
    // A stack starts with one matrix, and that one cannot be popped.
    glPopMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    // Counts from 1 because the first matrix is already there: DEPTH - 1 pushes fill the stack
    // without an error, and the next one overflows it.
    for (int k = 1; k < MatrixStack::DEPTH; k++) glPushMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glPushMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_STACK_OVERFLOW));
}

// A program of the engine's that reads built-ins, made through the ARB entry points.
GLuint makeProgram(const char *vertex, const char *fragment) {
    auto create = proc<PFNGLCREATESHADEROBJECTARBPROC>("glCreateShaderObjectARB");
    auto source = proc<PFNGLSHADERSOURCEARBPROC>("glShaderSourceARB");
    auto compile = proc<PFNGLCOMPILESHADERARBPROC>("glCompileShaderARB");
    auto createProgram = proc<PFNGLCREATEPROGRAMOBJECTARBPROC>("glCreateProgramObjectARB");
    auto attach = proc<PFNGLATTACHOBJECTARBPROC>("glAttachObjectARB");
    auto link = proc<PFNGLLINKPROGRAMARBPROC>("glLinkProgramARB");
    GLuint program = createProgram();
    for (auto [type, text] : {std::make_pair(GL_VERTEX_SHADER_ARB, vertex), std::make_pair(GL_FRAGMENT_SHADER_ARB, fragment)}) {
        GLuint shader = create(type);
        // A null array of lengths means that the text ends at its terminating zero.
        source(shader, 1, &text, nullptr);
        compile(shader);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with the version line. The shader is looked up under the name
        // the layer returned, so layer and fake have to share names.
        EXPECT_EQ(fake.shaderSources[shader].rfind("#version 300 es", 0), 0u) << "compiled as rewritten";
        attach(program, shader);
    }
    link(program);
    return program;
}

// The shader names built-ins that WebGL2 does not have, so the layer has to supply them as
// uniforms, taken from its matrix stacks and alpha state as they stand when the draw is made.
TEST_F(GLLayer, TheBuiltinsAProgramReadsAreFedAsUniformsAtEachDraw) {
    auto use = proc<PFNGLUSEPROGRAMOBJECTARBPROC>("glUseProgramObjectARB");
    auto activeTexture = proc<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB");
    GLuint program = makeProgram("#version 120\nvoid main() { gl_Position = gl_TextureMatrix[2] * ftransform(); }\n",
                                 "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    use(program);
    glMatrixMode(GL_PROJECTION);
    glScalef(2, 2, 2);
    glMatrixMode(GL_TEXTURE);
    activeTexture(GL_TEXTURE2);
    glTranslatef(0, 0, 5);
    // Unit 2 is no longer active at the draw, so its matrix reaches the program only if the
    // matrices of the units are sent together and not just the current one.
    activeTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 0, 0);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
    glEnd();
    ASSERT_EQ(fake.draws.size(), 1u);
    EXPECT_EQ(fake.draws[0].program, program);
    // Two lookups: program and name give the location, then program and location give the values
    // last set there.
    const std::vector<float> &mvp = fake.uniformFloats[{program, fake.locations[{program, GLSL_U_MVP}]}];
    ASSERT_EQ(mvp.size(), 16u);
    EXPECT_EQ(mvp[0], 2.0f);
    // Scaling by 2 after moving by 1 puts x at 2. Multiplied in the other order, the translation
    // would stay 1.
    EXPECT_EQ(mvp[12], 2.0f) << "P x MV: the translation scaled";
    const std::vector<float> &textures = fake.uniformFloats[{program, fake.locations[{program, GLSL_U_TEXTURE_MATRIX}]}];
    ASSERT_EQ(textures.size(), 16u * GLSL_TEXTURE_UNITS);
    // The matrices lie one after another, 16 floats each, so the z translation of unit 2 is
    // element 2 * 16 + 14 = 46.
    EXPECT_EQ(textures[2 * 16 + 14], 5.0f);
    EXPECT_EQ(textures[0 * 16 + 14], 0.0f);
    // The comparison is passed as a small number: 5 is GL_GREATER - GL_NEVER + 1.
    EXPECT_EQ((fake.uniformInts[{program, fake.locations[{program, GLSL_U_ALPHA_FUNC}]}]), 5) << "greater";
    EXPECT_FLOAT_EQ((fake.uniformFloats[{program, fake.locations[{program, GLSL_U_ALPHA_REF}]}][0]), 0.5f);
}

TEST_F(GLLayer, DrawsWithoutAProgramUseABuiltInOneThatWritesBothOutputs) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // The texture is bound before both draws and only the switch changes between them, so binding
    // alone must not select the textured program.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
    glEnd();
    ASSERT_EQ(fake.draws.size(), 2u);
    ASSERT_NE(fake.draws[0].program, fake.draws[1].program) << "untextured and textured";
    int textured = 0;
    for (const auto &[name, text] : fake.shaderSources) {
        // Leaves only the sources that name the first output. Each of those must also copy the
        // colour to the second one.
        if (text.find("tack_Out0") == std::string::npos) continue;
        EXPECT_NE(text.find("tack_Out1 = tack_FragColor"), std::string::npos);
        textured += text.find("texture(unit0") != std::string::npos;
    }
    // Of the two programs made, just one samples unit 0, so the untextured one carries no lookup.
    EXPECT_EQ(textured, 1);
}

// The four draws need two programs: a change in coordinate generation alters the source, but a
// change in the environment's colour only alters a uniform's value. Returning to an earlier state
// must find the earlier program.
TEST_F(GLLayer, ABuiltInProgramIsMadeOncePerSetOfInputsAndOnlyThose) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    const float white[4] = {1, 1, 1, 1};
    const struct {
        const char *what;
        bool generate;
        const float *colour; // the environment's
    } draws[] = {{"plain", false, nullptr}, {"s generated", true, nullptr}, {"plain again", false, nullptr},
                 {"plain in another colour", false, white}};
    for (const auto &d : draws) {
        d.generate ? glEnable(GL_TEXTURE_GEN_S) : glDisable(GL_TEXTURE_GEN_S);
        // A null colour leaves the environment alone. The white one is set in the last case, so no
        // other draw is affected by it.
        if (d.colour) glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, d.colour);
        glBegin(GL_TRIANGLES);
        glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
        glEnd();
    }
    ASSERT_EQ(fake.draws.size(), 4u);
    EXPECT_NE(fake.draws[0].program, fake.draws[1].program) << "generation is part of the vertex program";
    EXPECT_EQ(fake.draws[0].program, fake.draws[2].program);
    EXPECT_EQ(fake.draws[0].program, fake.draws[3].program) << "the colour is a uniform";
    // Comparing program names would not reveal one that was linked and then dropped, so the link
    // calls themselves are counted.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "glLinkProgram"), 2);
}

// A key that is too coarse would hand a draw the wrong program, and one that is too fine would
// build the same program twice. The cases do not say which of them should match: the generated
// sources decide, and the keys have to agree.
TEST(FixedFunction, ProgramKeysAreEqualExactlyWhereTheSourcesAre) {
    struct Case {
        const char *what;
        bool textured[FIXED_UNITS], pointCoords[FIXED_UNITS];
        TexEnv env[FIXED_UNITS];
        TexGen gen[FIXED_UNITS];
    };
    // {true} sets the first element and leaves the rest false, so only unit 0 is textured in the
    // case the others start from.
    std::vector<Case> cases(1, Case{"unit 0 modulates", {true}, {}, {}, {}});
    // Copies the base case, applies one change and appends the result. It works on its own copy,
    // so the vector may move its elements when it grows.
    auto variant = [&](const char *what, auto change) {
        Case c = cases[0];
        c.what = what;
        change(c);
        cases.push_back(c);
    };
    variant("s generated", [](Case &c) { c.gen[0].on[0] = true; });
    variant("s from the object", [](Case &c) { c.gen[0].on[0] = true, c.gen[0].mode[0] = GL_OBJECT_LINEAR; });
    variant("t generated", [](Case &c) { c.gen[0].on[1] = true; });
    // A setting that may have no effect on the sources, like the unit 1 generation and the
    // modulate scale below. Such cases test that the key does not tell apart what the sources do
    // not.
    variant("a mode for an s not generated", [](Case &c) { c.gen[0].mode[0] = GL_SPHERE_MAP; });
    variant("generation on a unit without a texture", [](Case &c) { c.gen[1].on[0] = true; });
    variant("a point sprite", [](Case &c) { c.pointCoords[0] = true; });
    variant("a point sprite with s generated", [](Case &c) { c.pointCoords[0] = true, c.gen[0].on[0] = true; });
    variant("replace", [](Case &c) { c.env[0].mode = GL_REPLACE; });
    variant("another colour", [](Case &c) { c.env[0].color[0] = 0.5f; });
    variant("combine", [](Case &c) { c.env[0].mode = GL_COMBINE_ARB; });
    variant("combine, scaled", [](Case &c) { c.env[0].mode = GL_COMBINE_ARB, c.env[0].rgbScale = 2; });
    variant("modulate with a scale set", [](Case &c) { c.env[0].rgbScale = 4; });
    variant("unit 1 too", [](Case &c) { c.textured[1] = true; });
    variant("no texture", [](Case &c) { c.textured[0] = false; });
    variant("no texture but a combiner", [](Case &c) { c.textured[0] = false, c.env[0].mode = GL_COMBINE_ARB; });
    // Each of the 16 cases is compared with each, itself included, for 256 pairs. Comparing a case
    // with itself checks that building the sources and the key twice gives the same result.
    for (const Case &a : cases)
        for (const Case &b : cases) {
            FixedSources sa = fixedFunctionSources(a.textured, a.env, a.pointCoords, a.gen);
            FixedSources sb = fixedFunctionSources(b.textured, b.env, b.pointCoords, b.gen);
            bool sameSources = sa.vertex == sb.vertex && sa.fragment == sb.fragment;
            bool sameKeys = fixedProgramKey(a.textured, a.env, a.pointCoords, a.gen) ==
                            fixedProgramKey(b.textured, b.env, b.pointCoords, b.gen);
            EXPECT_EQ(sameKeys, sameSources) << a.what << " / " << b.what;
        }
}

// The sprite state stays on for both draws. Only the points may read gl_PointCoord, so the kind of
// primitive has to take part in choosing the program.
TEST_F(GLLayer, PointSpritesReadAtTheirOwnCoordinatesAtGlPointSizesSize) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_POINT_SPRITE_ARB);
    // The switch above turns sprites on, and this asks for the unit's coordinates to be replaced
    // across the point. The call applies to the active unit, here unit 0.
    glTexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, GL_TRUE);
    glPointSize(8);
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
    glBegin(GL_TRIANGLES); // not points: the unit's own coordinates
    glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
    glEnd();
    ASSERT_EQ(fake.draws.size(), 2u);
    EXPECT_EQ(fake.draws[0].mode, static_cast<GLenum>(GL_POINTS));
    GLuint points = fake.draws[0].program;
    EXPECT_NE(points, fake.draws[1].program);
    EXPECT_EQ((fake.uniformFloats[{points, fake.locations[{points, GLSL_U_POINT_SIZE}]}]), std::vector<float>{8});
    int sprites = 0;
    for (const auto &[name, text] : fake.shaderSources) sprites += text.find("gl_PointCoord") != std::string::npos;
    // One source out of those compiled for the two draws uses the point's coordinates, so the
    // triangles' shader is free of them.
    EXPECT_EQ(sprites, 1);
    // A point size has to be greater than zero.
    glPointSize(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

// An eye plane is transformed by the inverse of the modelview matrix at the moment it is set, so
// that call has to come after the translation. Set before it, the plane would stay (0, 0, 1, 0).
TEST_F(GLLayer, EyePlanesAreKeptInTheEyeSpaceOfTheirMomentAndFedToTheDraw) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -5);
    const float plane[4] = {0, 0, 1, 0};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    // The inverse moves z by +5, so object z equals eye z + 5, and the plane (0, 0, 1, 0) turns
    // into (0, 0, 1, 5).
    glTexGenfv(GL_S, GL_EYE_PLANE, plane);
    glEnable(GL_TEXTURE_GEN_S);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0), glVertex2f(1, 0), glVertex2f(0, 1);
    glEnd();
    ASSERT_EQ(fake.draws.size(), 1u);
    GLuint program = fake.draws[0].program;
    int generating = 0;
    // Looks for the line that generates s on unit 0. It should be in one vertex shader only, the
    // one made for this draw.
    for (const auto &[name, text] : fake.shaderSources) generating += text.find("tc0.x = dot(eyeplane0[0], eye)") != std::string::npos;
    EXPECT_EQ(generating, 1);
    // z = 0 in object space was z = -5 in eye space: the plane z + 5 = 0 there.
    const std::vector<float> &planes = fake.uniformFloats[{program, fake.locations[{program, "eyeplane0"}]}];
    // Sixteen floats make four planes of four. The shader uses plane 0 for s, so the first four
    // are the ones set here.
    ASSERT_EQ(planes.size(), 16u);
    EXPECT_EQ(std::vector<float>(planes.begin(), planes.begin() + 4), (std::vector<float>{0, 0, 1, 5}));
}

// WebGL2 accepts only certain combinations of internal format, format and type, so the layer
// translates all three together. The want fields are what has to reach WebGL.
TEST_F(GLLayer, DesktopTextureFormatsBecomeTheirWebGL2Forms) {
    struct Case {
        GLint internal;
        GLenum format, type;
        // Whether texels are passed or a null pointer. It matters for GL_ALPHA8, which becomes
        // GL_RGBA8 when storage alone is requested but stays an alpha format when there is data to
        // upload.
        bool pixels;
        GLint wantInternal;
        GLenum wantFormat, wantType;
    };
    const Case cases[] = {
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT, false, GL_R32F, GL_RED, GL_FLOAT},
        {GL_RGB16F_ARB, GL_RGB, GL_FLOAT, false, GL_RGB16F, GL_RGB, GL_FLOAT},
        {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}, // a render target
        {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, true, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE},
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, false, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
         GL_UNSIGNED_INT},
    };
    // Four bytes are enough for a single texel in each of the formats that are passed with data.
    static const unsigned char pixel[4] = {};
    for (const Case &c : cases) {
        // Emptied for each case, so that element 0 is the image this case has just made.
        fake.textureImages.clear();
        glTexImage2D(GL_TEXTURE_2D, 0, c.internal, 1, 1, 0, c.format, c.type, c.pixels ? pixel : nullptr);
        ASSERT_EQ(fake.textureImages.size(), 1u);
        EXPECT_EQ(fake.textureImages[0].internal, c.wantInternal) << std::hex << c.internal;
        EXPECT_EQ(fake.textureImages[0].format, c.wantFormat) << std::hex << c.internal;
        EXPECT_EQ(fake.textureImages[0].type, c.wantType) << std::hex << c.internal;
    }
}

// WebGL2 cannot filter a depth texture linearly unless comparison is on. The layer therefore sends
// GL_NEAREST in place of the filter requested, but has to remember the request.
TEST_F(GLLayer, ADepthTextureIsReadTexelByTexelAndClampIsClampToEdge) {
    GLuint textures[2];
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_NEAREST);
    // WebGL2 has no GL_CLAMP, so its nearest equivalent is sent.
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_WRAP_S], GL_CLAMP_TO_EDGE);
    // Changing the comparison mode has to send the filter again: on, the remembered GL_LINEAR;
    // off, GL_NEAREST. The test never repeats the filter call itself.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_LINEAR) << "a shadow sampler filters as asked";
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // fake keeps parameters by name, not by texture, so the GL_NEAREST of the first texture is
    // still recorded here. The filter has to be set again for the check to say anything about the
    // second.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_LINEAR) << "a colour texture keeps its filter";
}

// The parameters come first here, while the texture has no image to show that it is a depth
// texture. What is sent has to be worked out again once the image arrives.
TEST_F(GLLayer, ADepthTexturesFiltersAreTheSameWhetherSetBeforeOrAfterItsImage) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_LINEAR) << "a shadow sampler filters as asked";
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MAG_FILTER], GL_LINEAR);
    // Without comparison the depth image needs GL_NEAREST, although GL_LINEAR was requested and is
    // still remembered.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_NEAREST);
    // Made a colour texture again, it filters as asked.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The new image is a colour one, so the remembered GL_LINEAR applies again without another
    // filter call.
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MIN_FILTER], GL_LINEAR);
    EXPECT_EQ(fake.textureParameters[GL_TEXTURE_MAG_FILTER], GL_LINEAR);
}

TEST_F(GLLayer, EveryEntryPointTheEngineFetchesIsThereAndTheExtensionsItChecks) {
// Expanded once for each entry of the engine's own list, so a function added there is checked here
// too. The second macro parameter is not used.
#define EXPECT_PROC(name, type) EXPECT_NE(glLayerProc(#name), nullptr) << #name;
    TACK_GL_ENGINE_PROCS(EXPECT_PROC)
#undef EXPECT_PROC
    EXPECT_EQ(glLayerProc("glBeginQueryARB"), nullptr);
    // Spaces are added at both ends so that a name is matched as a whole word, first and last
    // included. Otherwise GL_ARB_shadow would also be found inside a longer name such as
    // GL_ARB_shadow_ambient.
    std::string extensions = " " + std::string(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS))) + " ";
    for (const char *name : {"GL_ARB_multitexture", "GL_ARB_depth_texture", "GL_ARB_shadow", "GL_EXT_framebuffer_object",
                             "GL_ARB_draw_buffers", "GL_ARB_vertex_buffer_object", "GL_ARB_texture_float"})
        EXPECT_NE(extensions.find(std::string(" ") + name + " "), std::string::npos) << name;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    // A lower bound only, so the layer may offer more units. The tests above use units up to
    // GL_TEXTURE3, which is the fourth.
    EXPECT_GE(units, 4);
}

} // namespace
