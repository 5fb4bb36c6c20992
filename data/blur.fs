#version 120
// One direction of the separable glow blur over radius pixels to either side. Each tap
// reads between two texels, so linear filtering averages a pair per fetch: four fetches a
// side cover a radius of eight, and wider radii space the pairs out. In the horizontal pass
// (direction.y == 0) the source is cut by minus first, so only what is brighter glows; the
// vertical pass blurs what the first one left.
uniform sampler2D t_color;
uniform vec2 direction;
uniform int radius;
uniform float minus;

varying vec2 uv;

const int MAX_TAPS = 4;

vec3 source(vec2 at, float cut) {
    return max(texture2D(t_color, at).rgb - vec3(cut), vec3(0.0));
}

void main() {
    float cut = direction.y == 0.0 ? minus : 0.0;
    vec3 sum = source(uv, cut);
    float weight = 1.0;
    if (radius > 0) {
        int taps = radius < 2 * MAX_TAPS ? (radius + 1) / 2 : MAX_TAPS;
        float stride = float(radius) / float(taps);
        for (int i = 1; i <= taps; i++) {
            float x = float(i) / float(taps + 1);
            float w = 2.0 * (1.0 - x * x) * (1.0 - x * x);
            vec2 offset = direction * ((float(i) - 0.5) * stride + 0.5);
            sum += (source(uv + offset, cut) + source(uv - offset, cut)) * w;
            weight += 2.0 * w;
        }
    }
    gl_FragColor = vec4(sum / weight, 1.0);
}
