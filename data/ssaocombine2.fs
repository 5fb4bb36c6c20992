#version 120
// Scene colour under the occlusion term: the term is softened by one linear tap between four texels and
// left out where the water lies far behind everything; the picture is lifted a little to
// make room for the grain that darkens it next.
uniform sampler2D colortex;
uniform sampler2D ssaotex;
uniform sampler2D depthtex;
uniform vec2 pixel;

varying vec2 uv;

void main() {
    vec3 colour = texture2D(colortex, uv).rgb;
    float ao = texture2D(ssaotex, uv + pixel * 0.5).a;
    float depth = texture2D(depthtex, uv).r;
    ao = mix(ao, 1.0, smoothstep(2500.0, 6000.0, depth));
    gl_FragColor = vec4(colour * ao * 1.18, 1.0);
}
