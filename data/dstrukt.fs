#version 120
// The last pass onto the screen: blocks of the picture thrown sideways (blockpow), a sine
// wave through the rows (sinpow), torn scanlines (linepow) and the colour channels pulled
// apart (colorsep), each jittered by the noise texture and time; then a vignette and a gentle
// tone curve. With all four at 0 the picture passes through untouched but for those two.
// DSTRUKT_STEADY leaves the blocks and the torn lines out, for a frame where blockpow and
// linepow are 0: they then move nothing, and the noise reads they take are saved.
uniform sampler2D t_color;
uniform sampler2D t_noise;
uniform float blockpow;
uniform float sinpow;
uniform float linepow;
uniform float colorsep;
uniform float time;

varying vec2 uv;

void main() {
    vec2 at = uv;
    float beat = floor(time * 16.0);
#ifndef DSTRUKT_STEADY
    vec4 block = texture2D(t_noise, floor(uv * vec2(12.0, 9.0)) / 256.0 + vec2(beat * 0.137, beat * 0.071));
    float thrown = step(0.72, block.a);
    at.x += (block.r - 0.5) * 0.25 * blockpow * thrown;
    at.y += (block.g - 0.5) * 0.05 * blockpow * thrown;
#endif
    at.x += sin(uv.y * 31.0 + time * 25.0) * 0.012 * sinpow;
    at.y += sin(uv.x * 17.0 - time * 19.0) * 0.006 * sinpow;
#ifndef DSTRUKT_STEADY
    vec4 line = texture2D(t_noise, vec2(beat * 0.031, uv.y * 2.5));
    at.x += (line.r - 0.5) * 0.12 * linepow * step(0.55, line.g);
#endif
    vec2 sep = vec2(0.006 * colorsep, 0.0015 * colorsep);
    vec3 colour;
    colour.r = texture2D(t_color, at + sep).r;
    colour.g = texture2D(t_color, at).g;
    colour.b = texture2D(t_color, at - sep).b;
    vec2 centred = uv - 0.5;
    colour *= 1.0 - dot(centred, centred) * 0.9;
    colour = colour * (1.0 + 0.25 * colour) / (1.0 + 0.25 * colour * colour);
    gl_FragColor = vec4(colour, 1.0);
}
