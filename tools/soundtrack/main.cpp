// soundtrack: synthesises data/Tumbra.mp3.
//   soundtrack SECTIONS SONG OUT.mp3 [--wav OUT.wav] [--patterns FIRST-LAST] [--report]
// --patterns renders only those patterns (from silence), for quick listening and tests;
// --report prints the loudness of every section.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "dsp.h"
#include "encode.h"
#include "synth.h"

namespace {

double db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

void scale(std::vector<float> &buffer, double gain) {
    for (float &s : buffer) s = static_cast<float>(s * gain);
}

// Removes DC and sub-sonic drift (a first-order high-pass around 5 Hz).
void remove_dc(std::vector<float> &buffer) {
    const double r = 1 - TWO_PI * 5 / SAMPLE_RATE;
    for (int c = 0; c < 2; c++) {
        double x1 = 0, y1 = 0;
        for (size_t i = c; i < buffer.size(); i += 2) {
            double y = buffer[i] - x1 + r * y1;
            x1 = buffer[i];
            y1 = y;
            buffer[i] = static_cast<float>(y);
        }
    }
}

// The bus compressor evens out the loud sections, so after it each section gets a level
// by its energy: the sections at energy 1 keep theirs, those at 0.8 or below lose
// top_lift_db, and the ones between lose part of it. The quiet sections thus keep their
// places against each other, and the climax stands above the sections around it. The level
// glides over 20 ms from each section start, so it never steps inside a sound.
void section_levels(const Song &song, int64_t first, std::vector<float> &mix) {
    if (song.top_lift_db == 0) return;
    const int64_t frames = static_cast<int64_t>(mix.size() / 2);
    const int64_t glide = SAMPLE_RATE / 50;
    auto level_of = [&](double energy) {
        double below = std::clamp((1 - energy) / 0.2, 0.0, 1.0);
        return std::pow(10.0, -song.top_lift_db * below / 20);
    };
    double previous = song.sections.empty() ? 1 : level_of(song.sections.front().energy);
    for (const Section &s : song.sections) {
        const double level = level_of(s.energy);
        int64_t a = row_to_sample(song, s.first * static_cast<double>(ROWS_PER_PATTERN)) - first;
        int64_t b = row_to_sample(song, (s.last + 1) * static_cast<double>(ROWS_PER_PATTERN)) - first;
        if (&s == &song.sections.back()) b = frames; // the file's tail after the last section
        a = std::clamp<int64_t>(a, 0, frames);
        b = std::clamp<int64_t>(b, 0, frames);
        for (int64_t i = a; i < b; i++) {
            double t = std::min(1.0, static_cast<double>(i - a) / glide);
            float g = static_cast<float>(previous + (level - previous) * t);
            mix[i * 2] *= g;
            mix[i * 2 + 1] *= g;
        }
        previous = level;
    }
}

// Loudness to the target through glue compression and the true-peak limiter; the limiter
// takes some loudness away, so the gain in front of it is corrected until the result is
// within 0.1 LU of the target.
void master(const Song &song, int64_t first, std::vector<float> &mix) {
    const int64_t frames = static_cast<int64_t>(mix.size() / 2);
    remove_dc(mix);
    double loudness = integrated_lufs(mix.data(), frames);
    if (loudness <= -69) return; // silence: nothing to master
    scale(mix, std::pow(10.0, (-18 - loudness) / 20));
    compress(mix.data(), frames, -12, 2.0, 0.012, 0.18);
    section_levels(song, first, mix);
    const double ceiling = std::pow(10.0, song.ceiling_dbtp / 20);
    std::vector<float> work;
    double gain_db = song.target_lufs - integrated_lufs(mix.data(), frames);
    for (int pass = 0; pass < 5; pass++) {
        work = mix;
        scale(work, std::pow(10.0, gain_db / 20));
        limit(work.data(), frames, ceiling);
        double error = song.target_lufs - integrated_lufs(work.data(), frames);
        if (std::fabs(error) < 0.1) break;
        gain_db += error;
    }
    mix.swap(work);
    // The last half second fades to silence so the file never ends on a cut.
    const int64_t fade = std::min<int64_t>(frames, SAMPLE_RATE / 2);
    for (int64_t i = 0; i < fade; i++) {
        float g = static_cast<float>(i) / fade;
        mix[(frames - 1 - i) * 2] *= g;
        mix[(frames - 1 - i) * 2 + 1] *= g;
    }
}

// "FIRST-LAST", two pattern numbers and nothing else, FIRST at most LAST; how far they may
// go is up to the song.
bool parse_pattern_range(const char *text, int *first, int *last) {
    constexpr long MOST = 1 << 20;
    const char *dash = std::strchr(text, '-');
    if (!dash || dash == text || !std::isdigit(static_cast<unsigned char>(dash[1]))) return false;
    for (const char *c = text; *c; c++)
        if (c != dash && !std::isdigit(static_cast<unsigned char>(*c))) return false;
    errno = 0;
    long a = std::strtol(text, nullptr, 10), b = std::strtol(dash + 1, nullptr, 10);
    if (errno != 0 || a > MOST || b > MOST || a > b) return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: soundtrack SECTIONS SONG OUT.mp3 [--wav OUT.wav] [--patterns FIRST-LAST] [--report]\n");
        return 2;
    }
    std::string wav_path;
    int first_pattern = -1, last_pattern = -1;
    bool report = false;
    for (int i = 4; i < argc; i++) {
        if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) wav_path = argv[++i];
        else if (std::strcmp(argv[i], "--patterns") == 0 && i + 1 < argc) {
            if (!parse_pattern_range(argv[++i], &first_pattern, &last_pattern)) {
                std::fprintf(stderr, "soundtrack: --patterns wants FIRST-LAST\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--report") == 0) report = true;
        else {
            std::fprintf(stderr, "soundtrack: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    Song song;
    if (!load_song(argv[1], argv[2], song)) return 1;
    std::vector<NoteEvent> events = arrange(song);

    int64_t first = 0, frames = static_cast<int64_t>(song.length * SAMPLE_RATE);
    if (first_pattern >= 0) {
        if (row_to_sample(song, last_pattern * static_cast<double>(ROWS_PER_PATTERN)) >= frames) {
            std::fprintf(stderr, "soundtrack: --patterns %d-%d goes past the end of the song\n", first_pattern,
                         last_pattern);
            return 2;
        }
        first = row_to_sample(song, first_pattern * static_cast<double>(ROWS_PER_PATTERN));
        frames = row_to_sample(song, (last_pattern + 1) * static_cast<double>(ROWS_PER_PATTERN)) - first;
    }
    std::vector<float> mix;
    render_mix(song, events, first, frames, mix);
    master(song, first, mix);

    if (report) {
        std::printf("events %zu, frames %lld (%.3f s)\n", events.size(), static_cast<long long>(frames),
                    frames / static_cast<double>(SAMPLE_RATE));
        std::printf("integrated %.2f LUFS, true peak %.2f dBTP\n", integrated_lufs(mix.data(), frames),
                    db(true_peak(mix.data(), frames)));
        double dc[2] = {0, 0};
        for (int64_t i = 0; i < frames; i++) dc[0] += mix[i * 2], dc[1] += mix[i * 2 + 1];
        std::printf("DC offset %.2e %.2e\n", dc[0] / frames, dc[1] / frames);
        for (const Section &s : song.sections) {
            int64_t a = row_to_sample(song, s.first * static_cast<double>(ROWS_PER_PATTERN)) - first;
            int64_t b = row_to_sample(song, (s.last + 1) * static_cast<double>(ROWS_PER_PATTERN)) - first;
            a = std::max<int64_t>(a, 0);
            b = std::min(b, frames);
            if (b - a < SAMPLE_RATE) continue;
            std::printf("  patterns %2d-%2d %-11s energy %.2f  %6.2f LUFS\n", s.first, s.last, s.name.c_str(), s.energy,
                        segment_lufs(mix.data(), a, b - a));
        }
    }
    std::string error;
    if (!wav_path.empty() && !write_wav(mix, wav_path, &error)) {
        std::fprintf(stderr, "soundtrack: cannot write %s\n", error.c_str());
        return 1;
    }
    if (!encode_mp3(song, mix, argv[3], &error)) {
        std::fprintf(stderr, "soundtrack: cannot write %s\n", error.c_str());
        return 1;
    }
    return 0;
}
