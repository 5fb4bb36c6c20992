#version 120
// Glowing balls: the unit sphere's own position drives the noise, the eye-space normal the
// falloff towards the silhouette.
varying vec3 objectPos;
varying vec3 eyeNormal;
varying vec3 eyePos;

void main() {
    objectPos = gl_Vertex.xyz;
    eyeNormal = gl_NormalMatrix * gl_Normal;
    eyePos = (gl_ModelViewMatrix * gl_Vertex).xyz;
    gl_Position = ftransform();
}
