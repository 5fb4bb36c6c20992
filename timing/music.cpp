// The music clock on libmpg123 and the platform's audio output. The whole soundtrack is
// decoded once at start; the output's thread asks for it block by block. The row is the
// position of what is heard: the frames handed so far, less what the device still holds
// ahead of the speaker, interpolated with the high-resolution clock from the last block's
// time stamp.
#include "timing/music.h"

#include <mpg123.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "sync/data.h"
#include "timing/content_paths.h"
#include "timing/show_tracks.h"

constexpr int FRAME_BYTES = MUSIC_CHANNELS * 2;
// Frames per callback: 23 ms, short enough for the clock, long enough not to underrun.
constexpr int DEVICE_FRAMES = 1024;
constexpr double ROW_OFFSET = MUSIC_ROW_OFFSET;

uint32_t musicStream = 0;

namespace {

// What start_music made; written only by start_music and stop_music, read-only while the
// device runs (but for lostReported, which music_update sets on the main thread).
struct Music {
    int16_t *samples; // interleaved stereo, MUSIC_RATE
    int64_t frames;
    bool audioOpen;
    bool lostReported; // "sound device lost" has been reported for this start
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
    double anchorTime;    // platSeconds() at the last callback
    int64_t anchorAhead;  // frames handed before the last callback and not yet heard then
};

// The shared copy of Playback behind a sequence lock. Writers (the callback, and pause and
// seek on the main thread) take `writerLock` for a handful of stores and make `sequence`
// odd while they store. Readers take no lock: they copy and try again when a store
// overlapped, so reading the row in a tight loop can never hold the callback up.
struct SharedPlayback {
    std::atomic<uint32_t> sequence;
    std::atomic_flag writerLock = ATOMIC_FLAG_INIT;
    std::atomic<int64_t> cursor, anchorFrame, anchorAhead;
    std::atomic<double> segmentStart, anchorTime;
    std::atomic<bool> paused, anchored;
};
SharedPlayback shared;

constexpr std::memory_order RELAXED = std::memory_order_relaxed;

Playback loadPlayback() {
    for (;;) {
        uint32_t before = shared.sequence.load(std::memory_order_acquire);
        Playback state = {shared.cursor.load(RELAXED),      shared.segmentStart.load(RELAXED),
                          shared.paused.load(RELAXED),      shared.anchored.load(RELAXED),
                          shared.anchorFrame.load(RELAXED), shared.anchorTime.load(RELAXED),
                          shared.anchorAhead.load(RELAXED)};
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
    shared.anchorAhead.store(state.anchorAhead, RELAXED);
    shared.sequence.store(sequence + 2, std::memory_order_release);
}

// The music frame heard at time `now` (platSeconds), fractional, within [0, frames].
// After a callback the frame it handed first reaches the speaker once what the device held
// ahead of it has played, so what is heard is that frame less the frames ahead, advancing
// with the clock but never past the callback's first frame (a late callback holds the row,
// it never goes back). Right after a seek or resume the old audio still plays: the row
// waits at the new position until the new audio is heard.
double heardFrame(const Playback &state, double now) {
    double heard = state.segmentStart;
    if (!state.paused && state.anchored) {
        double elapsed = now > state.anchorTime ? (now - state.anchorTime) * MUSIC_RATE : 0.0;
        if (elapsed > static_cast<double>(state.anchorAhead)) elapsed = static_cast<double>(state.anchorAhead);
        double moving = static_cast<double>(state.anchorFrame - state.anchorAhead) + elapsed;
        if (moving > heard) heard = moving;
    }
    return heard < static_cast<double>(music.frames) ? heard : static_cast<double>(music.frames);
}

// The audio thread: copies the next frames of the music, silence where there are none.
// No allocation, no waiting.
void feedDevice(int16_t *out, int frames, int64_t ahead) {
    int64_t count = frames;
    uint8_t *stream = reinterpret_cast<uint8_t *>(out);
    int64_t length = count * FRAME_BYTES;
    lockWriters();
    Playback state = loadPlayback();
    bool playing = !state.paused;
    int64_t from = state.cursor;
    if (playing) {
        state.cursor += count;
        state.anchored = true;
        state.anchorFrame = from;
        state.anchorTime = platSeconds();
        state.anchorAhead = ahead;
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

namespace {

// Frames the decode buffer starts with when the file gives no length: a minute.
constexpr int64_t FIRST_DECODE_FRAMES = int64_t(MUSIC_RATE) * 60;
// The most frames at MUSIC_RATE one byte of MPEG audio can decode to: the smallest layer III
// frame (MPEG 2.5 at 8 kHz, mono: a 4-byte header and 9 bytes of side information) holds 576
// samples, 44 a byte, 244 once resampled to 44.1 kHz; layers I and II hold fewer. The buffer
// never grows past this while the decoded frames fit in it.
constexpr int64_t MAX_FRAMES_PER_BYTE = 256;
// The most frames a byte is taken to hold when the buffer is first sized from the length the
// file's info tag claims: 16 is a stream of 22 kbit/s at 44.1 kHz stereo, below any music's
// rate. A lower rate, or a tag that claims more, grows the buffer as the decode fills it.
constexpr int64_t START_FRAMES_PER_BYTE = 16;

// Why the last decode failed, for music_decode_file's callers.
char decodeFailure[256];

bool decodeFailed(mpg123_handle *decoder, const char *what) {
    std::snprintf(decodeFailure, sizeof decodeFailure, "%s%s%s", what, decoder ? ": " : "",
                  decoder ? mpg123_strerror(decoder) : "");
    return false;
}

// Grows the decode buffer to hold at least `frames`, doubling, but not past `limit` (what the
// file's size allows) while the frames fit in it; false when memory runs out.
bool growDecoded(int16_t **decoded, int64_t *capacity, int64_t frames, int64_t limit) {
    int64_t cap = *capacity;
    if (cap == 0) cap = FIRST_DECODE_FRAMES < limit ? FIRST_DECODE_FRAMES : limit;
    while (cap < frames) cap = frames <= limit && cap > limit / 2 ? limit : cap * 2;
    void *grown = std::realloc(*decoded, static_cast<size_t>(cap) * FRAME_BYTES);
    if (!grown) return false;
    *decoded = static_cast<int16_t *>(grown);
    *capacity = cap;
    return true;
}

} // namespace

// Gapless: the encoder's delay and padding are dropped, so frame 0 is the music's first
// sample. The file is not scanned ahead: a scan that finds fewer frames than the info tag
// announces (a cut file) turns gapless decoding off altogether, the start's trimming with it,
// and the music would start late. Unscanned, the start is trimmed by the tag's delay whatever
// the file's length, and the length is what decodes.
bool music_decode_file(const char *path, int16_t **samples, int64_t *frames) {
    *samples = nullptr;
    *frames = 0;
    decodeFailure[0] = 0;
    // Once per process before the first decoder: libmpg123 before 1.27 builds its tables
    // here and refuses mpg123_new without it; later ones make it a no-op.
    static const bool libraryReady = mpg123_init() == MPG123_OK;
    if (!libraryReady) return decodeFailed(nullptr, "the MP3 decoder library does not start");
    FILE *probe = std::fopen(path, "rb");
    if (!probe) {
        std::snprintf(decodeFailure, sizeof decodeFailure, "cannot open it: %s", std::strerror(errno));
        return false;
    }
    // The file's size bounds what it can decode to, whatever its tag says.
    int64_t fileBytes = std::fseek(probe, 0, SEEK_END) == 0 ? static_cast<int64_t>(std::ftell(probe)) : -1;
    std::fclose(probe);
    const bool sized = fileBytes > 0 && fileBytes < INT64_MAX / FRAME_BYTES / MAX_FRAMES_PER_BYTE;
    const int64_t limit = sized ? fileBytes * MAX_FRAMES_PER_BYTE : INT64_MAX / FRAME_BYTES / 2;
    const int64_t believed = sized ? fileBytes * START_FRAMES_PER_BYTE : FIRST_DECODE_FRAMES;
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) return decodeFailed(nullptr, "the MP3 decoder does not start");
    // Stereo 16-bit at MUSIC_RATE whatever the file holds: the decoder spreads mono to both
    // sides and resamples other rates itself (where it was built with a resampler; without
    // one, only files at MUSIC_RATE decode).
    mpg123_param(decoder, MPG123_FORCE_RATE, MUSIC_RATE, 0);
    bool ok = mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) == MPG123_OK &&
              mpg123_format_none(decoder) == MPG123_OK &&
              mpg123_format(decoder, MUSIC_RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ok || mpg123_open(decoder, path) != MPG123_OK) {
        decodeFailed(decoder, "the MP3 decoder does not take it");
        mpg123_delete(decoder);
        return false;
    }
    // The tag's length, or the decoder's guess from the file's size, to start with, as far as
    // the file's size makes it believable; the buffer grows as the decode fills it.
    off_t guess = mpg123_length(decoder);
    int64_t first = guess > 0 ? static_cast<int64_t>(guess) + MUSIC_RATE : 0;
    if (first > believed) first = believed;
    int16_t *decoded = nullptr;
    int64_t capacity = 0, have = 0;
    bool memory = growDecoded(&decoded, &capacity, first, limit);
    // Reads until the end or an error; what was decoded before an error is kept.
    int result = MPG123_OK;
    for (int idle = 0; memory && idle < 16;) {
        if (have == capacity && !(memory = growDecoded(&decoded, &capacity, capacity + 1, limit))) break;
        size_t done = 0;
        result = mpg123_read(decoder, reinterpret_cast<unsigned char *>(decoded + have * MUSIC_CHANNELS),
                             static_cast<size_t>(capacity - have) * FRAME_BYTES, &done);
        have += static_cast<int64_t>(done / FRAME_BYTES);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        idle = done > 0 ? 0 : idle + 1;
    }
    if (!memory)
        std::snprintf(decodeFailure, sizeof decodeFailure, "out of memory after %lld decoded frames",
                      static_cast<long long>(have));
    else if (have <= 0)
        decodeFailed(result == MPG123_DONE ? nullptr : decoder, "it holds no MPEG audio frames");
    mpg123_close(decoder);
    mpg123_delete(decoder);
    if (!memory || have <= 0) {
        std::free(decoded);
        return false;
    }
    // The guess may have been generous: keep only what decoded.
    if (void *fitted = std::realloc(decoded, static_cast<size_t>(have) * FRAME_BYTES))
        decoded = static_cast<int16_t *>(fitted);
    *samples = decoded;
    *frames = have;
    return true;
}

const char *music_decode_failure() { return decodeFailure; }

namespace {

bool isOpen(uint32_t stream) { return stream != 0 && stream == musicStream; }

} // namespace

void start_music() {
    if (musicStream != 0 || music.audioOpen) stop_music();
    storePlayback(Playback{});
    bool deviceOpen = platAudioOpen(MUSIC_RATE, MUSIC_CHANNELS, DEVICE_FRAMES, feedDevice);
    music.audioOpen = true;
    if (!deviceOpen) tackFatal("failed to init bass");
    // As with the original library, a stream needs an output to play on.
    if (deviceOpen && music_decode_file(MUSIC_FILE, &music.samples, &music.frames)) musicStream = 1;
    else tackFatal("error opening tune");
    music.syncDevice = bind_show_tracks(SYNC_PREFIX);
    if (!music.syncDevice) tackFatal("error initializing sync device");
    if (musicStream != 0) platAudioStart();
}

double music_row(uint32_t stream) {
    if (!isOpen(stream)) return ROW_OFFSET;
    Playback state = loadPlayback();
    double heard = heardFrame(state, platSeconds());
    return heard / MUSIC_RATE * ROWS_PER_SECOND + ROW_OFFSET;
}

void music_pause(uint32_t stream, bool flag) {
    if (!isOpen(stream)) return;
    lockWriters();
    Playback state = loadPlayback();
    if (flag && !state.paused) {
        // Stop where the listener is; the few milliseconds still in the device play out and
        // are played again on resume, so the row is continuous.
        state.segmentStart = heardFrame(state, platSeconds());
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
    return !state.paused && heardFrame(state, platSeconds()) < static_cast<double>(music.frames);
}

bool music_has_ended(uint32_t stream) {
    if (!isOpen(stream)) return false;
    return heardFrame(loadPlayback(), platSeconds()) >= static_cast<double>(music.frames);
}

// The callback keeps the device fed from the decoded music, so a frame has nothing to top up.
// A lost output is reported once: under the developer override the show goes on.
void music_update() {
    if (!isOpen(musicStream) || music.lostReported || !platAudioLost()) return;
    music.lostReported = true;
    tackFatal("sound device lost");
}

void stop_music() {
    // Closing the device waits for the callback to return; only then can the music go.
    if (music.audioOpen) platAudioClose();
    std::free(music.samples);
    music.samples = nullptr;
    music.frames = 0;
    music.audioOpen = false;
    music.lostReported = false;
    musicStream = 0;
}
