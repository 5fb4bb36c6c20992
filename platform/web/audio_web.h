// The browser's audio output beyond platform/audio.h, for the platform's own loop.
#pragma once

// Replaces what is scheduled ahead with what the music's fill gives now: the blocks not
// heard yet stop, and new ones start a moment from now. The platform calls it once the
// program has acted on a pause or a seek, so that it is heard at once rather than after the
// lead that protects playback has played out.
void webAudioReschedule();
// True once the output has started playing (platAudioStart) and until it is closed.
bool webAudioStarted();
