#version 120
// Ambient occlusion from the scene's distance buffer: six taps on a disc of ballsize
// pixels, turned per pixel (and per frame through t) by the noise texture. A tap that lies
// nearer the eye than the centre occludes it, fading out over large distance gaps so that
// silhouettes against the far water cast no halo. The result goes to alpha: 1 is open.
uniform sampler2D depthtex;
uniform sampler2D noise;
uniform float t;
uniform float ballsize;
uniform float darken;
uniform vec2 pixel;

varying vec2 uv;

float occlusion(vec2 offset, float centre, float range) {
    float d = texture2D(depthtex, uv + offset).r;
    float gap = centre - d;
    return clamp(gap / range, 0.0, 1.0) * clamp(2.0 - gap / (range * 3.0), 0.0, 1.0);
}

void main() {
    float centre = texture2D(depthtex, uv).r;
    if (centre <= 0.0 || centre > 6000.0) {
        gl_FragColor = vec4(1.0);
        return;
    }
    vec4 r = texture2D(noise, uv / (pixel * 256.0) + vec2(t, t * 1.7)) * 2.0 - 1.0;
    vec2 a = normalize(r.xy + vec2(0.001, 0.0));
    mat2 turn = mat2(a.x, a.y, -a.y, a.x);
    // The disc shrinks with distance: it stands for a ball of fixed size in the world.
    vec2 radius = pixel * ballsize * clamp(180.0 / centre, 0.15, 1.5);
    float range = 2.0 + centre * 0.02;
    float sum = 0.0;
    sum += occlusion(turn * vec2(0.25, 0.0) * radius, centre, range);
    sum += occlusion(turn * vec2(-0.35, 0.35) * radius, centre, range);
    sum += occlusion(turn * vec2(0.0, -0.5) * radius, centre, range);
    sum += occlusion(turn * vec2(0.45, 0.45) * radius, centre, range);
    sum += occlusion(turn * vec2(-0.7, -0.1) * radius, centre, range);
    sum += occlusion(turn * vec2(0.15, 0.8) * radius, centre, range);
    float open = clamp(1.0 - darken * sum / 6.0 * 0.5, 0.0, 1.0);
    gl_FragColor = vec4(open);
}
