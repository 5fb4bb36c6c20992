// The music clock: plays the soundtrack and turns the position of what is heard into rows
// (248/15 rows per second plus 0.001). Starting the music also opens the sync device and
// binds the show's tracks.
#pragma once

#include <cstdint>

constexpr double ROWS_PER_SECOND = 16.533333333333335;

extern uint32_t musicStream;

void start_music();
double music_row(uint32_t stream);
void music_pause(uint32_t stream, bool flag);
void music_seek(uint32_t stream, int32_t row);
bool music_is_playing(uint32_t stream);
// Keeps the playback buffers filled; called once per frame.
void music_update();
void stop_music();
