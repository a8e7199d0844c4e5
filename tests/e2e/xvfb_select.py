"""Drives the song select in an Xvfb window with XTest keys: opens a library
folder, plays its first song with presses, sees the result screen, goes back,
plays the second without presses, quits; checks the standard output, the exit
status, the screens and scores.db.

Usage: xvfb_select.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import os
import subprocess
import sys
import time

BIN, SCRATCH = sys.argv[1], sys.argv[2]
LOADING_S = 3.0  # the loading screen's minimum time

# 240 BPM: eight notes on the first key in measure 1 (play time 1.0 to
# 1.875 s); the chart ends with measure 3.
CHART = """#PLAYER 1
#TITLE %s
#ARTIST Tester
#BPM 240
#RANK 2
#PLAYLEVEL %d
#00111:0101010101010101
#00301:01
"""

from xtest import check, failures, key, open_window, quit_from_list, tap, wait_for_screen


def count_colour(shot, x0, y0, x1, y1, test):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(shot(x, y)))



lib = os.path.join(SCRATCH, "lib")
data = os.path.join(SCRATCH, "data")
for folder, title, level in (("alpha", "Alpha Song", 3), ("bravo", "Bravo Song", 5), ("gone", "Gone", 1)):
    os.makedirs(os.path.join(lib, folder))
    with open(os.path.join(lib, folder, "chart.bme"), "w") as f:
        f.write(CHART % (title, level))

env = dict(os.environ, QUORVELLE_DATA_DIR=data)
proc = open_window([BIN, "-w", lib], env)[0]

# What each screen shows at a few places: the select screen's header and its
# selected row, the result screen's background, the play field's score panel.
SELECT_HEADER, SELECTED_ROW, RESULT_BACKGROUND = (0x20, 0x28, 0x38), (0x30, 0x48, 0x78), (0x10, 0x10, 0x20)


def on_select(shot):
    return shot(790, 5) == SELECT_HEADER and shot(600, 30) == SELECT_HEADER


def on_result(shot):
    return shot(5, 5) == RESULT_BACKGROUND and shot(790, 590) == RESULT_BACKGROUND


def on_play(shot):
    r, g, b = shot(150, 10)  # the grey score panel at the top left
    return r > 100 and r == g == b


def wait_for(what, test, timeout):
    """The first screenshot test holds of; None, a failed check, after timeout."""
    shot = wait_for_screen(test, timeout)
    if shot is None:
        check(what, False, "not seen within %g s" % timeout)
    return shot


def selected_title_row(shot):
    """The row of the list the selection is on (0 for the first)."""
    for row in range(16):
        if shot(200, 60 + 30 * row) == SELECTED_ROW:
            return row
    return -1


shot = wait_for("the select screen appears after the scan", on_select, 20)
check("the select screen shows the first row selected", shot and selected_title_row(shot) == 0)

# 0. A chart gone since the scan: its play fails to load, and the list shows
#    the message in red at the bottom.
os.remove(os.path.join(lib, "gone", "chart.bme"))
tap("End")
tap("Return")
shot = wait_for("the list after the failed play shows its message",
                lambda s: on_select(s) and count_colour(s, 12, 556, 300, 574, lambda p: p[0] > 200 and p[1] < 160) > 20,
                20)
tap("Home")

# 1. The first song played with presses of the first key through its notes
#    (1.0 to 1.875 s of play time), from the moment the play field shows.
tap("Return")
if wait_for("the first play starts", on_play, 20):
    start = time.monotonic()
    while time.monotonic() < start + 2.8:
        key("z", True)
        time.sleep(0.012)
        key("z", False)
        time.sleep(0.028)
shot = wait_for("the first result screen appears", on_result, 20)
green = count_colour(shot, 300, 70, 500, 130, lambda p: p[1] > 200 and p[0] < 150 and p[2] < 150) if shot else 0
check("the result screen shows CLEARED", green > 200, green)

# 2. Any key back to the list with the played chart selected; Down and Enter
#    play the second, untouched.
time.sleep(0.6)  # the result screen takes no key in its first half second
tap("space")
shot = wait_for("back on the select screen", on_select, 10)
check("the played chart is still selected", shot and selected_title_row(shot) == 0)
tap("Down")
tap("Return")
wait_for("the second play starts", on_play, 20)
shot = wait_for("the second result screen appears", on_result, 20)
red = count_colour(shot, 300, 70, 500, 130, lambda p: p[0] > 200 and p[1] < 120 and p[2] < 120) if shot else 0
check("the result screen shows FAILED", red > 200, red)
time.sleep(0.6)
tap("Return")
shot = wait_for("back on the select screen again", on_select, 10)
check("the second chart is selected", shot and selected_title_row(shot) == 1)
out, err = quit_from_list(proc)
check("Escape twice on the list quits with status 0", proc.returncode == 0, (proc.returncode, err))
check("the failed play's message is on the error stream", "Couldn't load BMS file" in err, err)
check("the standard output is that of the two plays",
      out.startswith("*** CLEARED! ***\n") and out.count("*** CLEARED! ***") == 1 and out.endswith("YOU FAILED!\n"),
      out)
print("     " + out.strip().replace("\n", "\n     "))

rows = subprocess.run(["sqlite3", os.path.join(data, "scores.db"),
                       "SELECT cleared, cool + great + good + bad, miss FROM plays ORDER BY id"],
                      capture_output=True, text=True).stdout.split()
check("scores.db holds both plays, cleared then failed",
      len(rows) == 2 and rows[0].startswith("1|") and int(rows[0].split("|")[1]) >= 6
      and rows[1] == "0|0|8", rows)

sys.exit(1 if failures else 0)
