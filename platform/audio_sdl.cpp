// The audio output on SDL audio: SDL's callback thread asks for the next buffer; what was
// handed before it is still in the device's buffer, one buffer ahead of the speaker.
#include "platform/audio.h"

#include <SDL2/SDL.h>

#include <cerrno> // program_invocation_short_name
#include <cstdio>

namespace {

// Written by platAudioOpen and platAudioClose only, while the device is not running.
SDL_AudioDeviceID device = 0;
bool audioInit = false;
PlatAudioFill fillDevice = nullptr;
int channelCount = 2;
int64_t bufferFrames = 0;

void callback(void *, Uint8 *stream, int length) {
    int count = length / (channelCount * 2);
    fillDevice(reinterpret_cast<int16_t *>(stream), count, bufferFrames);
}

// Says on standard error why no output opened, in SDL's words, and how to choose another
// (the choices the README lists): the report that follows names neither.
void explainFailure() {
    const char *driver = SDL_getenv("SDL_AUDIODRIVER");
    std::fprintf(stderr,
                 "%s: no sound output (SDL%s%s: %s); choose one with SDL_AUDIODRIVER=pulseaudio, pipewire or "
                 "alsa, play in silence with SDL_AUDIODRIVER=dummy, or into a file with SDL_AUDIODRIVER=disk "
                 "SDL_DISKAUDIOFILE=FILE\n",
                 program_invocation_short_name, driver ? ", SDL_AUDIODRIVER=" : "", driver ? driver : "",
                 SDL_GetError());
    std::fflush(stderr);
}

} // namespace

bool platAudioOpen(int rate, int channels, int framesPerFill, PlatAudioFill fill) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        explainFailure();
        return false;
    }
    audioInit = true;
    fillDevice = fill;
    channelCount = channels;
    SDL_AudioSpec wanted = {};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(framesPerFill);
    wanted.callback = callback;
    SDL_AudioSpec obtained = {};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        explainFailure();
        return false;
    }
    bufferFrames = obtained.samples;
    return true;
}

void platAudioStart() {
    if (device != 0) SDL_PauseAudioDevice(device, 0);
}

// SDL marks a device that is gone as stopped for good (and raises SDL_AUDIODEVICEREMOVED);
// it then calls the callback on at the device's pace, into a buffer nobody plays.
bool platAudioLost() { return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED; }

void platAudioClose() {
    // Closing the device waits for the callback to return.
    if (device != 0) SDL_CloseAudioDevice(device);
    if (audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
    audioInit = false;
}
