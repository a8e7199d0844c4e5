"""Records a play pressed through XTest in an Xvfb window, then watches its
replay at another frame rate and checks that it prints the same results and
says they match; a damaged replay row and a changed chart are refused.

Usage: xvfb_replay.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import os
import sqlite3
import subprocess
import sys
import time

BIN, SCRATCH = sys.argv[1], sys.argv[2]
LOADING_S = 3.0

# 240 BPM, a measure a second: sixteen notes on the first key in measures 1
# and 2, a long note in measure 3, then a second of nothing.
CHART = """#PLAYER 1
#BPM 240
#RANK 2
#LNTYPE 1
#00111:0101010101010101
#00211:0101010101010101
#00351:01000001
#00501:01
"""

from xtest import key, open_window, pointer, tap, wait_for_screen

SELECT_HEADER = (0x20, 0x28, 0x38)


def on_select(shot):
    return shot(790, 5) == SELECT_HEADER and shot(600, 30) == SELECT_HEADER


def on_play(shot):
    r, g, b = shot(150, 10)  # the grey score panel at the top left
    return r > 100 and r == g == b


def select_replay(folder, played):
    """F10 on the song select replays the selected chart's best play: its
    results come out on the select's standard output, matching."""
    pointer(400, 300)
    proc = subprocess.Popen([BIN, "-w", folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        if not wait_for_screen(on_select, 20):
            sys.exit("the song select never appeared")
        pointer(400, 300)
        tap("F10", 0.5)
        if not wait_for_screen(on_play, 20):
            sys.exit("F10 started no replay")
        if not wait_for_screen(on_select, 20):
            sys.exit("the replay did not go back to the song select")
        tap("Escape", 0.2)
        tap("Escape", 0.2)
        out, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
    if proc.returncode != 0 or "as recorded" not in out or played not in out:
        sys.exit("the select's replay printed:\n%s%s" % (out, err))

# A refusal is fatal, and on a desktop a fatal message waits in a box for a
# click: the runs that must be refused have no display.
HEADLESS = {"DISPLAY": "", "SDL_VIDEODRIVER": "dummy"}


def run(args, env_extra=None, **kw):
    env = dict(os.environ, **(env_extra or {}))
    return subprocess.run([BIN] + args, capture_output=True, text=True, env=env, timeout=60, **kw)


def play(chart):
    proc = open_window([BIN, "-w", "-q", chart])[0]
    start = time.monotonic() + LOADING_S
    # Presses early, late and missed by our own sleeping; the long note let go early.
    for n in range(16):
        if n in (3, 9):
            continue
        at = start + 1.0 + n * 0.125 + (0.02 if n % 2 else -0.015)
        time.sleep(max(0.0, at - time.monotonic()))
        key("z", True)
        time.sleep(0.03)
        key("z", False)
    time.sleep(max(0.0, start + 3.0 - time.monotonic()))
    key("z", True)
    time.sleep(0.3)
    key("z", False)
    out, err = proc.communicate(timeout=30)
    if proc.returncode != 0:
        sys.exit("the play failed: " + err)
    return out


def main():
    chart = os.path.join(SCRATCH, "replay.bme")
    with open(chart, "w") as f:
        f.write(CHART)
    played = play(chart)
    if "FAILED" not in played and "CLEARED" not in played:
        sys.exit("the play printed no results:\n" + played)
    db = sqlite3.connect(os.path.join(os.environ["QUORVELLE_DATA_DIR"], "scores.db"))
    hit = db.execute("SELECT cool + great + good FROM plays WHERE id = 1").fetchone()
    db.close()
    if not hit or hit[0] == 0:
        sys.exit("no press of the play was judged")

    listed = run(["--plays", chart])
    lines = listed.stdout.splitlines()
    if listed.returncode != 0 or len(lines) != 1 or not lines[0].startswith("1\t"):
        sys.exit("--plays listed:\n" + listed.stdout + listed.stderr)

    for fps in ("60", "1000"):
        watched = run(["-w", "-q", "--replay", "best", chart], {"QUORVELLE_FPS": fps})
        if watched.returncode != 0 or "as recorded" not in watched.stdout:
            sys.exit("the replay at %s frames a second did not match:\n%s%s" % (fps, watched.stdout, watched.stderr))
        results = watched.stdout.replace("Replay of play 1: every count, score, combo and gauge as recorded.\n", "")
        if results != played:
            sys.exit("the replay's results differ:\n%s\nfrom the play's:\n%s" % (results, played))

    db = sqlite3.connect(os.path.join(os.environ["QUORVELLE_DATA_DIR"], "scores.db"))
    good = db.execute("SELECT data FROM replays WHERE play_id = 1").fetchone()[0]
    for what, data in (("cut short", good[:len(good) // 2]), ("damaged", good[:12] + bytes(len(good) - 12))):
        db.execute("UPDATE replays SET data = ? WHERE play_id = 1", (data,))
        db.commit()
        bad = run(["-w", "-q", "--replay", "1", chart], HEADLESS)
        if bad.returncode != 1 or "cannot be read" not in bad.stderr:
            sys.exit("a %s replay was not refused:\n%s%s" % (what, bad.stdout, bad.stderr))
    db.execute("UPDATE replays SET data = ? WHERE play_id = 1", (good,))
    db.commit()
    db.close()

    select_replay(SCRATCH, played)

    with open(chart, "a") as f:
        f.write("#GENRE edited after the play\n")
    changed = run(["-w", "-q", "--replay", "1", chart], HEADLESS)
    if changed.returncode != 1 or "another version" not in changed.stderr:
        sys.exit("a replay of a changed chart was not refused:\n" + changed.stdout + changed.stderr)
    print("recorded, replayed at 60 and 1000 frames a second alike and from the song select;"
          " damaged rows and a changed chart refused")


main()
