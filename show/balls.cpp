// The glowing balls: the coarse sphere they are traced through.
#include "show/balls.h"

#include <cmath>
#include <initializer_list>

#include "engine/gl/extensions.h"
#include "engine/gl/render_state.h"

namespace {

// The coarse sphere's faces lie at least 0.976 from the centre; grown by this, all of them lie
// outside the unit sphere.
constexpr float PROXY_SCALE = 1.04f;

// Written once by build_ball_proxy: the coarse sphere's triangles.
constexpr int32_t PROXY_STEP = 4;
int32_t *proxyFaces = nullptr;
int32_t proxyCount = 0;

} // namespace

void build_ball_proxy(const Mesh *sphere, int32_t slices, int32_t stacks) {
    if (!sphere || proxyFaces) return;
    const int32_t count = 2 * (slices / PROXY_STEP) * (stacks / PROXY_STEP);
    proxyFaces = static_cast<int32_t *>(tackAlloc(count * 12));
    if (!proxyFaces) return;
    proxyCount = count;
    // The same corners and winding as the whole sphere's quads, over every fourth grid line.
    int32_t *f = proxyFaces;
    for (int32_t i = 0; i < stacks; i += PROXY_STEP) {
        for (int32_t k = 0; k < slices; k += PROXY_STEP) {
            const int32_t d = i * (slices + 1) + k, e = d + PROXY_STEP * (slices + 1);
            const int32_t quad[6] = {d, e, e + PROXY_STEP, d, e + PROXY_STEP, d + PROXY_STEP};
            for (int32_t corner : quad) *f++ = corner;
        }
    }
}

bool ball_clear_of_eye(const float modelview[16], Vec3 centre, float radius, float znear) {
    float depth = -(modelview[2] * centre.x + modelview[6] * centre.y + modelview[10] * centre.z + modelview[14]);
    float r = std::fabs(radius);
    return depth > 2.0f * r && depth - PROXY_SCALE * r > znear;
}

void draw_traced_ball(const Mesh *sphere, ShaderProgram program, uint32_t mode) {
    if (!sphere || !proxyFaces) return;
    tackPushState();
    tackSetMode(mode);
    tackResetClientArrays();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, sphere->verts);
    glUniform1fARB(glGetUniformLocationARB(program, "proxyscale"), PROXY_SCALE);
    // The coarse sphere is convex: whichever of its sides culling leaves covers each pixel once.
    for (float layer : {-1.0f, 1.0f}) {
        glUniform1fARB(glGetUniformLocationARB(program, "layer"), layer);
        glDrawElements(GL_TRIANGLES, 3 * proxyCount, GL_UNSIGNED_INT, proxyFaces);
    }
    tackResetClientArrays();
    tackPopState();
}

int32_t ball_proxy_triangles() { return proxyCount; }
