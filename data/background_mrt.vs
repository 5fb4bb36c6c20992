#version 120
// Sky sphere around the scene: the star texture along its own coordinates, the direction
// from the centre for the water's gradient and the slit.
varying vec2 uv;
varying vec3 direction;
varying float eyeDist;

void main() {
    uv = gl_MultiTexCoord0.xy;
    direction = gl_Vertex.xyz;
    eyeDist = length((gl_ModelViewMatrix * gl_Vertex).xyz);
    gl_Position = ftransform();
}
