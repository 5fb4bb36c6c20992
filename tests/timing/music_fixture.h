// Shared by the music clock's tests and its drift measurement: a working directory of its
// own and small MP3 files made with LAME's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr int RATE = 44100;
constexpr double MUSIC_SECONDS = 8.0;

// A working directory of its own holding data/, left again and removed at the end.
struct MusicDir {
    std::string path, previous;
    MusicDir();
    ~MusicDir();
};

// A sweep from `from` to `to` Hz over the first second, then a steady tone: no two stretches
// of the opening look alike, so a shifted copy of it cannot match.
std::vector<int16_t> sweep(int rate, double seconds, double from, double to);

// Encodes with LAME, writing its info tag so that a gapless decoder can drop the encoder's
// delay and padding. Right is ignored for mono.
void writeMp3(const char *path, const std::vector<int16_t> &left, const std::vector<int16_t> &right, int rate,
              int channels);

struct Music {
    std::vector<int16_t> left, right;
};

// The soundtrack as data/Tumbra.mp3: a rising sweep on the left, a falling one on the right.
Music writeTestMusic(double seconds = MUSIC_SECONDS);

inline double now() { return platSeconds(); }
