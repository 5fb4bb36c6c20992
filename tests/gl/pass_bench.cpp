// What one full-screen pass costs on the rasteriser we run on, by kind: a plain textured copy
// through the fixed-function pipeline (Mesa's llvmpipe has a fast path for exactly that), the
// same copy blended, and shaders that read the source once, three and nine times (the
// combine and the glow blur read three and nine). Sizes 640x360 and 1280x720, each pass from
// an RGBA8 target into another, waited for with glFinish.
//
//   build/tests/gl/pass_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <string>

#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "engine/gl/shaders.h"
#include "engine/texture/texture.h"
#include "support/gl_context.h"

namespace {

struct Targets {
    RenderTarget *source = nullptr;
    RenderTarget *destination = nullptr;
};

Targets &targetsFor(int width, int height) {
    static Targets small, large;
    Targets &t = width > 640 ? large : small;
    if (!t.source) {
        t.source = tackCreateTarget(width, height, 0);
        t.destination = tackCreateTarget(width, height, 0);
    }
    return t;
}

const char *const VERTEX = "#version 120\nvarying vec2 uv;\n"
                           "void main() { uv = gl_MultiTexCoord0.xy; gl_Position = ftransform(); }\n";

// A fragment shader that averages reads of the source around the pixel.
std::string readingShader(int reads) {
    std::string text = "#version 120\nuniform sampler2D source;\nuniform vec2 pixel;\nvarying vec2 uv;\n"
                       "void main() {\n    vec3 sum = vec3(0.0);\n";
    for (int i = 0; i < reads; i++)
        text += "    sum += texture2D(source, uv + pixel * " + std::to_string(i - reads / 2) + ".0).rgb;\n";
    text += "    gl_FragColor = vec4(sum / " + std::to_string(reads) + ".0, 1.0);\n}\n";
    return text;
}

bool setUp(benchmark::State &state, Targets **targets) {
    if (!tackTestGLContext()) {
        state.SkipWithError("no GL context");
        return false;
    }
    *targets = &targetsFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    return true;
}

void finish(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void fixedFunctionPass(benchmark::State &state, uint32_t mode) {
    Targets *t;
    if (!setUp(state, &t)) return;
    tackPushTarget(t->destination);
    tackDrawTarget(t->source, 1.0f, mode); // the driver compiles its code for the state here
    glFinish();
    for (auto _ : state) {
        tackDrawTarget(t->source, 1.0f, mode);
        glFinish();
    }
    tackPopTarget();
    finish(state);
}

void BM_FixedFunctionCopy(benchmark::State &state) { fixedFunctionPass(state, TACK_NODEPTH); }
void BM_FixedFunctionAdd(benchmark::State &state) { fixedFunctionPass(state, TACK_ADD | TACK_NODEPTH); }

void BM_ShaderReads(benchmark::State &state) {
    Targets *t;
    if (!setUp(state, &t)) return;
    const int reads = static_cast<int>(state.range(2));
    ShaderProgram program = tackLinkProgram("reads", VERTEX, readingShader(reads).c_str(), "");
    if (!program) {
        state.SkipWithError("shader did not link");
        return;
    }
    tackPushTarget(t->destination);
    tackPushState();
    tackBegin2D(TACK_NODEPTH);
    glUseProgramObjectARB(program);
    tackBindSampler(program, "source", t->source->colorTex, 0, GL_TEXTURE_2D, TACK_NOMIPMAP | TACK_CLAMP);
    glUniform2fARB(glGetUniformLocationARB(program, "pixel"), 1.0f / t->source->width, 0.0f);
    tackFullscreenQuad();
    glFinish();
    for (auto _ : state) {
        tackFullscreenQuad();
        glFinish();
    }
    glUseProgramObjectARB(0);
    tackPopState();
    tackPopTarget();
    finish(state);
}

void sizes(benchmark::internal::Benchmark *b) { b->Args({640, 360})->Args({1280, 720}); }
void sizesAndReads(benchmark::internal::Benchmark *b) {
    for (int reads : {1, 3, 9}) b->Args({640, 360, reads})->Args({1280, 720, reads});
}

// The work is on the rasteriser's threads: wall-clock time is what counts.
BENCHMARK(BM_FixedFunctionCopy)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFunctionAdd)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderReads)->Apply(sizesAndReads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
