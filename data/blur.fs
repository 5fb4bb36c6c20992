#version 120
// One direction of the separable glow blur: radius pixels to either side, at most twelve
// taps a side (wider radii space the taps out), with a smooth falloff. In the horizontal
// pass (direction.y == 0) the source is cut by minus first, so only what is brighter glows;
// the vertical pass blurs what the first one left.
uniform sampler2D t_color;
uniform vec2 direction;
uniform int radius;
uniform float minus;

varying vec2 uv;

const int MAX_TAPS = 12;

vec3 source(vec2 at, float cut) {
    return max(texture2D(t_color, at).rgb - vec3(cut), vec3(0.0));
}

void main() {
    float cut = direction.y == 0.0 ? minus : 0.0;
    int r = radius;
    if (r <= 0) {
        gl_FragColor = vec4(source(uv, cut), 1.0);
        return;
    }
    int taps = r < MAX_TAPS ? r : MAX_TAPS;
    float stride = float(r) / float(taps);
    vec3 sum = source(uv, cut);
    float weight = 1.0;
    for (int i = 1; i <= taps; i++) {
        float x = float(i) / float(taps + 1);
        float w = (1.0 - x * x) * (1.0 - x * x);
        vec2 offset = direction * (float(i) * stride);
        sum += (source(uv + offset, cut) + source(uv - offset, cut)) * w;
        weight += 2.0 * w;
    }
    gl_FragColor = vec4(sum / weight, 1.0);
}
