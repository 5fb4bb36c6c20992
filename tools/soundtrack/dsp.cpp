// The synthesiser's filters, effects and master processing.
#include "dsp.h"

#include <algorithm>

#include "song.h"

// Works out the coefficients for one cutoff and resonance. The tangent corrects the frequency
// warping of the digital filter, so the cutoff lands where it was asked for.
void Svf::set(float cutoff_hz, float resonance) {
    // The tangent grows without limit towards half the sample rate, so the cutoff is held below
    // that.
    float fc = std::min(cutoff_hz, 0.45f * SAMPLE_RATE);
    g = std::tan(static_cast<float>(M_PI) * fc / SAMPLE_RATE);
    // k is the damping: 2 at resonance 0, and 0.04 at the cap of 0.98. At 0 the filter would ring
    // without dying away.
    k = 2 - 2 * std::min(resonance, 0.98f);
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// Must run before process, which wraps its positions by these lengths and would otherwise take a
// remainder by zero. size scales the eight feedback lines only; the diffusers and the predelay
// keep their lengths.
void Reverb::init(double rt60, double size, double damping_amount) {
    // Mutually prime lengths around 35 to 75 ms at size 1.
    static const int base[8] = {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116};
    static const int diff[4] = {142, 107, 379, 277};
    for (int i = 0; i < 8; i++) {
        lengths[i] = static_cast<int>(base[i] * size);
        // The gain depends on the line's length, so that short lines, which go round more often,
        // fade at the same pace as long ones. A line of a tenth of rt60 gets 10^-0.3, about 0.5,
        // and ten rounds give 0.001, which is -60 dB.
        lines[i].assign(lengths[i], 0.0f);
        // Each line loses 60 dB over rt60 seconds.
        gains[i] = static_cast<float>(std::pow(10.0, -3.0 * lengths[i] / (rt60 * SAMPLE_RATE)));
    }
    for (int i = 0; i < 4; i++) {
        diff_lengths[i] = diff[i];
        diffusers[i].assign(diff[i], 0.0f);
    }
    predelay.assign(SAMPLE_RATE / 40, 0.0f);
    damping = static_cast<float>(damping_amount);
}

// Takes one mono sample through the predelay and four diffusers in series into eight delay lines
// that feed each other through a mixing matrix. Each call moves every buffer on by one sample.
void Reverb::process(float in, float &out_l, float &out_r) {
    float x = predelay[pre_pos];
    predelay[pre_pos] = in;
    pre_pos = (pre_pos + 1) % static_cast<int>(predelay.size());
    for (int i = 0; i < 4; i++) {
        float &slot = diffusers[i][diff_positions[i]];
        // Copied before the slot is overwritten, since slot is a reference. The stage is an
        // all-pass: an impulse of 1 comes out as -0.6 at once and 0.64 one delay later, so echoes
        // are spread while the tone balance stays.
        float delayed = slot;
        float v = x + 0.6f * delayed;
        slot = v;
        x = delayed - 0.6f * v;
        diff_positions[i] = (diff_positions[i] + 1) % diff_lengths[i];
    }
    float s[8];
    for (int i = 0; i < 8; i++) {
        float v = lines[i][positions[i]];
        // A one-pole low-pass inside the loop, so high frequencies lose more on every round.
        // Damping 0 passes the signal unchanged.
        damp_state[i] += (v - damp_state[i]) * (1 - damping);
        s[i] = damp_state[i];
    }
    // Fast Hadamard transform, scaled to stay energy-preserving.
    for (int span = 1; span < 8; span *= 2)
        for (int i = 0; i < 8; i += 2 * span)
            for (int j = i; j < i + span; j++) {
                float a = s[j], b = s[j + span];
                s[j] = a + b;
                s[j + span] = a - b;
            }
    // This is 1 / sqrt(8). With it the mixing neither adds nor removes energy, so the decay is set
    // by gains and damping alone; a larger factor could make the loop grow.
    const float norm = 0.35355339f;
    for (int i = 0; i < 8; i++) {
        lines[i][positions[i]] = (s[i] * norm + x) * gains[i];
        positions[i] = (positions[i] + 1) % lengths[i];
    }
    // Left and right take different lines with mixed signs, which keeps the two sides from
    // sounding alike.
    float l = damp_state[0] + damp_state[2] - damp_state[4] + damp_state[6];
    float r = damp_state[1] - damp_state[3] + damp_state[5] + damp_state[7];
    // Take the mud out of the tail: one-pole high-pass around 120 Hz.
    hp_l += (l - hp_l) * 0.017f;
    hp_r += (r - hp_r) * 0.017f;
    out_l = (l - hp_l) * 0.5f;
    out_r = (r - hp_r) * 0.5f;
}

void PingPong::init(int samples, float fb, float tone_amount) {
    // At least one sample, so that the buffers are not empty and the remainder in process is
    // valid.
    length = std::max(1, samples);
    left.assign(length, 0.0f);
    right.assign(length, 0.0f);
    feedback = fb;
    tone = tone_amount;
}

// The input enters on the left only, and each side feeds the other. With tone 0 an impulse appears
// on the left after length samples, on the right after twice that at feedback, and on the left
// again after three times at feedback squared.
void PingPong::process(float in, float &out_l, float &out_r) {
    // Both are read before this position is written, which gives the full delay. They also go out
    // unfiltered; the low-pass acts only on what is fed back.
    float dl = left[pos], dr = right[pos];
    lp_l += (dl - lp_l) * (1 - tone);
    lp_r += (dr - lp_r) * (1 - tone);
    left[pos] = in + lp_r * feedback;
    right[pos] = lp_l * feedback;
    pos = (pos + 1) % length;
    out_l = dl;
    out_r = dr;
}

namespace {

// Coefficients are already divided by a0. z1 and z2 carry the signal's history, so each channel
// and each stage needs its own instance.
struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        // z1 must be updated first because it uses z2 from the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two stages of the K-weighting filter at the song's sample rate.
void k_weighting(Biquad &shelf, Biquad &highpass) {
    double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(M_PI * f0 / SAMPLE_RATE), vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    // Low frequencies pass at gain 1 and high ones are raised by vh, about 1.58 or 4 dB.
    shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(M_PI * f0 / SAMPLE_RATE);
    a0 = 1 + k / q + k * k;
    // The numerator 1, -2, 1 sums to zero, so a constant offset is removed entirely.
    highpass = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

// Mean square of the K-weighted signal in 400 ms blocks every 100 ms, then the absolute
// (-70 LUFS) and relative (-10 LU) gates.
double gated_loudness(const float *stereo, int64_t first, int64_t frames) {
    // The filters start from rest on every call, so a segment is measured without the influence of
    // the audio before it.
    Biquad shelf[2], hp[2];
    k_weighting(shelf[0], hp[0]);
    k_weighting(shelf[1], hp[1]);
    const int64_t step = SAMPLE_RATE / 10;
    std::vector<double> quarter; // mean square sums of 100 ms pieces
    double sum = 0;
    int64_t count = 0;
    for (int64_t i = 0; i < frames; i++) {
        for (int c = 0; c < 2; c++) {
            double y = hp[c].run(shelf[c].run(stereo[(first + i) * 2 + c]));
            sum += y * y;
        }
        // A remainder shorter than 100 ms at the end is dropped.
        if (++count == step) {
            quarter.push_back(sum);
            sum = 0;
            count = 0;
        }
    }
    std::vector<double> blocks;
    // Each block joins four neighbouring pieces, so blocks overlap by 300 ms. Less than 400 ms of
    // audio gives no block, and the result is -70.
    for (size_t i = 3; i < quarter.size(); i++) {
        // The sum holds both channels but is divided by the frames of one, so channel powers add
        // up: the same signal on both sides measures 3 dB more than on one.
        double z = (quarter[i - 3] + quarter[i - 2] + quarter[i - 1] + quarter[i]) / (4.0 * step);
        blocks.push_back(z);
    }
    auto loudness = [](double z) { return -0.691 + 10 * std::log10(std::max(z, 1e-20)); };
    double total = 0;
    int n = 0;
    for (double z : blocks)
        if (loudness(z) > -70) total += z, n++;
    if (n == 0) return -70;
    // The gate follows from the mean power of the remaining blocks, not from a mean of decibels. A
    // mean of -20 puts it at -30.
    double relative = loudness(total / n) - 10;
    total = 0;
    n = 0;
    for (double z : blocks)
        if (loudness(z) > -70 && loudness(z) > relative) total += z, n++;
    return n ? loudness(total / n) : -70;
}

// Windowed-sinc interpolator for the three points between two samples.
struct Oversampler {
    static constexpr int TAPS = 16;
    float kernel[3][TAPS];
    Oversampler() {
        for (int phase = 0; phase < 3; phase++) {
            double frac = (phase + 1) / 4.0, sum = 0;
            for (int t = 0; t < TAPS; t++) {
                // Distance from tap t to the wanted point, with tap 7 on sample i. It stays within
                // 7.75 either way, inside the window's half width of 8.
                double x = t - (TAPS / 2 - 1) - frac;
                double sinc = std::fabs(x) < 1e-9 ? 1 : std::sin(M_PI * x) / (M_PI * x);
                double window = 0.5 + 0.5 * std::cos(M_PI * x / (TAPS / 2));
                kernel[phase][t] = static_cast<float>(sinc * window);
                sum += kernel[phase][t];
            }
            // Makes the taps sum to 1, so a constant signal is interpolated to its own value.
            for (int t = 0; t < TAPS; t++) kernel[phase][t] = static_cast<float>(kernel[phase][t] / sum);
        }
    }
    // Peak of both channels around frame i, samples and in-between points.
    float peak(const float *stereo, int64_t frames, int64_t i) const {
        float best = std::max(std::fabs(stereo[i * 2]), std::fabs(stereo[i * 2 + 1]));
        // The kernel reads from i - 7 to i + 8; near either end only the samples themselves count,
        // which keeps it inside the buffer.
        if (i < TAPS || i + TAPS >= frames) return best;
        for (int c = 0; c < 2; c++)
            for (int phase = 0; phase < 3; phase++) {
                float acc = 0;
                const float *src = stereo + (i - (TAPS / 2 - 1)) * 2 + c;
                for (int t = 0; t < TAPS; t++) acc += kernel[phase][t] * src[t * 2];
                best = std::max(best, std::fabs(acc));
            }
        return best;
    }
};

} // namespace

double integrated_lufs(const float *stereo, int64_t frames) { return gated_loudness(stereo, 0, frames); }

double segment_lufs(const float *stereo, int64_t first, int64_t frames) { return gated_loudness(stereo, first, frames); }

// The result is a linear amplitude, not decibels, and 0 when there are no frames.
double true_peak(const float *stereo, int64_t frames) {
    static const Oversampler os;
    float best = 0;
    for (int64_t i = 0; i < frames; i++) best = std::max(best, os.peak(stereo, frames, i));
    return best;
}

void compress(float *stereo, int64_t frames, double threshold_db, double ratio, double attack_s, double release_s) {
    const double att = std::exp(-1.0 / (attack_s * SAMPLE_RATE)), rel = std::exp(-1.0 / (release_s * SAMPLE_RATE));
    // Starts far below any usual threshold, so the opening of the track goes through the attack
    // like any other rise.
    double env_db = -120;
    for (int64_t i = 0; i < frames; i++) {
        // The louder channel decides one gain for both, so the stereo image does not shift.
        double level = std::max(std::fabs(stereo[i * 2]), std::fabs(stereo[i * 2 + 1]));
        double db = 20 * std::log10(std::max(level, 1e-9));
        // A rising level uses the attack constant, a falling one the release. After attack_s
        // seconds about 63 percent of a step has been followed.
        env_db = db > env_db ? att * env_db + (1 - att) * db : rel * env_db + (1 - rel) * db;
        double over = env_db - threshold_db;
        // Soft knee of 6 dB.
        double reduction;
        // The branches meet without a jump: 3 dB over, the knee gives 36 / 12 = 3 times (1 - 1 /
        // ratio), as the straight line does. At ratio 2, 0 dB over gives 0.375 dB of reduction and
        // 6 dB over gives 3 dB.
        if (over <= -3) reduction = 0;
        else if (over < 3) reduction = (1 - 1 / ratio) * (over + 3) * (over + 3) / 12;
        else reduction = (1 - 1 / ratio) * over;
        float gain = static_cast<float>(std::pow(10.0, -reduction / 20));
        stereo[i * 2] *= gain;
        stereo[i * 2 + 1] *= gain;
    }
}

void limit(float *stereo, int64_t frames, double ceiling) {
    // Offline look-ahead limiter: the gain each frame needs, its minimum over the next
    // `look` frames, a smooth release, then a moving average over `look` frames; every
    // frame then gets at most the gain it needs, and the gain never jumps.
    static const Oversampler os;
    const int look = SAMPLE_RATE / 500; // 2 ms
    std::vector<float> need(frames);
    for (int64_t i = 0; i < frames; i++) {
        float p = os.peak(stereo, frames, i);
        // With a ceiling of 0.9 and a peak of 1.2 the frame needs a gain of 0.75. All needs are
        // found before stereo is changed, because peak also reads neighbouring frames.
        need[i] = p > ceiling ? static_cast<float>(ceiling / p) : 1.0f;
    }
    std::vector<float> gain(frames);
    std::vector<int64_t> window; // indices of increasing need, a monotonic queue
    size_t head = 0;
    int64_t next = 0;
    for (int64_t i = 0; i < frames; i++) {
        // The window spans frames i to i + look - 1. An index whose need is not below the
        // newcomer's can never be the minimum again and is dropped, so the smallest need sits at
        // head and the whole pass takes linear time.
        while (next < frames && next < i + look) {
            while (window.size() > head && need[window.back()] >= need[next]) window.pop_back();
            window.push_back(next++);
        }
        while (window[head] < i) head++;
        gain[i] = need[window[head]];
        // Used entries are erased in batches, because erasing from the front of a vector moves
        // everything behind it.
        if (head > 4096) {
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
    const float release = static_cast<float>(1 - std::exp(-1.0 / (0.08 * SAMPLE_RATE)));
    float g = 1;
    for (int64_t i = 0; i < frames; i++) {
        // The gain falls at once but recovers gradually, with a time constant of 80 ms. The min
        // keeps it from rising above what the window allows.
        g = std::min(gain[i], g + (1 - g) * release);
        gain[i] = g;
    }
    // Running sum of the last `look` gains; before the start the gain counts as 1.
    double sum = look;
    for (int64_t i = 0; i < frames; i++) {
        // From frame look - 1 on, the average for frame i covers gains whose windows all contain
        // i, so none exceeds need[i]. With look 4, frame 10 averages gains 7 to 10, and each has
        // already seen frame 10.
        sum += gain[i] - (i >= look ? gain[i - look] : 1.0f);
        float smooth = static_cast<float>(sum / look);
        stereo[i * 2] *= smooth;
        stereo[i * 2 + 1] *= smooth;
    }
}
