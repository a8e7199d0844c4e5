"""The song select's player-facing behaviour in an Xvfb window, with XTest
keys, screenshots, Tesseract for the texts and the disk audio writer's
output for the previews.

Usage: xvfb_select_ux.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import array
import math
import os
import subprocess
import sys
import time
import wave

from xtest import check, failures, key, open_window, screenshot, tap, wait_for_screen

BIN, SCRATCH = sys.argv[1], sys.argv[2]
RATE = 44100
SELECT_HEADER, SELECTED_ROW = (0x20, 0x28, 0x38), (0x30, 0x48, 0x78)
BOX = (480, 56, 300, 120)  # the panel's picture box
LONG_TITLE = "Charlie Has A Title Far Too Long For The Row Of The List [ANOTHER]"


def tone(path, freq, seconds):
    """A mono 16-bit sine of whole cycles, so that it loops without a click."""
    n = int(RATE * seconds)
    samples = array.array("h", (int(12000 * math.sin(2 * math.pi * freq * i / RATE)) for i in range(n)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(RATE)
        w.writeframes(samples.tobytes())


CHART = "#PLAYER 1\n#TITLE %s\n#ARTIST Tester\n#BPM 120\n#PLAYLEVEL %d\n%s#00111:01\n"
lib = os.path.join(SCRATCH, "lib")
songs = [  # folder, title, level, extra headers
    ("alpha", "Alpha Song", 3, "#PREVIEW tone_a.wav\n"),
    ("bravo", "Bravo Song", 12, "#BANNER missing_banner.png\n#STAGEFILE stage.png\n"),
    ("charlie", LONG_TITLE, 7, ""),
    ("delta", "Velvet Sky", 1, ""),
]
for folder, title, level, extra in songs:
    os.makedirs(os.path.join(lib, folder))
    with open(os.path.join(lib, folder, "chart.bme"), "w") as f:
        f.write(CHART % (title, level, extra))
tone(os.path.join(lib, "alpha", "tone_a.wav"), 440, 1.0)
tone(os.path.join(lib, "charlie", "Preview_C.WAV"), 660, 0.5)
subprocess.run(["convert", "-size", "160x100", "xc:#e020c0", "png24:" + os.path.join(lib, "bravo", "stage.png")],
               check=True)
raw = os.path.join(SCRATCH, "select.raw")


def start(audio_env):
    env = dict(os.environ, QUORVELLE_DATA_DIR=os.path.join(SCRATCH, "data"), **audio_env)
    return open_window([BIN, "-w", lib], env)[0]


def on_select(shot):
    return shot(790, 5) == SELECT_HEADER and shot(600, 30) == SELECT_HEADER


def selected_row(shot):
    for row in range(16):
        if shot(300, 60 + 30 * row) == SELECTED_ROW:
            return row
    return -1


def wait_for(what, test, timeout=10):
    shot = wait_for_screen(test, timeout)
    if shot is None:
        check(what, False, "not seen within %g s" % timeout)
    return shot


def box_colours(shot):
    x0, y0, w, h = BOX
    return [shot(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]


grabs = 0


def grab(box):
    """The box of the screen now, in a file of its own: reading it waits, as
    Tesseract's load would slow the disk writer's pace while previews play."""
    global grabs
    grabs += 1
    x, y, w, h = box
    shot_file = os.path.join(SCRATCH, "grab-%d.png" % grabs)
    subprocess.run(["import", "-window", "root", "-depth", "8", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                    shot_file], check=True)
    return shot_file


def read_text(box, numeric=False):
    return read_grab(grab(box), numeric)


def read_grab(shot_file, numeric=False):
    """What Tesseract reads in a grab: the union of a few readings (grey and
    inverted, 2x and 3x, a 50 % threshold), light text on dark."""
    readings = []
    for scale in ("200%", "300%"):
        for extra in ([], ["-threshold", "50%"]):
            out = os.path.join(SCRATCH, "ocr-read.png")
            subprocess.run(["convert", shot_file, "-colorspace", "Gray", "-resize", scale, "-negate"] + extra + [out],
                           check=True)
            args = ["tesseract", out, "-", "--psm", "7"]
            if numeric:
                args += ["-c", "tessedit_char_whitelist=0123456789"]
            readings.append(subprocess.run(args, capture_output=True, text=True).stdout.strip())
    return readings


# 1. Previews, written by the disk audio driver at real-time pace.
proc = start({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw, "SDL_DISKAUDIODELAY": "46"})
shot = wait_for("the select screen appears", on_select, 20)
check("the first song is selected", shot and selected_row(shot) == 0)
time.sleep(1.8)  # Alpha's 1 s tone loops
tap("Down", 0)
left_alpha = time.monotonic()
shot = wait_for("Bravo's stage picture stands in for its missing banner",
                lambda s: on_select(s) and s(BOX[0] + 150, BOX[1] + 60) == (0xe0, 0x20, 0xc0))
time.sleep(1.2 - (time.monotonic() - left_alpha))
tap("Down", 0)
on_charlie = time.monotonic()
on_bravo_s = on_charlie - left_alpha
# Few screenshots while a preview plays: a loaded machine slows the disk
# writer's pace against the clock the script measures with.
time.sleep(1.0)
shot = wait_for("Charlie, without pictures, shows its title card",
                lambda s: on_select(s) and selected_row(s) == 2 and (0, 0, 0) not in box_colours(s))
if shot:
    white = sum(1 for p in box_colours(shot) if p == (255, 255, 255))
    check("the title card has its title in white", white > 30, white)
long_title = grab((12, 56 + 2 * 30, 400, 28))
time.sleep(1.8 - (time.monotonic() - on_charlie))
for letter in "velvet":
    tap(letter, 0.05)
    if letter == "v":
        typed_v = time.monotonic()
time.sleep(2.0)
shot = screenshot()
check("typing \"velvet\" starts no play and keeps the list", on_select(shot) and selected_row(shot) == 0)
check("the player is still running after \"velvet\"", proc.poll() is None)
on_charlie_s = typed_v - on_charlie
tap("Escape")                   # clears the filter: Velvet Sky stays selected
tap("F1"), tap("F1", 0.4)       # FOLDER -> TITLE -> LEVEL
shot = screenshot()
check("LEVEL order: the lowest level first, selected", selected_row(shot) == 0)
levels = [read_text((424, 56 + row * 30 + 2, 36, 24), numeric=True) for row in range(4)]
check("LEVEL rows read in order, 1 3 7 12",
      all(str(want) in got for want, got in zip((1, 3, 7, 12), levels)), levels)
tap("Up", 0.4)                  # wraps to the last row: Bravo
shot = screenshot()
check("Up from the first row wraps to the last", selected_row(shot) == 3)

# 2. Escape asks, and only a second press within 2 s quits; held down, its
#    repeats are no second press.
key("Escape", True)
time.sleep(1.2)
shot = screenshot()
question = grab((12, 552, 400, 24))
key("Escape", False)
time.sleep(0.1)
check("holding Escape down does not quit", proc.poll() is None)
red = sum(1 for y in range(556, 574) for x in range(12, 300) if shot(x, y)[0] > 200 and shot(x, y)[1] < 160)
check("Escape asks on the message line", red > 20, red)
readings = read_grab(question)
check("the question reads \"Press Escape again to quit\"",
      any("Escape again to quit" in r for r in readings), readings)
time.sleep(2.3)
check("one Escape does not quit", proc.poll() is None)
tap("Escape", 0.3)
check("an Escape after 2 s asks again", proc.poll() is None)
tap("Escape", 0)
try:
    out, err = proc.communicate(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
    out, err = proc.communicate()
check("a second Escape within 2 s quits with status 0", proc.returncode == 0, (proc.returncode, err))
check("the select had sound: no warning", "no sound" not in err, err)

# 3. The disk writer's output: Alpha's tone looped, faded out when the
#    selection left, silence on Bravo, Charlie's tone 400 ms after landing
#    on it, faded out at the first letter typed, silence after.
data = array.array("h")
with open(raw, "rb") as f:
    data.frombytes(f.read())
left = data[0::2]
WIN = RATE // 100  # 10 ms
windows = []
for i in range(0, len(left) - WIN, WIN):
    chunk = left[i:i + WIN]
    rms = math.sqrt(sum(v * v for v in chunk) / WIN)
    crossings = sum(1 for a, b in zip(chunk, chunk[1:]) if (a < 0) != (b < 0))
    windows.append((rms, crossings))
steady = max(r for r, _ in windows) if windows else 0
runs = []  # [first window, last window, crossings per 10 ms]
for i, (rms, zc) in enumerate(windows):
    if rms >= 0.5 * steady:
        if runs and runs[-1][1] == i - 1:
            runs[-1][1] = i
            runs[-1][2].append(zc)
        else:
            runs.append([i, i, [zc]])
summary = [(a / 100, b / 100, sorted(z)[len(z) // 2]) for a, b, z in runs]
check("two previews sounded", len(runs) == 2 and steady > 5000, (steady, summary))
print("     runs (s, s, crossings per 10 ms): %s; on Bravo %.2f s, on Charlie %.2f s" % (summary, on_bravo_s, on_charlie_s))
if len(runs) == 2:
    (a0, a1, azc), (c0, c1, czc) = summary
    check("the first is the 440 Hz tone #PREVIEW names", 8 <= azc <= 10, azc)
    check("the second is the 660 Hz tone found as Preview_C.WAV", 12 <= czc <= 14, czc)
    check("Alpha's 1 s tone looped while it stayed selected", a1 - a0 > 1.15, a1 - a0)

    def fade(last):
        """Seconds from the last window at 90 % to the first below 2 %, after window last."""
        start = last
        while start > 0 and windows[start][0] < 0.9 * steady:
            start -= 1
        end = last
        while end < len(windows) and windows[end][0] >= 0.02 * steady:
            end += 1
        return start / 100, (end - start) / 100

    fade_a, fade_a_len = fade(runs[0][1])
    fade_c, fade_c_len = fade(runs[1][1])
    print("     fades %.2f s and %.2f s; Charlie's tone %.2f s after leaving Alpha" % (fade_a_len, fade_c_len, c0 - fade_a))
    check("Alpha's preview fades out in about 150 ms", 0.08 <= fade_a_len <= 0.26, fade_a_len)
    check("Charlie's preview fades out in about 150 ms", 0.08 <= fade_c_len <= 0.26, fade_c_len)
    gap = c0 - fade_a
    want = on_bravo_s + 0.4
    check("Charlie's preview starts 400 ms after the selection lands on it (%.2f s after leaving Alpha)" % want,
          want - 0.1 <= gap <= want + 0.2, gap)
    # The disk writer sleeps between buffers, so on a busy machine it writes
    # less than the wall clock's worth of sound, never more: the tone may come
    # out shorter than the time it was selected, but not longer.
    played, selected = fade_c - c0, on_charlie_s - 0.4
    check("Charlie's preview plays until the filter takes the selection off it",
          0.6 * selected - 0.1 <= played <= selected + 0.3, (played, selected))
    check("silence after it to the end", len(windows) / 100 - fade_c > 2.0, len(windows) / 100 - fade_c)

readings = read_grab(long_title)
check("the long title keeps \"[ANOTHER]\" whole", any("ANOTHER]" in r for r in readings), readings)

# 4. The next run: the order and the chart remembered, the filter cleared.
proc = start({"SDL_AUDIODRIVER": "dummy"})
shot = wait_for("the select screen appears again", on_select, 20)
check("the remembered chart is selected in the remembered order (Bravo, last in LEVEL order)",
      shot and selected_row(shot) == 3, shot and selected_row(shot))
readings = read_text((600, 12, 188, 22))
check("the header shows ORDER LEVEL", any("LEVEL" in r for r in readings), readings)
tap("Escape", 0.1), tap("Escape", 0)
try:
    proc.communicate(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
check("the second run quits", proc.returncode == 0, proc.returncode)

# 5. Without a sound device: silent, one warning, and the select works.
proc = start({"SDL_AUDIODRIVER": "nosuchdriver"})
shot = wait_for("the select screen appears without sound", on_select, 20)
time.sleep(0.8)
tap("Escape", 0.1), tap("Escape", 0)
try:
    out, err = proc.communicate(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
    out, err = proc.communicate()
check("without sound the select warns once", err.count("The song select has no sound") == 1, err)
check("and quits normally", proc.returncode == 0, proc.returncode)

sys.exit(1 if failures else 0)
