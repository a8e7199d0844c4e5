"""Drives the song select's gauge key (drawn in the colour of a hazard clear's
lamp, FULL COMBO's orange) in an Xvfb window: F5 six times from
classic gives HAZARD in the header; a play of the chart without presses dies
at its first MISS; the result screen marks where; quits; then a second start
shows the gauge remembered. Checks the output line, scores.db and prefs.db.

Usage: xvfb_gauge.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import os
import subprocess
import sys
import time

BIN, SCRATCH = sys.argv[1], sys.argv[2]

# 240 BPM: eight notes in measure 1, the chart ends with measure 3.
CHART = """#PLAYER 1
#TITLE Hazard Song
#BPM 240
#TOTAL 300
#00111:0101010101010101
#00301:01
"""

from xtest import check, failures, open_window, tap, wait_for_screen


def count_colour(shot, x0, y0, x1, y1, test):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(shot(x, y)))


SELECT_HEADER, RESULT_BACKGROUND = (0x20, 0x28, 0x38), (0x10, 0x10, 0x20)
EMPTIED = (0xff, 0x40, 0x40)  # the graph's mark where a survival gauge emptied


def on_select(shot):
    return shot(790, 5) == SELECT_HEADER and shot(600, 30) == SELECT_HEADER


def on_result(shot):
    return shot(5, 5) == RESULT_BACKGROUND and shot(790, 590) == RESULT_BACKGROUND


def orange(p):
    return p[0] > 200 and 120 < p[1] < 200 and p[2] < 90


def hazard_in_header(shot):
    return on_select(shot) and count_colour(shot, 200, 24, 400, 42, orange) > 10


def start():
    return open_window([BIN, "-w", lib], env)[0]


def finish(proc):
    tap("Escape", 0.1)  # the list asks before quitting: a second Escape within 2 s quits
    tap("Escape")
    try:
        return proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.communicate()


lib = os.path.join(SCRATCH, "lib")
data = os.path.join(SCRATCH, "data")
os.makedirs(os.path.join(lib, "song"))
with open(os.path.join(lib, "song", "chart.bme"), "w") as f:
    f.write(CHART)
env = dict(os.environ, QUORVELLE_DATA_DIR=data)

proc = start()
shot = wait_for_screen(on_select, 20)
check("the select screen appears", shot is not None)
check("the header shows no hazard gauge at first", shot is not None and not hazard_in_header(shot))
for _ in range(6):  # classic, assist-easy, easy, normal, hard, ex-hard, hazard
    tap("F5")
check("six F5 presses show HAZARD in the header", wait_for_screen(hazard_in_header, 5) is not None)
tap("Return")
shot = wait_for_screen(on_result, 25)
check("the play ends on the first MISS and the result screen appears", shot is not None)
if shot:
    red = count_colour(shot, 300, 70, 500, 130, lambda p: p[0] > 200 and p[1] < 120 and p[2] < 120)
    check("the result screen shows FAILED", red > 200, red)
    mark = count_colour(shot, 430, 486, 760, 552, lambda p: p == EMPTIED)
    check("the graph marks where the gauge emptied", mark > 60, mark)
time.sleep(0.6)  # the result screen takes no key in its first half second
tap("space")
check("any key returns to the list", wait_for_screen(on_select, 10) is not None)
out, err = finish(proc)
check("Escape on the list quits with status 0", proc.returncode == 0, (proc.returncode, err))
check("the results carry the gauge's line", out == "YOU FAILED!\nHAZARD FAILED 0.0%  EX SCORE 0 / 16 F  BP 8  FAST 0  SLOW 0\n", out)

sql = lambda db, q: subprocess.run(["sqlite3", os.path.join(data, db), q], capture_output=True, text=True).stdout.strip()
row = sql("scores.db", "SELECT gauge_kind, lamp, cleared, bp, ex_score, miss, length(gauge_graph) > 0 FROM plays")
check("scores.db holds the hazard play, failed, BP 8", row == "hazard|1|0|8|0|1|1", row)
check("prefs.db remembers the gauge", sql("prefs.db", "SELECT value FROM prefs WHERE key = 'gauge'") == "hazard",
      sql("prefs.db", "SELECT * FROM prefs"))

proc = start()
check("a second start shows the gauge remembered", wait_for_screen(hazard_in_header, 20) is not None)
finish(proc)
sys.exit(1 if failures else 0)
