#version 120
// A ball of living light: a cyan core with orange filaments that crawl through the noise
// volume with time. Drawn additively over the scene, so the distance output adds nothing
// and the depth of what lies behind the ball stays intact.
uniform sampler3D noise3d;
uniform float time;
uniform float brite;

varying vec3 objectPos;
varying vec3 eyeNormal;
varying vec3 eyePos;

void main() {
    vec3 n = normalize(eyeNormal);
    float facing = abs(dot(n, normalize(eyePos)));
    vec3 p = objectPos * 0.35;
    float a = texture3D(noise3d, p + vec3(time * 0.11, time * 0.07, -time * 0.05)).r;
    float b = texture3D(noise3d, p * 2.3 - vec3(time * 0.05, -time * 0.13, time * 0.09)).g;
    // Powers by squaring: cheaper than pow on a software rasteriser.
    float f = 1.0 - abs(a + b - 1.0);
    float f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
    float filaments = f8 * f8 * f2;
    float c2 = facing * facing, c4 = c2 * c2, c8 = c4 * c4, c32 = c8 * c8 * c8 * c8;
    vec3 core = vec3(0.10, 0.62, 1.0) * (c8 * 0.30 + facing * sqrt(facing) * 0.06);
    core += vec3(0.6, 0.9, 1.0) * c32 * c8 * 0.25;
    vec3 fire = vec3(1.0, 0.38, 0.06) * filaments * facing * 0.55;
    vec3 colour = (core + fire) * brite;
    gl_FragData[0] = vec4(colour, 1.0);
    gl_FragData[1] = vec4(0.0);
}
