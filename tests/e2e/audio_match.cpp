// Checks what the demo played through SDL's disk audio driver against the soundtrack as the
// music clock decodes it: after the silence written while the device waited, the recording
// must be the soundtrack from its first sample on, sample for sample.
// Usage: audio_match RECORDING.raw SOUNDTRACK.mp3 SECONDS [gaps] [within=N]; exit code 0 when
// SECONDS of it match, 1 when there is less than that so far, 3 when it differs. With
// "within=N", a sample may differ from the decoded one by up to N (another build of the
// decoder, whose synthesis rounds differently, as the 32-bit x86 one). With "gaps", silence
// that a starved device put between two blocks (a run of at least GAP_FRAMES zero frames
// where the soundtrack is not silent) is skipped and reported: the order and the samples of
// the soundtrack must still be exact.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing/music.h"

constexpr size_t GAP_FRAMES = 32;

int main(int argc, char **argv) {
    bool gaps = false, usage = argc < 4;
    int within = 0;
    for (int i = 4; i < argc; i++) {
        std::string option = argv[i];
        if (option == "gaps")
            gaps = true;
        else if (option.rfind("within=", 0) == 0 && option.size() > 7)
            within = std::atoi(option.c_str() + 7);
        else
            usage = true;
    }
    if (usage || within < 0) {
        std::fprintf(stderr, "usage: audio_match RECORDING.raw SOUNDTRACK.mp3 SECONDS [gaps] [within=N]\n");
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
    if (count > static_cast<size_t>(frames) * 2) count = static_cast<size_t>(frames) * 2;
    size_t differ = 0, gapCount = 0, gapFrames = 0, compared = 0;
    int largest = 0;
    double energy = 0;
    for (size_t k = start; compared < count && k < heard.size();) {
        if (gaps && heard[k] == 0 && samples[compared] != 0) {
            size_t end = k;
            while (end < heard.size() && heard[end] == 0) end++;
            if (end - k >= GAP_FRAMES * 2 && (end - k) % 2 == 0) {
                gapCount++;
                gapFrames += (end - k) / 2;
                k = end;
                continue;
            }
        }
        int difference = std::abs(heard[k] - samples[compared]);
        if (difference > largest) largest = difference;
        if (difference > within) differ++;
        energy += static_cast<double>(samples[compared]) * samples[compared];
        k++;
        compared++;
    }
    std::printf("compared %.2f s from sample %zu of the recording: %zu samples differ by more than %d (at most "
                "%d), rms %.0f",
                compared / 2 / 44100.0, start / 2, differ, within, largest, compared ? std::sqrt(energy / compared) : 0.0);
    if (gaps) std::printf("; %zu gaps of silence (%zu frames) skipped", gapCount, gapFrames);
    std::printf("\n");
    count = compared;
    std::free(samples);
    // 3: the recording is not the soundtrack; 1: not enough of it yet.
    if (differ != 0) return 3;
    return count >= static_cast<size_t>(std::atof(argv[3]) * 44100) * 2 ? 0 : 1;
}
