#version 120
// Shadowed meshes. Texture matrix 2 holds the inverse camera view, so eye-space positions go
// back to world space; texture matrix 0 maps world points into the light's shadow map. The
// undeformed position, which the plating follows, is unit 1's coordinate for a mesh drawn
// through the morph (morphed = 1) and the vertex itself for one drawn as built.
uniform float morphed;

varying vec3 worldPos;
varying vec3 worldNormal;
varying vec3 restPos;
varying vec3 eyeToPoint;
varying vec4 shadowCoord;

void main() {
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    vec4 world = gl_TextureMatrix[2] * eye;
    worldPos = world.xyz;
    worldNormal = mat3(gl_TextureMatrix[2]) * (gl_NormalMatrix * gl_Normal);
    eyeToPoint = world.xyz - (gl_TextureMatrix[2] * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    shadowCoord = gl_TextureMatrix[0] * world;
    restPos = morphed > 0.5 ? gl_MultiTexCoord1.xyz : gl_Vertex.xyz;
    gl_Position = ftransform();
}
