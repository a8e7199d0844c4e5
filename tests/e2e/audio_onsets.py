#!/usr/bin/env python3
"""Tone files for the audio timing test, the run that captures the program's
sound, and the check of the capture.

  audio_onsets.py tones DIR FREQ...
      writes DIR/tone_FREQ.wav for each frequency: 150 ms sine bursts,
      16-bit 44.1 kHz mono, with 2 ms fades.
  audio_onsets.py run FRAMES RAW WRITES COMMAND...
      runs the command with a mixer buffer of FRAMES sample frames
      (QUORVELLE_AUDIO_BUFFER) and SDL's disk audio writer capturing into RAW
      at real-time pace (SDL_DISKAUDIODELAY = the buffer's length in whole
      milliseconds), and logs to WRITES when each part of RAW was written
      (monotonic seconds and the file size); exits with the command's status.
  audio_onsets.py check FRAMES RAW WRITES END_MS FREQ:MS...
      finds the onset of every burst in the capture (s16le stereo 44100 Hz),
      names it by its frequency, and checks that the bursts come in the given
      order at the given times (milliseconds, relative to the first), and that
      the program ran on to END_MS (relative to the first burst) and stopped
      soon after.

The disk writer paces its buffers by sleeping, so on a busy machine its
stream runs a few per cent slower than the program's clock. The times are
therefore read from the wall clock: a sound asked for at tick t starts at the
beginning of the first buffer mixed after t, and each buffer is mixed just
before it is written, so t lies between the writes of the buffer before the
onset and of the onset's own buffer. So each start is known within one
buffer, and that is the tolerance: the check passes when every start lies
within one buffer of where the timeline puts it, give or take the jitter of
the write times.
Only the standard library is used.
"""
import array
import math
import os
import subprocess
import sys
import time
import wave

RATE = 44100
FRAME_BYTES = 4       # 16-bit stereo
TONE_MS = 150
FADE_MS = 2
# The wall-clock bounds of each start are known up to the jitter of the write
# times (the writer's and this script's scheduling, the poll interval) and the
# program's frame period; on a machine busy with other work that reaches about
# 10 ms, whatever the buffer size. Allow that beyond them.
SLACK_MS = 12.0
# After the chart's end the program must stop by itself, promptly.
MAX_TAIL_MS = 3000.0
QUIET = 1000  # sample magnitude below which the capture counts as silent
QUIET_GAP_MS = 50


def write_tones(directory, freqs):
    frames = RATE * TONE_MS // 1000
    fade = RATE * FADE_MS // 1000
    for f in freqs:
        samples = array.array("h")
        for i in range(frames):
            env = min(1.0, i / fade, (frames - 1 - i) / fade)
            samples.append(int(round(16000 * env * math.sin(2 * math.pi * f * i / RATE))))
        if sys.byteorder != "little":
            samples.byteswap()
        with wave.open(os.path.join(directory, f"tone_{f}.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(samples.tobytes())


def buffer_ms(frames):
    return frames * 1000.0 / RATE


def run(frames, raw, writes, command):
    """Runs command capturing into raw; logs when the file grew."""
    if os.path.exists(raw):
        os.remove(raw)
    # The writer sleeps this long per buffer: 46 ms for 2048 frames.
    delay = str(round(buffer_ms(frames)))
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, SDL_DISKAUDIODELAY=delay,
               QUORVELLE_AUDIO_BUFFER=str(frames))
    log = []
    last = 0
    proc = subprocess.Popen(command, env=env)
    while proc.poll() is None:
        try:
            size = os.stat(raw).st_size
        except FileNotFoundError:
            size = 0
        if size != last:
            log.append((time.monotonic(), size))
            last = size
        time.sleep(0.0005)
    with open(writes, "w") as f:
        for t, size in log:
            f.write(f"{t:.6f} {size}\n")
    # A command killed by a signal reports it the way a shell would.
    return proc.returncode if proc.returncode >= 0 else 128 - proc.returncode


def read_writes(path):
    log = []
    with open(path) as f:
        for line in f:
            t, size = line.split()
            log.append((float(t), int(size)))
    return log


def buffer_written(log, frames, b):
    """Wall time (s) at which buffer b (0-based) was written.

    The writer goes through the C library's stream buffer (4096 bytes), so a
    small mixer buffer reaches the file only with the next few: the file then
    grows by several buffers at once, each written one writer period after the
    other. The time of a buffer inside such a step is therefore interpolated
    between the step before and its own. That puts every buffer a fixed number
    of buffers late at most, which the times relative to the first start
    cancel."""
    need = (b + 1) * frames * FRAME_BYTES
    before_t, before_size = None, 0
    for t, size in log:
        if size >= need:
            if before_t is None:
                return t
            return before_t + (t - before_t) * (need - before_size) / (size - before_size)
        before_t, before_size = t, size
    return None


def read_left(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // 4 * 4])
    if sys.byteorder != "little":
        data.byteswap()
    return data[0::2]


def find_onsets(left):
    """Frames where the signal rises above QUIET after QUIET_GAP_MS of silence."""
    gap = RATE * QUIET_GAP_MS // 1000
    onsets = []
    last_loud = -gap - 1
    for i, v in enumerate(left):
        if v > QUIET or v < -QUIET:
            if i - last_loud > gap:
                onsets.append(i)
            last_loud = i
    return onsets


def goertzel_power(left, start, count, freq):
    k = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for v in left[start : start + count]:
        s1, s2 = v + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def name_burst(left, onset, freqs):
    start = onset + RATE * 5 // 1000
    count = RATE * 100 // 1000
    return max(freqs, key=lambda f: goertzel_power(left, start, count, f))


def request_window(log, frames, onset, period):
    """Wall-clock bounds (ms) of the moment the sound at onset was asked for."""
    b = onset // frames
    late = buffer_written(log, frames, b)
    early = buffer_written(log, frames, b - 1) if b > 0 else None
    if late is None:
        return None
    if early is None:
        early = late - period
    return early * 1000.0, late * 1000.0


def check(frames, raw, writes, end_ms, pairs):
    freqs = [f for f, _ in pairs]
    left = read_left(raw)
    log = read_writes(writes)
    onsets = find_onsets(left)
    names = [name_burst(left, o, freqs) for o in onsets]
    print(f"capture: {len(left)} frames ({len(left) * 1000 / RATE:.0f} ms of sound), {len(onsets)} bursts")
    if len(onsets) != len(pairs):
        print(f"FAIL: expected {len(pairs)} bursts, found {len(onsets)}: {names}")
        return 1
    if names != freqs:
        print(f"FAIL: bursts in the order {names}, expected {freqs}")
        return 1
    if len(log) < 2:
        print("FAIL: no record of the capture's writes")
        return 1
    buffers = log[-1][1] // (frames * FRAME_BYTES)
    period = (log[-1][0] - log[0][0]) / max(1, buffers - 1)
    print(f"buffers of {frames} frames: {buffers}, one every {period * 1000:.1f} ms of wall time "
          f"(the stream plays {buffer_ms(frames):.1f} ms each)")

    windows = [request_window(log, frames, o, period) for o in onsets]
    if None in windows:
        print("FAIL: an onset lies past the last recorded write")
        return 1
    # Bounds of each start relative to the first one, in milliseconds.
    lo0, hi0 = windows[0]
    failed = False
    print(f"  tone   expected ms   started between (ms)   beyond them   off by (beyond less {SLACK_MS:.0f} ms)")
    for f, e, (lo, hi) in zip(freqs, [ms for _, ms in pairs], windows):
        rlo, rhi = lo - hi0, hi - lo0
        beyond = max(0.0, rlo - e, e - rhi)
        off = max(0.0, beyond - SLACK_MS)
        failed |= off > 0
        print(f"  {f:5d}  {e:11.1f}   {rlo:8.1f} .. {rhi:8.1f}   {beyond:11.1f}   {off:6.1f}"
              f"{'  <-- too far' if off > 0 else ''}")

    # The last buffer is written within one period of the program's exit.
    last = log[-1][0] * 1000.0
    ran_lo, ran_hi = last - hi0 - period * 1000.0, last - lo0 + period * 1000.0
    print(f"the run ended {ran_lo:.0f} .. {ran_hi:.0f} ms after the first start; the chart ends at {end_ms:.0f}")
    if ran_hi + SLACK_MS < end_ms:
        print("FAIL: the run stopped before the chart's end")
        failed = True
    if ran_lo > end_ms + MAX_TAIL_MS:
        print("FAIL: the run went on long after the chart's end")
        failed = True
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "tones":
        write_tones(argv[2], [int(f) for f in argv[3:]])
        return 0
    if len(argv) >= 6 and argv[1] == "run":
        return run(int(argv[2]), argv[3], argv[4], argv[5:])
    if len(argv) >= 7 and argv[1] == "check":
        pairs = []
        for item in argv[6:]:
            f, ms = item.split(":")
            pairs.append((int(f), float(ms)))
        return check(int(argv[2]), argv[3], argv[4], float(argv[5]), pairs)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
