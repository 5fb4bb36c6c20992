// The music tests' working directory and MP3 files.
#include "music_fixture.h"

#include <gtest/gtest.h>

#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

MusicDir::MusicDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/meridel-music-XXXXXX";
    path = mkdtemp(name);
    mkdir((path + "/data").c_str(), 0755);
    char here[4096];
    // Read before the chdir below, since the destructor returns here.
    previous = getcwd(here, sizeof here) ? here : ".";
    EXPECT_EQ(chdir(path.c_str()), 0);
}

// Steps out of the directory before deleting it. A failed removal is only printed and does not
// fail the test.
MusicDir::~MusicDir() {
    EXPECT_EQ(chdir(previous.c_str()), 0);
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

std::vector<int16_t> sweep(int rate, double seconds, double from, double to) {
    std::vector<int16_t> samples(static_cast<size_t>(std::lround(seconds * rate)));
    double phase = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double frequency = t < 1.0 ? from + (to - from) * t : to;
        // Summing the phase keeps the wave continuous while the frequency changes. From 200 to
        // 2000 Hz, the step at 0.5 s is that of 1100 Hz.
        phase += 2 * M_PI * frequency / rate;
        samples[i] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    }
    return samples;
}

void writeMp3(const char *path, const std::vector<int16_t> &left, const std::vector<int16_t> &right, int rate,
              int channels) {
    lame_global_flags *lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    ASSERT_EQ(lame_init_params(lame), 0);
    // Two bytes a sample plus 16384 stays above LAME's worst case of 1.25 bytes a sample plus
    // 7200.
    std::vector<unsigned char> mp3(left.size() * 2 + 16384);
    int size = lame_encode_buffer(lame, left.data(), channels == 1 ? left.data() : right.data(),
                                  static_cast<int>(left.size()), mp3.data(), static_cast<int>(mp3.size()));
    ASSERT_GE(size, 0);
    // The encoder holds back samples until flushed, so without this the end of the music would be
    // missing.
    int tail = lame_encode_flush(lame, mp3.data() + size, static_cast<int>(mp3.size()) - size);
    ASSERT_GE(tail, 0);
    // Opened for reading too, because LAME reads the start of the file when it places the tag.
    FILE *file = std::fopen(path, "wb+");
    ASSERT_NE(file, nullptr);
    std::fwrite(mp3.data(), 1, static_cast<size_t>(size + tail), file);
    // Comes after the flush and the write: the tag's totals are known only then, and it overwrites
    // the frame reserved at the start.
    lame_mp3_tags_fid(lame, file);
    std::fclose(file);
    lame_close(lame);
}

// The path is relative, so a MusicDir must be alive. The returned samples are the source that
// decoded sound is compared with.
Music writeTestMusic(double seconds) {
    Music music = {sweep(RATE, seconds, 200, 2000), sweep(RATE, seconds, 1500, 300)};
    writeMp3("data/Tumbra.mp3", music.left, music.right, RATE, 2);
    return music;
}
