#version 120
// Lens flare sprite: dimmed by the share of five taps of the scene's distance buffer around
// the light's screen position that lie in front of the light.
uniform sampler2D spritetex;
uniform sampler2D depthtex;
uniform vec2 pixel;
uniform float depth;
uniform vec2 samplepos;
uniform float brite;

varying vec2 uv;

float open_at(vec2 offset) {
    vec2 at = samplepos * 0.5 + 0.5 + offset * pixel;
    return texture2D(depthtex, at).r < depth ? 0.0 : 1.0;
}

void main() {
    float open = open_at(vec2(0.0)) + open_at(vec2(6.0, 0.0)) + open_at(vec2(-6.0, 0.0)) +
                 open_at(vec2(0.0, 6.0)) + open_at(vec2(0.0, -6.0));
    gl_FragColor = vec4(texture2D(spritetex, uv).rgb * brite * open * 0.12, 1.0);
}
