// The music clock on libmpg123 and SDL audio. The whole soundtrack is decoded once at start;
// an SDL audio callback hands it to the device. The row is the position of what is heard:
// the frames handed so far, less the device's buffer still ahead of the speaker,
// interpolated with the performance counter from the last callback's time stamp.
#include "timing/music.h"

#include <SDL2/SDL.h>
#include <mpg123.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "shell/report.h"
#include "sync/data.h"
#include "timing/show_tracks.h"

constexpr int FRAME_BYTES = MUSIC_CHANNELS * 2;
// Frames per callback: 23 ms, short enough for the clock, long enough not to underrun.
constexpr Uint16 DEVICE_FRAMES = 1024;
constexpr double ROW_OFFSET = MUSIC_ROW_OFFSET;
constexpr const char *MUSIC_FILE = "data/Tumbra.mp3";
constexpr const char *SYNC_PREFIX = "data/sync";

uint32_t musicStream = 0;

namespace {

// What start_music made; written only by start_music and stop_music, read-only while the
// device runs.
struct Music {
    int16_t *samples; // interleaved stereo, MUSIC_RATE
    int64_t frames;
    SDL_AudioDeviceID device;
    bool audioInit;
    int64_t latencyFrames; // the device's buffer between the callback and the speaker
    double counterFrequency;
    SyncDevice *syncDevice;
};
Music music;

// Playback state, as the callback and the main thread exchange it.
struct Playback {
    int64_t cursor;       // next music frame to hand out; runs on past the end as silence
    double segmentStart;  // position where playback last (re)started or stands while paused
    bool paused;
    bool anchored;        // a callback has handed frames since segmentStart was set
    int64_t anchorFrame;  // cursor at the last callback
    uint64_t anchorTime;  // performance counter at the last callback
    int64_t anchorFrames; // frames the last callback handed
};

// The shared copy of Playback behind a sequence lock. Writers (the callback, and pause and
// seek on the main thread) take `writerLock` for a handful of stores and make `sequence`
// odd while they store. Readers take no lock: they copy and try again when a store
// overlapped, so reading the row in a tight loop can never hold the callback up.
struct SharedPlayback {
    std::atomic<uint32_t> sequence;
    std::atomic_flag writerLock = ATOMIC_FLAG_INIT;
    std::atomic<int64_t> cursor, anchorFrame, anchorFrames;
    std::atomic<double> segmentStart;
    std::atomic<bool> paused, anchored;
    std::atomic<uint64_t> anchorTime;
};
SharedPlayback shared;

constexpr std::memory_order RELAXED = std::memory_order_relaxed;

Playback loadPlayback() {
    for (;;) {
        uint32_t before = shared.sequence.load(std::memory_order_acquire);
        Playback state = {shared.cursor.load(RELAXED),      shared.segmentStart.load(RELAXED),
                          shared.paused.load(RELAXED),      shared.anchored.load(RELAXED),
                          shared.anchorFrame.load(RELAXED), shared.anchorTime.load(RELAXED),
                          shared.anchorFrames.load(RELAXED)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && shared.sequence.load(RELAXED) == before) return state;
    }
}

// The writer's lock: contended only when a seek or pause meets a callback.
void lockWriters() {
    while (shared.writerLock.test_and_set(std::memory_order_acquire)) {
    }
}

void unlockWriters() { shared.writerLock.clear(std::memory_order_release); }

// Publishes state; the caller holds the writer's lock.
void storePlayback(const Playback &state) {
    uint32_t sequence = shared.sequence.load(RELAXED);
    shared.sequence.store(sequence + 1, RELAXED);
    std::atomic_thread_fence(std::memory_order_release);
    shared.cursor.store(state.cursor, RELAXED);
    shared.segmentStart.store(state.segmentStart, RELAXED);
    shared.paused.store(state.paused, RELAXED);
    shared.anchored.store(state.anchored, RELAXED);
    shared.anchorFrame.store(state.anchorFrame, RELAXED);
    shared.anchorTime.store(state.anchorTime, RELAXED);
    shared.anchorFrames.store(state.anchorFrames, RELAXED);
    shared.sequence.store(sequence + 2, std::memory_order_release);
}

// The music frame heard at performance counter `now`, fractional, within [0, frames].
// After a callback the frame it handed first reaches the speaker once the device's buffer
// has played, so what is heard is that frame less the buffer, advancing with the counter
// but never past what the callback handed (a late callback holds the row, it never goes
// back). Right after a seek or resume the old buffer still plays: the row waits at the
// new position until the new audio is heard.
double heardFrame(const Playback &state, uint64_t now) {
    double heard = state.segmentStart;
    if (!state.paused && state.anchored) {
        double elapsed = now > state.anchorTime
                             ? static_cast<double>(now - state.anchorTime) / music.counterFrequency * MUSIC_RATE
                             : 0.0;
        if (elapsed > static_cast<double>(state.anchorFrames)) elapsed = static_cast<double>(state.anchorFrames);
        double moving = static_cast<double>(state.anchorFrame - music.latencyFrames) + elapsed;
        if (moving > heard) heard = moving;
    }
    return heard < static_cast<double>(music.frames) ? heard : static_cast<double>(music.frames);
}

// The audio thread: copies the next frames of the music, silence where there are none.
// No allocation, no waiting.
void feedDevice(void *, Uint8 *stream, int length) {
    int64_t count = length / FRAME_BYTES;
    lockWriters();
    Playback state = loadPlayback();
    bool playing = !state.paused;
    int64_t from = state.cursor;
    if (playing) {
        state.cursor += count;
        state.anchored = true;
        state.anchorFrame = from;
        state.anchorTime = SDL_GetPerformanceCounter();
        state.anchorFrames = count;
        storePlayback(state);
    }
    unlockWriters();
    int64_t copied = 0;
    if (playing && from >= 0 && from < music.frames) {
        copied = music.frames - from < count ? music.frames - from : count;
        std::memcpy(stream, music.samples + from * MUSIC_CHANNELS, static_cast<size_t>(copied) * FRAME_BYTES);
    }
    std::memset(stream + copied * FRAME_BYTES, 0, static_cast<size_t>(length - copied * FRAME_BYTES));
}

} // namespace

// Gapless: the encoder's delay and padding are dropped, so frame 0 is the music's first
// sample. The length comes from a scan of the whole file.
bool music_decode_file(const char *path, int16_t **samples, int64_t *frames) {
    *samples = nullptr;
    *frames = 0;
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) return false;
    // Stereo 16-bit at MUSIC_RATE whatever the file holds: the decoder spreads mono to both
    // sides and resamples other rates itself (where it was built with a resampler; without
    // one, only files at MUSIC_RATE decode).
    mpg123_param(decoder, MPG123_FORCE_RATE, MUSIC_RATE, 0);
    bool ok = mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) == MPG123_OK &&
              mpg123_format_none(decoder) == MPG123_OK &&
              mpg123_format(decoder, MUSIC_RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    ok = ok && mpg123_open(decoder, path) == MPG123_OK && mpg123_scan(decoder) == MPG123_OK;
    off_t length = ok ? mpg123_length(decoder) : 0;
    int16_t *decoded =
        length > 0 ? static_cast<int16_t *>(std::malloc(static_cast<size_t>(length) * FRAME_BYTES)) : nullptr;
    int64_t have = 0;
    // Reads until the end or an error; what was decoded before an error is kept.
    for (int idle = 0; decoded && have < length && idle < 16;) {
        size_t done = 0;
        int result = mpg123_read(decoder, reinterpret_cast<unsigned char *>(decoded + have * MUSIC_CHANNELS),
                                 static_cast<size_t>(length - have) * FRAME_BYTES, &done);
        have += static_cast<int64_t>(done / FRAME_BYTES);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        idle = done > 0 ? 0 : idle + 1;
    }
    mpg123_close(decoder);
    mpg123_delete(decoder);
    if (have <= 0) {
        std::free(decoded);
        return false;
    }
    *samples = decoded;
    *frames = have;
    return true;
}

namespace {

bool openDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    music.audioInit = true;
    SDL_AudioSpec wanted = {};
    wanted.freq = MUSIC_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = MUSIC_CHANNELS;
    wanted.samples = DEVICE_FRAMES;
    wanted.callback = feedDevice;
    SDL_AudioSpec obtained = {};
    // No changes allowed: SDL converts to whatever the hardware takes.
    music.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (music.device == 0) return false;
    music.latencyFrames = obtained.samples;
    return true;
}

bool isOpen(uint32_t stream) { return stream != 0 && stream == musicStream; }

} // namespace

void start_music() {
    if (musicStream != 0 || music.audioInit) stop_music();
    storePlayback(Playback{});
    music.counterFrequency = static_cast<double>(SDL_GetPerformanceFrequency());
    bool deviceOpen = openDevice();
    if (!deviceOpen) tackFatal("failed to init bass");
    // As with the original library, a stream needs an output to play on.
    if (deviceOpen && music_decode_file(MUSIC_FILE, &music.samples, &music.frames)) musicStream = 1;
    else tackFatal("error opening tune");
    music.syncDevice = bind_show_tracks(SYNC_PREFIX);
    if (!music.syncDevice) tackFatal("error initializing sync device");
    if (musicStream != 0) SDL_PauseAudioDevice(music.device, 0);
}

double music_row(uint32_t stream) {
    if (!isOpen(stream)) return ROW_OFFSET;
    Playback state = loadPlayback();
    double heard = heardFrame(state, SDL_GetPerformanceCounter());
    return heard / MUSIC_RATE * ROWS_PER_SECOND + ROW_OFFSET;
}

void music_pause(uint32_t stream, bool flag) {
    if (!isOpen(stream)) return;
    lockWriters();
    Playback state = loadPlayback();
    if (flag && !state.paused) {
        // Stop where the listener is; the few milliseconds still in the device play out and
        // are played again on resume, so the row is continuous.
        state.segmentStart = heardFrame(state, SDL_GetPerformanceCounter());
        state.cursor = static_cast<int64_t>(std::ceil(state.segmentStart));
        state.paused = true;
        state.anchored = false;
        storePlayback(state);
    } else if (!flag && state.paused) {
        state.paused = false;
        state.anchored = false;
        storePlayback(state);
    }
    unlockWriters();
}

void music_seek(uint32_t stream, int32_t row) {
    if (!isOpen(stream)) return;
    // Positions outside the music are held at its ends: before the start plays from the
    // start, past the end stands at the end in silence.
    double frame = std::round(row / ROWS_PER_SECOND * MUSIC_RATE);
    if (frame < 0) frame = 0;
    if (frame > static_cast<double>(music.frames)) frame = static_cast<double>(music.frames);
    lockWriters();
    Playback state = loadPlayback();
    state.cursor = static_cast<int64_t>(frame);
    state.segmentStart = frame;
    state.anchored = false;
    storePlayback(state);
    unlockWriters();
}

bool music_is_playing(uint32_t stream) {
    if (!isOpen(stream)) return false;
    Playback state = loadPlayback();
    return !state.paused && heardFrame(state, SDL_GetPerformanceCounter()) < static_cast<double>(music.frames);
}

// The callback keeps the device fed from the decoded music, so a frame has nothing to top up.
void music_update() {}

void stop_music() {
    // Closing the device waits for the callback to return; only then can the music go.
    if (music.device != 0) SDL_CloseAudioDevice(music.device);
    if (music.audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::free(music.samples);
    music.samples = nullptr;
    music.frames = 0;
    music.device = 0;
    music.audioInit = false;
    musicStream = 0;
}
