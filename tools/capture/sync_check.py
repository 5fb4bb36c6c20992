#!/usr/bin/env python3
"""Checks that sound and picture of a captured video line up at a moment where both change.

    tools/capture/sync_check.py VIDEO SECONDS [SECONDS ...] [--window S]

Around each time it finds the strongest onset in the soundtrack (where the sound's energy
rises most from the 50 ms before to the 50 ms after, placed at the sharpest 5 ms step there)
and the strongest change in the picture (the frame that differs most from the one before: a
cut or a flash), both as the video's decoder delivers them, edit lists and encoder delay included, and prints how far apart they are in
milliseconds and frames. The first frame at or after a downbeat shows it, so a right video has
the picture up to one frame after the sound (give or take the 5 ms step); the exit code is 1
otherwise. Needs ffmpeg and ffprobe.
"""
import argparse
import array
import math
import subprocess
import sys

STEP = 0.005  # seconds per energy step
RATE = 48000


def ffmpeg(args):
    return subprocess.run(["ffmpeg", "-v", "error", "-nostdin"] + args, check=True, stdout=subprocess.PIPE).stdout


def frame_rate(video):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=avg_frame_rate", "-of", "default=nw=1:nk=1", video],
                         check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    num, _, den = out.partition("/")
    return float(num) / float(den or 1)


def audio_onset(video, start, length):
    # Decoding from the start and cutting on the output side is exact to the sample.
    raw = ffmpeg(["-i", video, "-map", "0:a:0", "-ss", f"{start:.6f}", "-t", f"{length:.6f}", "-ac", "1",
                  "-ar", str(RATE), "-f", "s16le", "-"])
    samples = array.array("h")
    samples.frombytes(raw[: len(raw) // 2 * 2])
    per_step = int(RATE * STEP)
    energy = []
    for i in range(0, len(samples) - per_step + 1, per_step):
        chunk = samples[i:i + per_step]
        energy.append(10.0 * math.log10(sum(s * s for s in chunk) / per_step + 1.0))
    if len(energy) < 2:
        return None, 0.0
    # The section's change: the largest rise from the 50 ms before a step to the 50 ms after
    # it; then the sharpest single step near there, which is where the sound begins.
    span = 10
    def mean(values):
        return sum(values) / len(values)
    if len(energy) < 2 * span + 1:
        return None, 0.0
    rise, middle = max((mean(energy[i:i + span]) - mean(energy[i - span:i]), i)
                       for i in range(span, len(energy) - span + 1))
    near = range(max(1, middle - span // 2), min(len(energy), middle + span // 2))
    index = max(near, key=lambda i: energy[i] - energy[i - 1])
    return start + index * STEP, rise


def picture_change(video, start, length):
    # Seeking on the input decodes from the key frame before start; -copyts keeps the video's
    # own time stamps, so the times printed are the player's.
    out = ffmpeg(["-ss", f"{start:.6f}", "-copyts", "-i", video, "-map", "0:v:0", "-to", f"{start + length:.6f}", "-vf",
                  "signalstats,metadata=print:key=lavfi.signalstats.YDIF:file=-", "-f", "null", "-"])
    frames = []
    time = None
    for line in out.decode().splitlines():
        if line.startswith("frame:"):
            fields = dict(part.split(":", 1) for part in line.split() if ":" in part)
            time = float(fields["pts_time"])
        elif line.startswith("lavfi.signalstats.YDIF=") and time is not None:
            frames.append((time, float(line.split("=", 1)[1])))
    # The first frame's difference is from nothing.
    if len(frames) < 2:
        return None, 0.0
    step, index = max((frames[i][1], i) for i in range(1, len(frames)))
    return frames[index][0], step


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("video")
    parser.add_argument("times", nargs="+", type=float, help="seconds into the video")
    parser.add_argument("--window", type=float, default=0.2, help="seconds searched to either side (0.2)")
    options = parser.parse_args()
    fps = frame_rate(options.video)
    # Right: the picture at most a frame after the sound, give or take one energy step.
    ok = True
    for t in options.times:
        start = max(0.0, t - options.window)
        length = 2 * options.window
        sound, rise = audio_onset(options.video, start, length)
        picture, step = picture_change(options.video, start, length)
        if sound is None or picture is None:
            print(f"{t:9.3f} s: nothing to compare (is the time inside the video?)")
            ok = False
            continue
        apart = picture - sound
        ok = ok and -STEP <= apart <= 1.0 / fps + STEP
        print(f"{t:9.3f} s: sound onset {sound:9.3f} s (+{rise:.1f} dB), picture change {picture:9.3f} s "
              f"(mean change {step:.1f} of 255), picture - sound {apart * 1000:+7.1f} ms = {apart * fps:+.2f} frames")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
