#version 120
// The glow composite: the blurred image, stretched from the half-size target, times glowbr,
// plus the sharp image times sharpbr. Both weights come clamped to [0, 1].
uniform sampler2D glow;
uniform sampler2D sharp;
uniform float glowbr;
uniform float sharpbr;

varying vec2 uv;

void main() {
    gl_FragColor = vec4(texture2D(glow, uv).rgb * glowbr + texture2D(sharp, uv).rgb * sharpbr, 1.0);
}
