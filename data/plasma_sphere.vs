#version 120
// Glowing balls traced as true spheres: the coarse sphere drawn here, grown by proxyscale so
// that it holds the whole unit sphere, only marks the pixels the ball may cover.
uniform float proxyscale;

varying vec3 proxyPos;

void main() {
    proxyPos = gl_Vertex.xyz * proxyscale;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(proxyPos, 1.0);
}
