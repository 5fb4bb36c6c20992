// Signal-processing building blocks of the synthesiser: band-limited oscillators, the
// state-variable filter, noise, the reverb, the ping-pong delay, the bus compressor, the
// true-peak limiter and the loudness meter (ITU-R BS.1770 gating).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

constexpr double TWO_PI = 6.283185307179586;

// Correction of a naive step at phase t (0..1) for a phase increment dt: removes most of
// the aliasing of saw and pulse waves.
inline float poly_blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return static_cast<float>(t + t - t * t - 1);
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return static_cast<float>(t * t + t + t + 1);
    }
    return 0;
}

// Advances the phase (0..1) and returns a band-limited saw.
inline float saw(double &phase, double dt) {
    float v = static_cast<float>(2 * phase - 1) - poly_blep(phase, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
}

inline float pulse(double &phase, double dt, double width) {
    double t2 = phase + (1 - width);
    if (t2 >= 1) t2 -= 1;
    float v = (phase < width ? 1.0f : -1.0f) + poly_blep(phase, dt) - poly_blep(t2, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
}

inline float sine(double &phase, double dt) {
    float v = static_cast<float>(std::sin(TWO_PI * phase));
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
}

// Topology-preserving state-variable filter; low, band and high outputs of one sample.
struct Svf {
    float ic1 = 0, ic2 = 0;
    float g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    void set(float cutoff_hz, float resonance); // resonance 0..~0.97
    float low, band, high;
    void run(float x) {
        float v3 = x - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

// White noise from a 32-bit xorshift, -1..1.
struct Noise {
    uint32_t state = 2463534242u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
};

// Feedback-delay-network reverb: input diffusers, eight damped delay lines mixed by a
// Hadamard matrix, stereo taps.
struct Reverb {
    std::vector<float> lines[8], diffusers[4], predelay;
    int lengths[8], positions[8] = {}, diff_lengths[4], diff_positions[4] = {}, pre_pos = 0;
    float gains[8], damp_state[8] = {}, damping = 0.3f, hp_l = 0, hp_r = 0;
    void init(double seconds_rt60, double size, double damping_amount);
    void process(float in, float &out_l, float &out_r);
};

// Stereo ping-pong delay with a low-passed feedback path.
struct PingPong {
    std::vector<float> left, right;
    int length = 1, pos = 0;
    float feedback = 0.4f, lp_l = 0, lp_r = 0, tone = 0.35f;
    void init(int samples, float fb, float tone_amount);
    void process(float in, float &out_l, float &out_r);
};

// The master: loudness, bus compression, gain to the target and the true-peak limiter,
// all on whole interleaved stereo buffers.
double integrated_lufs(const float *stereo, int64_t frames);
// Short-term loudness for a part of the buffer (also gated as above).
double segment_lufs(const float *stereo, int64_t first, int64_t frames);
// Largest absolute value of the signal, read at four times the sample rate.
double true_peak(const float *stereo, int64_t frames);
void compress(float *stereo, int64_t frames, double threshold_db, double ratio, double attack_s, double release_s);
void limit(float *stereo, int64_t frames, double ceiling_linear);
