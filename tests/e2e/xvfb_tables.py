"""Drives the song select's difficulty tables in an Xvfb window with XTest
keys: the table's head above the songs, its levels with the lamp bar of the
first (a CLEAR, an unplayed chart, a missing one), the level's charts with
the missing one greyed and unplayable, then back up (Backspace, Escape) and quit.

Usage: xvfb_tables.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import hashlib
import json
import os
import subprocess
import sys

from xtest import check, failures, open_window, quit_from_list, tap, wait_for_screen

BIN, SCRATCH = sys.argv[1], sys.argv[2]

# 240 BPM: two notes left alone clear the play.
CHART = "#TITLE %s\n#ARTIST Tester\n#BPM 240\n#PLAYLEVEL 1\n#00111:01\n#00212:01\n"

lib = os.path.join(SCRATCH, "lib")
data = os.path.join(SCRATCH, "data")
table = os.path.join(SCRATCH, "table")
digests = {}
for name in ("alpha", "bravo", "charlie"):
    os.makedirs(os.path.join(lib, name))
    path = os.path.join(lib, name, "chart.bms")
    text = (CHART % name.title()).encode()
    with open(path, "wb") as f:
        f.write(text)
    digests[name] = (hashlib.sha256(text).hexdigest(), hashlib.md5(text).hexdigest())

os.makedirs(table)
with open(os.path.join(table, "header.json"), "w") as f:
    json.dump({"name": "Window Table", "symbol": "w", "data_url": "data.json"}, f)
with open(os.path.join(table, "data.json"), "w") as f:
    json.dump([{"sha256": digests["alpha"][0], "level": "1"},
               {"md5": digests["bravo"][1], "level": "1"},
               {"md5": "f" * 32, "level": "1", "title": "Missing Song", "comment": "not out yet"},
               {"md5": digests["charlie"][1], "level": "2"}], f)

# Before the window: the library scanned, alpha played once (a CLEAR), the table added.
env = dict(os.environ, QUORVELLE_DATA_DIR=data)
headless = dict(env, SDL_VIDEODRIVER="dummy", DISPLAY="")
for args in (["--scan", lib], ["-w", os.path.join(lib, "alpha", "chart.bms")], ["--add-table", table]):
    done = subprocess.run(["timeout", "-s", "KILL", "60", BIN] + args, env=headless, capture_output=True, text=True)
    check("quorvelle " + args[0], done.returncode == 0, done.stderr)


proc = open_window([BIN, "-w", lib], env)[0]

HEADER, SELECTED_ROW = (0x20, 0x28, 0x38), (0x30, 0x48, 0x78)
HEAD_MARK, CLEAR, NO_PLAY, MISSING_BAR = (0xe0, 0xa0, 0xff), (0x40, 0xc0, 0x40), (0x40, 0x40, 0x40), (0x20, 0x20, 0x28)


def count(shot, x0, y0, x1, y1, colour):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if shot(x, y) == colour)


def count_where(shot, x0, y0, x1, y1, test):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(shot(x, y)))


def wait_for(what, test, timeout=15):
    shot = wait_for_screen(test, timeout)
    check(what, shot is not None, "not seen within %g s" % timeout)
    return shot


def on_select(shot):
    return shot(790, 5) == HEADER and shot(600, 30) == HEADER


# The list: the table's head first, selected, its mark at the row's left.
shot = wait_for("the select screen shows the table's head selected",
                lambda s: on_select(s) and s(14, 66) == HEAD_MARK and s(200, 60) == SELECTED_ROW, 20)

# Its levels: the first row's bar is a third CLEAR, a third NO PLAY, a third missing.
tap("Return")
BAR_Y = 56 + (28 - 12) // 2
shot = wait_for("the levels show the first level's lamp bar",
                lambda s: count(s, 170, BAR_Y, 350, BAR_Y + 12, CLEAR) > 0)
if shot:
    parts = [count(shot, 170, BAR_Y, 350, BAR_Y + 12, c) for c in (CLEAR, NO_PLAY, MISSING_BAR)]
    check("the bar is a third of each: CLEAR, NO PLAY, missing", all(abs(p - 60 * 12) <= 24 for p in parts), parts)
    check("the first level's row shows cleared/total",
          count_where(shot, 400, 56, 460, 84, lambda p: p[0] > 200 and p[1] > 170 and p[2] < 150) > 10)
    second = [count(shot, 170, BAR_Y + 30, 350, BAR_Y + 42, c) for c in (CLEAR, NO_PLAY, MISSING_BAR)]
    check("the second level's bar is all NO PLAY", second == [0, 180 * 12, 0], second)

# The level's charts: alpha with its CLEAR lamp, then bravo, then the missing one greyed.
tap("Return")
shot = wait_for("the level's charts are listed", lambda s: on_select(s) and s(14, 66) == CLEAR)
if shot:
    row = lambda test: count_where(shot, 26, 116, 300, 144, test)
    check("the missing chart's row is greyed", row(lambda p: p[0] > 0x50) > 30 and row(lambda p: p[0] > 0x80) == 0,
          (row(lambda p: p[0] > 0x50), row(lambda p: p[0] > 0x80)))
tap("Down")
tap("Down")
tap("Return")
wait_for("Enter on the missing chart says it is not in the library",
         lambda s: count_where(s, 12, 556, 400, 574, lambda p: p[0] > 200 and p[1] < 160) > 20)

tap("BackSpace")
wait_for("Backspace goes back to the levels", lambda s: count(s, 170, BAR_Y, 350, BAR_Y + 12, CLEAR) > 0)
tap("Escape")
wait_for("Escape goes back to the list as from an open folder", lambda s: on_select(s) and s(14, 66) == HEAD_MARK)
out, err = quit_from_list(proc)
check("Escape twice on the list quits with status 0", proc.returncode == 0, (proc.returncode, err))
check("nothing played", out == "", out)
sys.exit(1 if failures else 0)
