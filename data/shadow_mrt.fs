#version 120
// Shadowed meshes: a cold key light from lightpos with filtered shadows, a water-tinted
// ambient, a cyan rim, plating detail from the noise volume at the undeformed position and
// emissive details. glow.x lights the glowing details, glow.y weights the plating detail.
// The crossing creature, the one mesh drawn without the shadow map (shadowbr 0), has a
// living skin instead: a brighter rim and glowing spots that light up on the side the key
// light turns to, so they sweep over it as the light swings.
//
// Shaded later (SHADED_LATER): the submarine's pass only keeps, for each pixel, what the
// shading reads in four outputs: the interpolated values, the shadow-map position as
// shadowing() divides it, and which of the submarine's two materials the pixel shows
// (material 0 glows as glow_details says, 1 as glow_plated). A pass over the screen
// (SHADED_FROM_TARGETS) then shades each pixel once from them. Tiny triangles cost the
// rasteriser a whole block of shading each, so shading once a pixel is the cheaper; the values
// are the same, and so is the picture.
uniform vec3 lightpos;
uniform sampler2D shadowmap;
uniform float smap_pixel;
uniform sampler3D noise3d;
uniform float shadowbr;

#ifdef SHADED_FROM_TARGETS
uniform sampler2D stored0;
uniform sampler2D stored1;
uniform sampler2D stored2;
uniform sampler2D stored3;
uniform vec2 glow_details;
uniform vec2 glow_plated;
varying vec2 uv;

vec2 glow;
vec3 worldPos;
vec3 worldNormal;
vec3 restPos;
vec3 eyeToPoint;
vec3 storedShadowPos;
#else
uniform vec2 glow;

varying vec3 worldPos;
varying vec3 worldNormal;
varying vec3 restPos;
varying vec3 eyeToPoint;
varying vec4 shadowCoord;
#endif

#ifdef SHADED_LATER
uniform float material;

void main() {
    // Behind the light, a position that shadowing() answers 1 for, as it does there.
    vec3 sc = shadowCoord.w <= 0.0 ? vec3(0.5, 0.5, 2.0) : shadowCoord.xyz / shadowCoord.w;
    gl_FragData[0] = vec4(worldPos, sc.x);
    gl_FragData[1] = vec4(worldNormal, sc.y);
    gl_FragData[2] = vec4(restPos, sc.z);
    gl_FragData[3] = vec4(eyeToPoint, material);
}
#else
const vec3 WATER = vec3(0.018, 0.085, 0.100);
const vec3 KEY = vec3(0.80, 0.92, 1.00);
const vec3 RIM = vec3(0.10, 0.45, 0.55);
const vec3 EMISSIVE = vec3(0.35, 0.95, 1.20);

float shadow_tap(vec3 sc, vec2 offset) {
    return texture2D(shadowmap, sc.xy + offset * smap_pixel).r < sc.z ? 0.0 : 1.0;
}

float shadowing() {
#ifdef SHADED_FROM_TARGETS
    vec3 sc = storedShadowPos;
#else
    if (shadowCoord.w <= 0.0) return 1.0;
    vec3 sc = shadowCoord.xyz / shadowCoord.w;
#endif
    if (sc.x <= 0.0 || sc.x >= 1.0 || sc.y <= 0.0 || sc.y >= 1.0 || sc.z >= 1.0) return 1.0;
    sc.z -= 0.0004;
    float lit = shadow_tap(sc, vec2(0.0, 0.0));
    lit += shadow_tap(sc, vec2(1.5, 0.7));
    lit += shadow_tap(sc, vec2(-0.7, 1.5));
    lit += shadow_tap(sc, vec2(-1.5, -0.7));
    lit += shadow_tap(sc, vec2(0.7, -1.5));
    return lit * 0.2;
}

void main() {
#ifdef SHADED_FROM_TARGETS
    vec4 kept0 = texture2D(stored0, uv), kept1 = texture2D(stored1, uv);
    vec4 kept2 = texture2D(stored2, uv), kept3 = texture2D(stored3, uv);
    worldPos = kept0.xyz;
    worldNormal = kept1.xyz;
    restPos = kept2.xyz;
    eyeToPoint = kept3.xyz;
    storedShadowPos = vec3(kept0.w, kept1.w, kept2.w);
    glow = kept3.w < 0.5 ? glow_details : glow_plated;
#endif
    vec3 n = normalize(worldNormal);
    vec3 v = normalize(-eyeToPoint);
    if (dot(n, v) < 0.0) n = -n;
    vec3 l = normalize(lightpos - worldPos);
    float dist = length(eyeToPoint);

    float coarse = texture3D(noise3d, restPos * 0.021).r;
    float fine = texture3D(noise3d, restPos * 0.17).g;
    float plating = mix(1.0, 0.55 + 0.5 * coarse + 0.25 * (fine - 0.5), glow.y);
    vec3 albedo = vec3(0.34, 0.40, 0.42) * plating;

    float lit = mix(1.0, shadowing(), shadowbr);
    float diffuse = max(dot(n, l), 0.0) * lit;
    vec3 h = normalize(l + v);
    float s2 = max(dot(n, h), 0.0);
    s2 *= s2;
    float s8 = s2 * s2 * s2 * s2;
    float spec = s8 * s8 * s8 * s8 * s8 * lit * (0.25 + 0.5 * fine);
    float up = n.y * 0.5 + 0.5;
    vec3 ambient = mix(vec3(0.010, 0.020, 0.025), vec3(0.05, 0.13, 0.16), up);
    float edge = 1.0 - max(dot(n, v), 0.0);
    float rim = edge * edge * edge;

    // A faint fill from the viewer's side keeps the side away from the light readable.
    float fill = max(dot(n, v), 0.0) * 0.18;
    vec3 colour = albedo * (ambient + KEY * diffuse * 1.5 + vec3(0.25, 0.55, 0.6) * fill) + KEY * spec * 0.7 +
                  RIM * rim * 0.4;
    colour += EMISSIVE * glow.x * (0.75 + 0.5 * fine);
#ifndef SHADED_FROM_TARGETS
    // Only the creature has the skin; the submarine, the one mesh shaded later, has none.
    if (shadowbr < 0.5) {
        float spots = smoothstep(0.6, 0.85, texture3D(noise3d, restPos * 0.0045).b);
        float towards = max(dot(n, l), 0.0);
        colour += RIM * rim * 1.1 + EMISSIVE * spots * (0.12 + 0.5 * towards) + albedo * KEY * towards * 0.5;
    }
#endif

    float fog = 1.0 - exp(-dist * 0.0005);
    colour = mix(colour, WATER, fog);
    gl_FragData[0] = vec4(colour, 1.0);
    gl_FragData[1] = vec4(dist);
}
#endif
