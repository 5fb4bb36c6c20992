#version 120
// Full-screen pass: the quad comes in clip space with its texture coordinates on unit 0.
varying vec2 uv;

void main() {
    uv = gl_MultiTexCoord0.xy;
    gl_Position = ftransform();
}
