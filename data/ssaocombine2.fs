#version 120
// Scene colour under the occlusion term: the term is softened by one linear tap between four texels and
// left out where the water lies far behind everything; the picture is lifted a little to
// make room for the film grain, which darkens it by up to a third (grain 1; 0 leaves it out).
uniform sampler2D colortex;
uniform sampler2D ssaotex;
uniform sampler2D depthtex;
uniform sampler2D graintex;
uniform vec2 pixel;
uniform vec2 grainscale;
uniform vec2 grainshift;
uniform float grain;

varying vec2 uv;

void main() {
    vec3 colour = texture2D(colortex, uv).rgb;
    float ao = texture2D(ssaotex, uv + pixel * 0.5).a;
    float depth = texture2D(depthtex, uv).r;
    ao = mix(ao, 1.0, smoothstep(2500.0, 6000.0, depth));
    // Clamped as the 8-bit picture it used to be written to before the grain was laid on it.
    vec3 lifted = clamp(colour * ao * 1.18, 0.0, 1.0);
    vec3 speck = texture2D(graintex, uv * grainscale + grainshift).rgb;
    // Film grain shows least in the highlights: from the mid-tones up its contrast drops to a
    // fifth about the grain's mean (the texture's 170..255 levels average 0.833), so bright
    // water keeps its tone without the coarse speckle.
    float luma = dot(lifted, vec3(0.3, 0.59, 0.11));
    vec3 film = mix(vec3(0.833), speck, 1.0 - 0.8 * smoothstep(0.12, 0.55, luma));
    gl_FragColor = vec4(lifted * mix(vec3(1.0), film, grain), 1.0);
}
