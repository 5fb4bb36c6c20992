#version 120
// A ball of living light traced per pixel: the ray from the eye through the pixel meets the
// unit sphere on its near side for layer -1 and on its far side for layer 1; the face of the
// 64 x 64 grid sphere there (tackMakeSphere's) gives the point itself, where the ray crosses
// the face's plane, so the noise is read where the grid sphere would read it. The depth test
// takes that point's depth. The light is that of "plasma": a soft cyan core that breathes
// slowly through the noise volume, drawn additively over the scene, so the distance output
// adds nothing.
uniform sampler3D noise3d;
uniform float time;
uniform float brite;
uniform float layer;

varying vec3 proxyPos;

const float PI = 3.14159265;
const float GRID = 64.0;
// Cosine and sine of one step between slices (2 pi / 64) and between rings (pi / 64).
const vec2 SLICE_STEP = vec2(0.99518472667, 0.09801714033);
const vec2 RING_STEP = vec2(0.99879545621, 0.04906767433);

void main() {
    // In the ball's own space: the eye, and the ray from it through the proxy point.
    vec3 eye = gl_ModelViewMatrixInverse[3].xyz;
    vec3 ray = proxyPos - eye;
    float a = dot(ray, ray), b = dot(eye, ray), c = dot(eye, eye) - 1.0;
    float disc = b * b - a * c;
    if (disc < 0.0) discard;
    vec3 onSphere = eye + ray * ((-b + layer * sqrt(disc)) / a);
    // The grid face around that point: its four corners lie in one plane (two at the poles).
    float i = clamp(floor(acos(clamp(onSphere.y, -1.0, 1.0)) * GRID / PI), 0.0, GRID - 1.0);
    float k = clamp(floor(atan(onSphere.x, onSphere.z) * GRID / (2.0 * PI) + (onSphere.x < 0.0 ? GRID : 0.0)), 0.0,
                    GRID - 1.0);
    // Corners on rings i and i + 1 (from the top) and slices k and k + 1, as tackMakeSphere
    // puts them; the next ring's and slice's angles by the sum formulas.
    float theta = 2.0 * PI * k / GRID, phi = PI * i / GRID;
    vec2 slice = vec2(cos(theta), sin(theta)), ring = vec2(cos(phi), sin(phi));
    vec2 slice1 = vec2(slice.x * SLICE_STEP.x - slice.y * SLICE_STEP.y, slice.y * SLICE_STEP.x + slice.x * SLICE_STEP.y);
    vec2 ring1 = vec2(ring.x * RING_STEP.x - ring.y * RING_STEP.y, ring.y * RING_STEP.x + ring.x * RING_STEP.y);
    float r = abs(ring.y), r1 = abs(ring1.y);
    vec3 d = vec3(slice.y * r, ring.x, r * slice.x), d1 = vec3(slice1.y * r, ring.x, r * slice1.x);
    vec3 e = vec3(slice.y * r1, ring1.x, r1 * slice.x), e1 = vec3(slice1.y * r1, ring1.x, r1 * slice1.x);
    vec3 face = cross(e1 - d, d1 - e);
    vec3 objectPos = eye + ray * (dot(face, d - eye) / dot(face, ray));
    vec4 eyePoint = gl_ModelViewMatrix * vec4(objectPos, 1.0);
    vec3 n = normalize(gl_NormalMatrix * objectPos);
    float facing = abs(dot(n, normalize(eyePoint.xyz)));
    // Only a slow, wide swell: the volume is read a few texels across the ball and drifts
    // about one texel a pattern, so nothing flickers from frame to frame.
    float swell = texture3D(noise3d, objectPos * 0.06 + vec3(time * 0.021, time * 0.013, -time * 0.017)).r;
    // Powers by squaring: cheaper than pow on a software rasteriser.
    float c2 = facing * facing, c4 = c2 * c2, c8 = c4 * c4, c32 = c8 * c8 * c8 * c8;
    vec3 core = vec3(0.10, 0.62, 1.0) * (c8 * 0.30 + facing * sqrt(facing) * 0.08);
    core += vec3(0.6, 0.9, 1.0) * c32 * c8 * 0.25;
    // Traced balls lie two radii or more from the eye, where the fade of "plasma" is full.
    vec3 colour = core * (0.85 + 0.3 * swell) * brite;
    gl_FragData[0] = vec4(colour, 1.0);
    gl_FragData[1] = vec4(0.0);
    vec4 clip = gl_ProjectionMatrix * eyePoint;
    gl_FragDepth = 0.5 * (gl_DepthRange.diff * clip.z / clip.w + gl_DepthRange.near + gl_DepthRange.far);
}
