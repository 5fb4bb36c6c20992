#version 120
// The deep water around the scene: light from above fading into the dark below, distant
// specks of life from the star texture, and the slit, a band of light at height slitpos.
uniform sampler2D texture;
uniform sampler2D slit1;
uniform float slitpos;
uniform float slitbr;

varying vec2 uv;
varying vec3 direction;
varying float eyeDist;

void main() {
    vec3 d = normalize(direction);
    float up = d.y * 0.5 + 0.5;
    vec3 water = mix(vec3(0.006, 0.030, 0.040), vec3(0.040, 0.165, 0.185), up);
    vec3 specks = texture2D(texture, uv * vec2(2.0, 1.0)).rgb;
    float speck = dot(specks, vec3(0.3, 0.5, 0.2));
    vec3 colour = water * (1.0 + 0.6 * specks) + speck * speck * vec3(0.35, 0.75, 0.7) * (0.25 + 0.5 * up);
#ifndef SKY_WITHOUT_SLIT
    // Drawn without it where the frame knows the band cannot reach.
    float t = (d.y - slitpos) * 1.6 + 0.5;
    if (t > 0.0 && t < 1.0) colour += texture2D(slit1, vec2(uv.x * 3.0, t)).rgb * slitbr;
#endif
    gl_FragData[0] = vec4(colour, 1.0);
    gl_FragData[1] = vec4(eyeDist);
}
