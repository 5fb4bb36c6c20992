// Detail levels of the glowing balls.
#include "show/balls.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "engine/gl/render_state.h"

namespace {

// A 64-slice sphere's outline lies 0.12 % of its radius inside the true circle, a 32-slice
// one's 0.48 % and a 16-slice one's 1.9 %: within these radii that is below 0.12 pixels.
constexpr float HALF_DETAIL_RADIUS = 16.0f;
constexpr float QUARTER_DETAIL_RADIUS = 5.0f;

// Written once by build_ball_detail: the triangle lists of steps 2 and 4.
struct DetailList {
    int32_t *faces;
    int32_t count;
};
DetailList detailLists[2] = {};

DetailList *listOfStep(int32_t step) { return step == 2 ? &detailLists[0] : step == 4 ? &detailLists[1] : nullptr; }

} // namespace

void build_ball_detail(const Mesh *sphere, int32_t slices, int32_t stacks) {
    if (!sphere) return;
    for (int32_t step : {2, 4}) {
        DetailList *list = listOfStep(step);
        const int32_t count = 2 * (slices / step) * (stacks / step);
        list->faces = static_cast<int32_t *>(tackAlloc(count * 12));
        if (!list->faces) return;
        list->count = count;
        // The same corners and winding as the whole sphere's quads, over every step-th line.
        int32_t *f = list->faces;
        for (int32_t i = 0; i < stacks; i += step) {
            for (int32_t k = 0; k < slices; k += step) {
                const int32_t d = i * (slices + 1) + k, e = d + step * (slices + 1);
                const int32_t quad[6] = {d, e, e + step, d, e + step, d + step};
                for (int32_t corner : quad) *f++ = corner;
            }
        }
    }
}

int32_t ball_detail_step(float radiusPixels) {
    if (!(radiusPixels <= HALF_DETAIL_RADIUS)) return 1;
    return radiusPixels <= QUARTER_DETAIL_RADIUS ? 4 : 2;
}

float ball_screen_radius(const float modelview[16], const float projection[16], float viewportWidth,
                         float viewportHeight, Vec3 centre, float radius) {
    float eye[3];
    for (int r = 0; r < 3; r++)
        eye[r] = modelview[r] * centre.x + modelview[4 + r] * centre.y + modelview[8 + r] * centre.z + modelview[12 + r];
    const float depth = -eye[2];
    const float distance = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const float r = std::fabs(radius);
    if (!(depth > 2.0f * r) || !std::isfinite(distance)) return INFINITY;
    // Pixels per unit of eye x and of eye y at depth 1 (the roll mixes the two axes); a ball
    // off the axis is drawn stretched by distance / depth along the radius.
    const float halfW = viewportWidth * 0.5f, halfH = viewportHeight * 0.5f;
    const float scaleX = std::hypot(projection[0] * halfW, projection[1] * halfH);
    const float scaleY = std::hypot(projection[4] * halfW, projection[5] * halfH);
    return r * std::fmax(scaleX, scaleY) * distance / (depth * depth - r * r);
}

void draw_ball(const Mesh *sphere, int32_t step, uint32_t mode) {
    const DetailList *list = listOfStep(step);
    if (!list || !list->faces) {
        tackDrawMesh(sphere, mode);
        return;
    }
    tackPushState();
    tackSetMode(mode);
    tackResetClientArrays();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, sphere->verts);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, sphere->normals);
    glDrawElements(GL_TRIANGLES, 3 * list->count, GL_UNSIGNED_INT, list->faces);
    tackResetClientArrays();
    tackPopState();
}

int32_t ball_triangles(const Mesh *sphere, int32_t step) {
    const DetailList *list = listOfStep(step);
    return list && list->faces ? list->count : sphere ? sphere->nfaces : 0;
}
