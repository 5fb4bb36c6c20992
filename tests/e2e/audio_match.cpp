// Checks what the demo played through SDL's disk audio driver against the soundtrack as the
// music clock decodes it: after the silence written while the device waited, the recording
// must be the soundtrack from its first sample on, sample for sample.
// Usage: audio_match RECORDING.raw SOUNDTRACK.mp3 SECONDS; exit code 0 when SECONDS of it
// match, 1 when there is less than that so far, 3 when it differs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing/music.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: audio_match RECORDING.raw SOUNDTRACK.mp3 SECONDS\n");
        return 2;
    }
    std::FILE *file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "audio_match: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> heard;
    int16_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 2, 4096, file)) > 0) heard.insert(heard.end(), buffer, buffer + got);
    std::fclose(file);

    int16_t *samples = nullptr;
    int64_t frames = 0;
    if (!music_decode_file(argv[2], &samples, &frames)) {
        std::fprintf(stderr, "audio_match: cannot decode %s\n", argv[2]);
        return 1;
    }
    // The soundtrack's own first audible sample, and the recording's.
    size_t first = 0;
    while (first < static_cast<size_t>(frames) * 2 && samples[first] == 0) first++;
    size_t start = 0;
    while (start < heard.size() && heard[start] == 0) start++;
    if (start == heard.size()) {
        std::printf("the recording is silent so far\n");
        return 1;
    }
    // Both start at the soundtrack's first sample: leading zeros line up with leading zeros.
    start -= first > start ? start : first;
    size_t count = static_cast<size_t>(std::atof(argv[3]) * 44100) * 2;
    if (start + count > heard.size()) count = heard.size() - start;
    if (count > static_cast<size_t>(frames) * 2) count = static_cast<size_t>(frames) * 2;
    size_t differ = 0;
    double energy = 0;
    for (size_t i = 0; i < count; i++) {
        if (heard[start + i] != samples[i]) differ++;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    std::printf("compared %.2f s from sample %zu of the recording: %zu samples differ, rms %.0f\n",
                count / 2 / 44100.0, start / 2, differ, count ? std::sqrt(energy / count) : 0.0);
    std::free(samples);
    // 3: the recording is not the soundtrack; 1: not enough of it yet.
    if (differ != 0) return 3;
    return count >= static_cast<size_t>(std::atof(argv[3]) * 44100) * 2 ? 0 : 1;
}
