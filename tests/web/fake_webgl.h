// The GL layer's tests' stand-in for WebGL2 (fake_webgl.cpp): what the layer sent it.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/gl/webgl.h"

// Keeps the record of WebGL2 state that the tests read back. One global object holds the bindings,
// buffer contents, uniforms and texture calls, along with a list of draws, each with its own
// program, indices and attribute pointers. vertexAttribute joins the two halves: the pointers come
// from the draw, the bytes from the shared buffer map.
struct FakeAttribute {
    bool enabled;
    GLuint buffer;
    GLint size;
    GLsizei stride;
    size_t offset;
    float constant[4];
};

struct FakeDraw {
    GLenum mode;
    GLsizei count;
    GLuint program;
    std::vector<GLuint> indices;
    FakeAttribute attributes[8];
};

struct FakeTextureImage {
    GLint level, internal;
    GLsizei width, height;
    GLenum format, type;
};

struct FakeWebGL {
    std::vector<std::string> calls;
    GLuint nextName = 1;
    GLuint program = 0, arrayBuffer = 0, elementBuffer = 0;
    std::map<GLuint, std::string> shaderSources;
    std::map<std::pair<GLuint, std::string>, GLint> locations;
    std::map<std::pair<GLuint, GLint>, std::vector<float>> uniformFloats;
    std::map<std::pair<GLuint, GLint>, int> uniformInts;
    std::map<GLuint, std::vector<unsigned char>> buffers;
    FakeAttribute attributes[8] = {};
    std::vector<FakeDraw> draws;
    std::vector<FakeTextureImage> textureImages;
    std::map<GLenum, GLint> textureParameters;
    std::map<GLenum, bool> capabilities;
    GLenum blend[2] = {0, 0};
    GLenum renderbufferFormat = 0;

    void clear();
    // The floats of attribute a for the draw's vertex v, from the buffer the draw used.
    std::vector<float> vertexAttribute(const FakeDraw &draw, int a, GLuint v) const {
        const FakeAttribute &attribute = draw.attributes[a];
        std::vector<float> out(attribute.size);
        // The bytes are those the map holds now, not a copy taken at the draw, and at() throws if
        // the name is gone.
        const std::vector<unsigned char> &bytes = buffers.at(attribute.buffer);
        // Stride 0 means tightly packed floats: with size 3 that is 12 bytes, so vertex 2 starts
        // at offset + 24.
        size_t stride = attribute.stride ? attribute.stride : attribute.size * 4u;
        std::memcpy(out.data(), bytes.data() + attribute.offset + v * stride, attribute.size * 4u);
        return out;
    }
};
extern FakeWebGL fake;
