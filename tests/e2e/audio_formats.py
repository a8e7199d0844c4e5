#!/usr/bin/env python3
"""Check of the audio formats test's capture: every tone must sound as long as
its file and at its own pitch.

  audio_formats.py check RAW FREQ:MS:KIND...
      finds the tones in the capture (s16le stereo 44100 Hz) in the given
      order and checks that each lasts MS milliseconds and sounds at FREQ Hz;
      KIND (pcm, vorbis or mp3) sets how closely the length must match.

A tone's span is where the energy of a short window, centred on each frame,
stays above half the tone's own steady level: for a tone of constant level
the centre crosses that mark exactly at the tone's first and last frames,
whatever the window's length. Each frequency's period divides the window
(630 frames), so the sine's own ripple cancels out of the window's energy.
The pitch is read from the upward zero crossings of the tone's middle part.
Only the standard library is used.
"""
import array
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from audio_onsets import RATE, goertzel_power, read_left  # noqa: E402

WINDOW = 630  # frames: 5, 7, 10 and 15 periods of 350, 490, 700 and 1050 Hz
# A window's mean square above this (an RMS of 300, about -40 dB) is sound.
LOUD = 300.0 ** 2
# Tones are told apart by a gap of this much silence.
GAP_MS = 100
# Durations: each file holds exactly its tone, so its sound must span MS to
# within the smear of its hard edges. The window's length is not part of the
# error (the centre crossing does not depend on it); what remains is the
# ringing of the resampler and of the codecs at the edges. PCM, resampled or
# not, measures within a frame or two here, so 2 ms is ample. Vorbis and MP3
# code transients in short blocks (256 and 192 frames, 5.8 and 4.4 ms), which
# bounds their smear at each edge; 5 ms covers it. The MP3 encoder's delay and
# padding (about 1100 frames at the start, the rest of the last 1152-frame
# frame at the end) are silence: a decoder that kept them would move the tone
# or leave silence after it, but would not lengthen the loud span, so they
# need no allowance of their own. Measured: within 0.5 ms for all four files.
TOLERANCE_MS = {"pcm": 2.0, "vorbis": 5.0, "mp3": 5.0}
# Pitch: within 1 %; a sound played at the wrong rate by 48000/44100 is
# 8.8 % flat, far outside.
PITCH_TOLERANCE = 0.01
EDGE_MS = 30  # the pitch is read away from the tone's edges


def window_energy(left):
    """Mean square of the WINDOW frames centred on each frame."""
    n = len(left)
    prefix = array.array("d", [0.0]) * (n + 1)
    acc = 0.0
    for i, v in enumerate(left):
        acc += v * v
        prefix[i + 1] = acc
    half = WINDOW // 2
    energy = array.array("d", [0.0]) * n
    for i in range(n):
        lo = max(0, i - half)
        hi = min(n, lo + WINDOW)
        energy[i] = (prefix[hi] - prefix[lo]) / WINDOW
    return energy


def find_tones(energy):
    """(first, last) frame ranges where the energy is above LOUD."""
    gap = RATE * GAP_MS // 1000
    spans = []
    start = last = None
    for i, e in enumerate(energy):
        if e > LOUD:
            if start is None or i - last > gap:
                if start is not None:
                    spans.append((start, last))
                start = i
            last = i
    if start is not None:
        spans.append((start, last))
    return spans


def half_level_span(energy, first, last):
    """The frames from the first to the last whose energy is at least half the
    tone's steady level (the median over the loud range)."""
    level = sorted(energy[first : last + 1])[(last - first) // 2]
    mark = level / 2
    a = next(i for i in range(first, last + 1) if energy[i] >= mark)
    b = next(i for i in range(last, first - 1, -1) if energy[i] >= mark)
    return a, b, level


def pitch(left, start, end):
    """Frequency from upward zero crossings (interpolated) in start..end, with
    hysteresis so that noise near zero cannot add crossings."""
    hyst = 500
    armed = False
    crossings = []
    for i in range(start + 1, end):
        v = left[i]
        if v < -hyst:
            armed = True
        elif armed and left[i - 1] < 0 <= v:
            crossings.append(i - 1 + (-left[i - 1]) / (v - left[i - 1]))
            armed = False
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def check(raw, expected):
    left = read_left(raw)
    print(f"capture: {len(left)} frames ({len(left) * 1000 / RATE:.0f} ms)")
    energy = window_energy(left)
    spans = find_tones(energy)
    freqs = [f for f, _, _ in expected]
    if len(spans) != len(expected):
        print(f"FAIL: expected {len(expected)} tones, found {len(spans)} at frames {spans}")
        return 1
    failed = False
    print("  file              ms expected  measured  off   allowed   Hz expected  measured   off")
    for (first, last), (freq, ms, kind) in zip(spans, expected):
        a, b, level = half_level_span(energy, first, last)
        measured_ms = (b - a + 1) * 1000.0 / RATE
        edge = RATE * EDGE_MS // 1000
        hz = pitch(left, a + edge, b - edge)
        # The strongest of the candidates names the tone, so a tone heard in
        # the wrong place shows as such rather than as a pitch error.
        mid = (a + b) // 2
        count = min(RATE // 10, (b - a) // 2)
        named = max(freqs, key=lambda f: goertzel_power(left, mid - count // 2, count, f))
        off_ms = measured_ms - ms
        off_hz = hz / freq - 1 if freq else 0
        bad = []
        if named != freq:
            bad.append(f"sounds like the {named} Hz tone")
        if abs(off_ms) > TOLERANCE_MS[kind]:
            bad.append("wrong length")
        if abs(off_hz) > PITCH_TOLERANCE:
            bad.append("wrong pitch")
        failed |= bool(bad)
        print(f"  {freq:4d} Hz {kind:6s}  {ms:8.1f}  {measured_ms:8.1f} {off_ms:+5.1f}  "
              f"±{TOLERANCE_MS[kind]:4.1f}   {freq:8d}  {hz:8.1f}  {off_hz * 100:+5.2f}%"
              f"  (RMS {level ** 0.5:.0f}){'  <-- ' + ', '.join(bad) if bad else ''}")
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "check":
        expected = []
        for item in argv[3:]:
            f, ms, kind = item.split(":")
            expected.append((int(f), float(ms), kind))
        return check(argv[2], expected)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
