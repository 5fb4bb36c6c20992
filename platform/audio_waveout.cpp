// The audio output on waveOut: a thread of ours keeps BUFFERS blocks queued on the default
// device and refills each one as the device finishes it. How far ahead of the listener the
// queued audio runs comes from the device's played position (waveOutGetPosition).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio.h"

#include <cstdlib>

namespace {

// Eight blocks of the music clock's 1024 frames: 186 ms queued, so that a busy machine does
// not starve the device (the clock measures what is queued, so the depth costs no sync).
constexpr int BUFFERS = 8;

// Written by platAudioOpen and platAudioClose; the thread reads them while it runs.
struct Output {
    HWAVEOUT device;
    HANDLE done; // signalled by the device whenever it finishes a block
    HANDLE thread;
    volatile LONG stop;
    volatile LONG lost; // set by the thread when the device refuses a block
    PlatAudioFill fill;
    int channels;
    int framesPerFill;
    WAVEHDR headers[BUFFERS];
    int16_t *blocks;
    int64_t handed; // frames written to the device so far; the thread's alone
};
Output output;

// The device's played position; false when the device does not answer.
bool devicePosition(MMTIME *time) {
    *time = {};
    time->wType = TIME_SAMPLES;
    return waveOutGetPosition(output.device, time, sizeof *time) == MMSYSERR_NOERROR;
}

// Frames the device has played since it was opened.
int64_t playedFrames() {
    MMTIME time;
    if (!devicePosition(&time)) return output.handed;
    if (time.wType == TIME_BYTES) return static_cast<int64_t>(time.u.cb) / (output.channels * 2);
    return static_cast<int64_t>(time.u.sample);
}

void refill(WAVEHDR &header) {
    int64_t ahead = output.handed - playedFrames();
    if (ahead < 0) ahead = 0;
    output.fill(reinterpret_cast<int16_t *>(header.lpData), output.framesPerFill, ahead);
    header.dwFlags &= ~WHDR_DONE;
    // A device that is gone (unplugged, its driver stopped) refuses every block from then on;
    // the refused block never comes back done, so it is not refilled either.
    if (waveOutWrite(output.device, &header, sizeof header) != MMSYSERR_NOERROR) InterlockedExchange(&output.lost, 1);
    output.handed += output.framesPerFill;
}

DWORD WINAPI feed(void *) {
    for (WAVEHDR &header : output.headers) refill(header);
    while (!output.stop) {
        // A device that is gone may also keep the blocks it holds and never finish them: when
        // none came back in time, ask it where it is.
        MMTIME time;
        if (WaitForSingleObject(output.done, 50) == WAIT_TIMEOUT && !devicePosition(&time))
            InterlockedExchange(&output.lost, 1);
        for (WAVEHDR &header : output.headers)
            if (!output.stop && (header.dwFlags & WHDR_DONE)) refill(header);
    }
    return 0;
}

} // namespace

bool platAudioOpen(int rate, int channels, int framesPerFill, PlatAudioFill fill) {
    output = {};
    output.fill = fill;
    output.channels = channels;
    output.framesPerFill = framesPerFill;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    output.done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!output.done) return false;
    if (waveOutOpen(&output.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(output.done), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        output.device = nullptr;
        return false;
    }
    size_t blockBytes = static_cast<size_t>(framesPerFill) * channels * 2;
    output.blocks = static_cast<int16_t *>(std::calloc(BUFFERS, blockBytes));
    if (!output.blocks) return false;
    for (int i = 0; i < BUFFERS; i++) {
        WAVEHDR &header = output.headers[i];
        header.lpData = reinterpret_cast<LPSTR>(output.blocks) + i * blockBytes;
        header.dwBufferLength = static_cast<DWORD>(blockBytes);
        if (waveOutPrepareHeader(output.device, &header, sizeof header) != MMSYSERR_NOERROR) return false;
    }
    return true;
}

void platAudioStart() {
    if (!output.device || output.thread) return;
    output.thread = CreateThread(nullptr, 0, feed, nullptr, 0, nullptr);
    if (output.thread) SetThreadPriority(output.thread, THREAD_PRIORITY_TIME_CRITICAL);
}

bool platAudioLost() { return output.device && InterlockedCompareExchange(&output.lost, 0, 0) != 0; }

void platAudioClose() {
    if (output.thread) {
        InterlockedExchange(&output.stop, 1);
        SetEvent(output.done);
        WaitForSingleObject(output.thread, INFINITE);
        CloseHandle(output.thread);
    }
    if (output.device) {
        waveOutReset(output.device);
        for (WAVEHDR &header : output.headers)
            if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(output.device, &header, sizeof header);
        waveOutClose(output.device);
    }
    if (output.done) CloseHandle(output.done);
    std::free(output.blocks);
    output = {};
}
