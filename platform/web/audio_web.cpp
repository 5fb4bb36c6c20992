// The audio output in a browser: Web Audio. There is no thread of the device's own, so the
// page's timer asks for blocks and schedules them one after the other on the audio
// context's clock, a little ahead of what is heard; what the listener has not heard yet is
// measured from the context's time less its output latency. The soundtrack arrives while
// the program loads (the page fetches it beside the rest), so opening the output waits for
// it.
#include "platform/audio.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/web/audio_web.h"
#include "platform/web/page.h"

namespace {

// Seconds of sound kept scheduled ahead of the context's time: the timer runs every 20 ms
// and a busy frame may hold it up for longer.
constexpr double LEAD_SECONDS = 0.25;
// How far ahead of the context's time a block can be scheduled and still start in time.
constexpr double START_MARGIN_SECONDS = 0.02;

struct Output {
    bool open, started;
    int rate, channels, framesPerFill;
    PlatAudioFill fill;
    double scheduledEnd; // context time at which the last scheduled block ends
    std::vector<int16_t> block;
};
Output output;

} // namespace

// Module.webAudio: the context, one gain node that every block plays through (a place to
// listen to the output), the blocks scheduled and not ended, the loudest sample of the
// latest block (silence while paused), how often the blocks ran dry, and when the latest
// reschedule's sound starts (context time).
EM_JS(int, web_audio_open, (int rate), {
    var page = Module.page || {};
    var context = page.audioContext;
    if (!context || context.state === "closed") {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return 0;
        try { context = new Context({sampleRate: rate}); } catch (e) { return 0; }
        page.audioContext = context;
    }
    var output = context.createGain();
    output.connect(context.destination);
    Module.webAudio = {context: context, output: output, timer: 0, sources: [], peak: 0, dry: 0, restart: 0};
    return 1;
});
EM_JS(double, web_audio_now, (), {
    var c = Module.webAudio.context;
    if (c.state === "suspended") c.resume();
    return c.currentTime;
});
EM_JS(double, web_audio_latency, (), {
    var c = Module.webAudio.context;
    return (c.outputLatency || 0) + (c.baseLatency || 0);
});
EM_JS(int, web_audio_closed, (), { return Module.webAudio && Module.webAudio.context.state === "closed" ? 1 : 0; });
EM_JS(void, web_audio_schedule, (const int16_t *samples, int frames, int channels, int rate, double when), {
    var a = Module.webAudio, c = a.context;
    var buffer = c.createBuffer(channels, frames, rate);
    var base = samples >> 1;
    var peak = 0;
    for (var ch = 0; ch < channels; ch++) {
        var out = buffer.getChannelData(ch);
        for (var i = 0; i < frames; i++) {
            var v = HEAP16[base + i * channels + ch] / 32768;
            out[i] = v;
            if (v > peak) peak = v; else if (-v > peak) peak = -v;
        }
    }
    a.peak = peak;
    var source = c.createBufferSource();
    source.buffer = buffer;
    source.connect(a.output);
    source.start(when);
    source.meridelStart = when;
    var sources = a.sources;
    sources.push(source);
    source.onended = function() { var k = sources.indexOf(source); if (k >= 0) sources.splice(k, 1); };
});
// Stops every block that has not finished playing; the one playing now stops where it is.
EM_JS(void, web_audio_stop_scheduled, (), {
    var a = Module.webAudio;
    a.sources.forEach(function(s) { try { s.onended = null; s.stop(); } catch (e) {} });
    a.sources = [];
});
EM_JS(void, web_audio_note, (int ranDry, double restart), {
    var a = Module.webAudio;
    if (ranDry) a.dry++;
    if (restart > 0) a.restart = restart;
});
EM_JS(void, web_audio_start_timer, (), {
    Module.webAudio.timer = setInterval(function() { Module._web_audio_pump(); }, 20);
});
EM_JS(void, web_audio_stop, (), {
    var a = Module.webAudio;
    if (!a) return;
    clearInterval(a.timer);
    a.sources.forEach(function(s) { try { s.stop(); } catch (e) {} });
    a.sources = [];
    a.output.disconnect();
});

namespace {

void scheduleAhead(double now) {
    double heard = now - web_audio_latency();
    double blockSeconds = static_cast<double>(output.framesPerFill) / output.rate;
    while (output.scheduledEnd - now < LEAD_SECONDS) {
        int64_t ahead = static_cast<int64_t>((output.scheduledEnd - heard) * output.rate + 0.5);
        if (ahead < 0) ahead = 0;
        output.fill(output.block.data(), output.framesPerFill, ahead);
        web_audio_schedule(output.block.data(), output.framesPerFill, output.channels, output.rate,
                           output.scheduledEnd);
        output.scheduledEnd += blockSeconds;
    }
}

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_audio_pump() {
    if (!output.open || !output.started || !output.fill) return;
    double now = web_audio_now();
    bool ranDry = output.scheduledEnd < now;
    // Fell behind: start again a little ahead.
    if (ranDry) output.scheduledEnd = now + START_MARGIN_SECONDS;
    web_audio_note(ranDry, 0);
    scheduleAhead(now);
}

void webAudioReschedule() {
    if (!output.open || !output.started || !output.fill) return;
    double now = web_audio_now();
    web_audio_stop_scheduled();
    output.scheduledEnd = now + START_MARGIN_SECONDS;
    web_audio_note(false, output.scheduledEnd);
    scheduleAhead(now);
}

bool platAudioOpen(int rate, int channels, int framesPerFill, PlatAudioFill fill) {
    if (output.open || rate <= 0 || channels <= 0 || framesPerFill <= 0 || !fill) return false;
    // The visitor ended the show while the soundtrack was still on its way: nothing is
    // opened or scheduled, and the program ends as it would at Escape.
    if (!webPageLateFiles() || platQuitRequested()) std::exit(0);
    if (!web_audio_open(rate)) return false;
    output = {true, false, rate, channels, framesPerFill, fill, 0.0, {}};
    output.block.assign(static_cast<size_t>(framesPerFill) * channels, 0);
    return true;
}

void platAudioStart() {
    if (!output.open || output.started) return;
    output.started = true;
    output.scheduledEnd = web_audio_now() + START_MARGIN_SECONDS;
    web_audio_pump();
    web_audio_start_timer();
}

bool webAudioStarted() { return output.open && output.started; }

bool platAudioLost() { return output.open && web_audio_closed(); }

void platAudioClose() {
    if (!output.open) return;
    web_audio_stop();
    output = Output{};
}
