// The music clock: plays the soundtrack and turns the position of what is heard into rows
// (248/15 rows per second plus 0.001). Starting the music also opens the sync device and
// binds the show's tracks. Platform glue: the soundtrack is decoded with libmpg123 and
// played through the platform's audio output (platform/audio.h).
#pragma once

#include <cstdint>

constexpr double ROWS_PER_SECOND = 16.533333333333335;
// The pattern position p of a row, the time of every procedural animation: 64 rows a
// pattern, rounded to a 32-bit float.
inline float pattern_position(double row) { return static_cast<float>(row * 0.015625); }
// The decoded soundtrack: interleaved stereo 16-bit frames at MUSIC_RATE; its first sample
// is heard at row MUSIC_ROW_OFFSET.
constexpr int MUSIC_RATE = 44100;
constexpr int MUSIC_CHANNELS = 2;
constexpr double MUSIC_ROW_OFFSET = 0.001;

// Non-zero while the soundtrack is open.
extern uint32_t musicStream;

// Opens the audio output and "data/Tumbra.mp3", binds the show's tracks over "data/sync"
// and starts playback; fatal reports "failed to init bass", "error opening tune" and
// "error initializing sync device", in that order.
void start_music();
// The row heard now; it stands still while paused. 0.001 when no music is open.
double music_row(uint32_t stream);
// Pauses when the flag is true, resumes from the paused position otherwise.
void music_pause(uint32_t stream, bool flag);
// Moves to a whole row without changing whether the music plays. A row before the start
// plays from the start; one past the end stands at the end in silence.
void music_seek(uint32_t stream, int32_t row);
// True while the music plays: not paused and not at its end.
bool music_is_playing(uint32_t stream);
// True once the last sample of the music has been heard (or a seek stood at its end): the
// show ends there when the soundtrack is shorter than the show. False without music.
bool music_has_ended(uint32_t stream);
// The per-frame update: the audio callback keeps the device fed, so it only looks whether
// the output is still there. An output lost while the music is open (unplugged, its sound
// server gone, a write that failed) is the fatal report "sound device lost", made once; the
// clock then follows whatever the lost output still does.
void music_update();
void stop_music();

// Decodes a whole MP3 file as the music clock plays it (gapless, resampled to MUSIC_RATE
// stereo) into a block the caller releases with free; false when it holds no audio. Also for
// programs that need the soundtrack's samples without playing them (the capture).
bool music_decode_file(const char *path, int16_t **samples, int64_t *frames);
// What made the last music_decode_file fail, in words ("cannot open it: No such file or
// directory", "it holds no MPEG audio frames"); empty after a success.
const char *music_decode_failure();
