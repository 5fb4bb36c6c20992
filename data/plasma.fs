#version 120
// A ball of soft light, drawn from the sphere itself when it comes close to the eye: a cyan
// core that falls off towards the silhouette, breathing slowly through the noise volume.
// The colour law is the one of "plasmasphere", so a ball looks the same whichever program
// draws it; close to the eye it fades out instead of washing over the picture. Drawn
// additively over the scene, so the distance output adds nothing and the depth of what lies
// behind the ball stays intact.
uniform sampler3D noise3d;
uniform float time;
uniform float brite;

varying vec3 objectPos;
varying vec3 eyeNormal;
varying vec3 eyePos;

void main() {
    vec3 n = normalize(eyeNormal);
    float facing = abs(dot(n, normalize(eyePos)));
    // Only a slow, wide swell: the volume is read a few texels across the ball and drifts
    // about one texel a pattern, so nothing flickers from frame to frame.
    float swell = texture3D(noise3d, objectPos * 0.06 + vec3(time * 0.021, time * 0.013, -time * 0.017)).r;
    // Powers by squaring: cheaper than pow on a software rasteriser.
    float c2 = facing * facing, c4 = c2 * c2, c8 = c4 * c4, c32 = c8 * c8 * c8 * c8;
    vec3 core = vec3(0.10, 0.62, 1.0) * (c8 * 0.30 + facing * sqrt(facing) * 0.08);
    core += vec3(0.6, 0.9, 1.0) * c32 * c8 * 0.25;
    // The ball's depth in radii (the modelview scales the unit sphere by the radius); from
    // two radii on, where the traced path takes over, it is drawn in full.
    float depth = -gl_ModelViewMatrix[3].z / length(gl_ModelViewMatrix[0].xyz);
    float nearFade = smoothstep(0.5, 2.0, depth);
    vec3 colour = core * (0.85 + 0.3 * swell) * brite * nearFade;
    gl_FragData[0] = vec4(colour, 1.0);
    gl_FragData[1] = vec4(0.0);
}
