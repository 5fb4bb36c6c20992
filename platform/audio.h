// The audio output: a device that plays interleaved 16-bit frames and asks for more from a
// thread of its own. The music clock (timing/music.cpp) feeds it from the decoded
// soundtrack; one file per system opens the device (SDL audio on Linux, waveOut on Windows).
#pragma once

#include <cstdint>

// Called on the device's thread whenever it needs `count` more frames at `out`. `ahead` is
// how many frames handed earlier the listener has not heard yet, measured from the
// device's played position where the system reports it. It must not wait or allocate.
typedef void (*PlatAudioFill)(int16_t *out, int count, int64_t ahead);

// Opens the default output at `rate` frames per second and `channels` channels, paused;
// false when there is no output. `framesPerFill` is how many frames one call asks for.
bool platAudioOpen(int rate, int channels, int framesPerFill, PlatAudioFill fill);
// Starts the device: from now on `fill` is called.
void platAudioStart();
// True once the open device has stopped playing for good: unplugged, its sound server gone,
// or a write to it failed. What `fill` is told afterwards (whether it is called at all, and
// the frames ahead) no longer follows anything heard. False while no device is open.
bool platAudioLost();
// Stops the device and waits until `fill` has returned for the last time.
void platAudioClose();
