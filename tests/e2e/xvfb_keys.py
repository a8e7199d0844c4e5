"""Drives quorvelle in an Xvfb window with XTest key events (exact keycodes,
so right shift is right shift) and checks the results it prints.

Usage: xvfb_keys.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import ctypes
import os
import subprocess
import sys
import time

BIN, SCRATCH = sys.argv[1], sys.argv[2]
LOADING_S = 3.0  # the loading screen's minimum time
# When the events that end play are sent: well after the notes (they end at
# 1.875 s), with room for a start-up slowed by a busy machine, and well before
# the chart's own end at 10 s. The window's appearance only bounds the start
# of play from below: an Escape released while loading would quit silently.
AFTER_NOTES_S = 5.0

# 240 BPM: a measure lasts a second. Eight notes on the first key in measure 1
# (play time 1.0 to 1.875 s), a silent background object in measure 9 so the
# chart goes on for ten seconds after them: what ends play early is the event.
CHART = """#PLAYER 1
#BPM 240
#RANK 2
#00111:0101010101010101
#00901:01
"""

from xtest import check, display, failures, key, open_window, pointer, xlib


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def close_window(window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)


def calibrate():
    """Starts the calibration run; returns it and the time its clock started
    (when it writes its instructions: xdotool notices a window only every
    half second, far too coarse for this)."""
    pointer(400, 300)
    proc = subprocess.Popen([BIN, "--calibrate", "-w"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    proc.stderr.readline()
    return proc, time.monotonic()


def start(env_extra, chart_text=CHART):
    chart = os.path.join(SCRATCH, "keys.bme")
    with open(chart, "w") as f:
        f.write(chart_text)
    proc, window = open_window([BIN, "-w", "-q", chart], dict(os.environ, **env_extra))
    return proc, window, time.monotonic() + LOADING_S


def finish(proc, what):
    """The results of a play that must end within two seconds of its event."""
    try:
        out, err = proc.communicate(timeout=2.0)
    except subprocess.TimeoutExpired:
        proc.kill()
        sys.exit(what + ": play did not end")
    if proc.returncode != 0:
        sys.exit("%s: exit status %d, stderr %r" % (what, proc.returncode, err))
    return out


def wait_until(t):
    time.sleep(max(0.0, t - time.monotonic()))



def grade_counts(out):
    counts = {}
    words = out.split()
    for name in ("COOL", "GREAT", "GOOD", "BAD", "MISS"):
        if name in words:
            counts[name] = int(words[words.index(name) + 1])
    return counts


# 1. Right shift bound to the first key, pressed every 40 ms from well before
#    the first note to well after the last, then Escape pressed.
proc, window, play_start = start({"QUORVELLE_1P_KEYS": "left shift|right shift"})
wait_until(play_start + 0.4)
end = play_start + 2.8
while time.monotonic() < end:
    key("Shift_R", True)
    time.sleep(0.012)
    key("Shift_R", False)
    time.sleep(0.028)
wait_until(play_start + AFTER_NOTES_S)
key("Escape", True)
out = finish(proc, "presses")
# Let go of Escape after that player has gone: a key the X server still holds
# down would reach the next player as held when its window gains focus.
key("Escape", False)
counts = grade_counts(out)
hits = sum(counts.get(g, 0) for g in ("COOL", "GREAT", "GOOD", "BAD"))
check("presses of right shift are judged and Escape pressed prints the results",
      out.startswith("*** CLEARED! ***\n") and hits >= 6 and counts.get("MISS", 99) <= 2
      and "MAX COMBO" in out and "SCORE" in out, out)
print("     " + out.strip().replace("\n", "\n     "))

# 2. Escape released alone: pressed with the pointer off the window, released
#    over it.
proc, window, play_start = start({})
wait_until(play_start + AFTER_NOTES_S)
pointer(1010, 760)
key("Escape", True)
time.sleep(0.1)
pointer(400, 300)
time.sleep(0.1)
key("Escape", False)
out = finish(proc, "escape released")
check("Escape released after the notes prints the results", out == "YOU FAILED!\n", out)

# 3. The window closed after the notes.
proc, window, play_start = start({})
wait_until(play_start + AFTER_NOTES_S)
close_window(window)
out = finish(proc, "window closed")
check("closing the window after the notes prints the results", out == "YOU FAILED!\n", out)

# 4. Escape pressed while notes are left: nothing printed, status 0.
proc, window, play_start = start({})
wait_until(play_start + 0.3)
key("Escape", True)
key("Escape", False)
out = finish(proc, "escape early")
check("Escape before the notes ends play with nothing printed", out == "", out)

# 4b. What the manual page says of Escape: before the last note, nothing is
#     printed, even when notes have been judged. Notes at 1, 2, 3, 4 and
#     4.5 s; Escape 2.5 s after the estimated start (the window is noticed up
#     to half a second late, so that is 2.5 to 3 s into play).
proc, window, play_start = start({}, """#PLAYER 1
#BPM 240
#RANK 2
#00111:01
#00211:01
#00311:01
#00411:0101
#00901:01
""")
wait_until(play_start + 2.5)
key("Escape", True)
key("Escape", False)
out = finish(proc, "escape between the notes")
check("Escape before the last note ends play with nothing printed", out == "", out)

# 5. The calibration run, with z pressed 60 ms after every click (the first
#    is due 2 s after the instructions appear on the standard error stream),
#    then one ended early.
proc, play_start = calibrate()
for i in range(32):
    wait_until(play_start + 2.0 + 0.5 * i + 0.06)
    key("z", True)
    time.sleep(0.01)
    key("z", False)
proc.wait(timeout=10)
out = finish(proc, "calibration")
lines = out.splitlines()
offset = None
if len(lines) == 2 and lines[1].startswith("QUORVELLE_OFFSET="):
    offset = int(lines[1].split("=")[1])
spread = float(lines[0].split("spread ")[1].split()[0]) if offset is not None else 99
check("the calibration run reports the presses' offset", offset is not None and 50 <= offset <= 150
      and spread < 30 and "(24 counted)" in lines[0], out)
print("     " + out.strip().replace("\n", "\n     "))

proc, play_start = calibrate()
wait_until(play_start + 3.0)
key("Escape", True)
key("Escape", False)
out = finish(proc, "calibration stopped")
check("Escape ends the calibration run with nothing printed", out == "", out)

sys.exit(1 if failures else 0)
