#version 120
// One direction of the separable glow blur: every texel whose centre lies within radius + 1
// of the pixel along direction, weighted (1 - (d / (radius + 1))^2)^2 by its distance d in
// texels. Each fetch lands between two neighbouring texels where linear filtering gives them
// their two weights, so a radius of r costs r + 2 fetches and no texel inside it is skipped.
// In the horizontal pass (direction.y == 0) the source is cut by minus first, so only what is
// brighter glows; the vertical pass blurs what the first one left.
// When every pixel lies at the same place between texels (the source a whole number of times
// as long as the target along the blur), the fetches and their weights are the same for all
// of them: the pass hands them over in tap (offset from the pixel in texels, weight), with
// taps their count and tap_total the weights' sum. taps 0 works them out per pixel.
uniform sampler2D t_color;
uniform vec2 direction;
uniform int radius;
uniform float minus;
uniform int taps;
uniform vec2 tap[64];
uniform float tap_total;

varying vec2 uv;

vec3 source(vec2 at, float cut) {
    return max(texture2D(t_color, at).rgb - vec3(cut), vec3(0.0));
}

float weight(float d, float reach) {
    float x = d / reach;
    float w = max(1.0 - x * x, 0.0);
    return w * w;
}

void main() {
    float cut = direction.y == 0.0 ? minus : 0.0;
    if (radius <= 0) {
        gl_FragColor = vec4(source(uv, cut), 1.0);
        return;
    }
    // The pixel's position along the blur in texels, and uv without it.
    float along = dot(uv, direction) / dot(direction, direction);
    vec2 across = uv - direction * along;
    float reach = float(radius) + 1.0;
    // The first texel whose centre (n + 0.5) lies inside the reach; pairs of texels from there.
    float first = floor(along - reach - 0.5) + 1.0;
    vec3 sum = vec3(0.0);
    float total = taps > 0 ? tap_total : 0.0;
    for (int i = 0; i < taps; i++) sum += source(uv + direction * tap[i].x, cut) * tap[i].y;
    int pairs = taps > 0 ? -1 : radius + 1;
    for (int i = 0; i <= pairs; i++) {
        float n = first + 2.0 * float(i);
        float w0 = weight(n + 0.5 - along, reach);
        float w1 = weight(n + 1.5 - along, reach);
        float w = w0 + w1;
        if (w > 0.0) {
            sum += source(across + direction * (n + 0.5 + w1 / w), cut) * w;
            total += w;
        }
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
