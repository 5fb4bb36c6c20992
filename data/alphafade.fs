#version 120
// Logo fade: the logo's alpha is measured against limit. Its solid core shows first and the
// soft edges follow as limit grows (at 1 and above the logo stands whole); ramp is the
// steepness of each pixel's own fade. Additive, so alpha also scales the light it adds.
uniform sampler2D t_color;
uniform float limit;
uniform float ramp;

varying vec2 uv;

void main() {
    vec4 logo = texture2D(t_color, uv);
    float shown = clamp((limit - (1.0 - logo.a)) * ramp, 0.0, 1.0);
    gl_FragColor = vec4(logo.rgb, logo.a * shown);
}
