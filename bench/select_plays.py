"""Plays charts from the song select again and again in one process (see
select_plays.sh). Usage: select_plays.py <quorvelle binary> <scratch dir> <plays>"""
import os
import subprocess
import sys
import time

BIN, SCRATCH, PLAYS = sys.argv[1], sys.argv[2], int(sys.argv[3])
CHARTS = {
    "alpha": "#PLAYER 1\n#TITLE Alpha\n#BPM 240\n#RANK 2\n#00111:0101010101010101\n#00201:01\n",
    "bravo": "#PLAYER 1\n#TITLE Bravo\n#BPM 180\n#RANK 3\n#00112:01010101\n#00113:00010001\n#00201:01\n",
    "gone": "#PLAYER 1\n#TITLE Gone\n#BPM 120\n#00111:01\n",
}

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xtest import pointer, tap, wait_for_screen  # noqa: E402



def on_select(shot):
    return shot(790, 5) == (0x20, 0x28, 0x38)


def on_result(shot):
    return shot(5, 5) == (0x10, 0x10, 0x20) and shot(790, 590) == (0x10, 0x10, 0x20)


def wait_for(test, timeout=30):
    shot = wait_for_screen(test, timeout)
    if shot is None:
        sys.exit("a screen did not appear in time")
    return shot


def message_shown(shot):
    """The footer's red message line."""
    return sum(1 for y in range(556, 574) for x in range(12, 200, 2) if shot(x, y)[0] > 200 and shot(x, y)[1] < 160) > 20


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


lib, data = os.path.join(SCRATCH, "lib"), os.path.join(SCRATCH, "data")
for name, text in CHARTS.items():
    os.makedirs(os.path.join(lib, name))
    with open(os.path.join(lib, name, "chart.bme"), "w") as f:
        f.write(text)

# What a fresh process prints for each chart, untouched; its scores go to a
# data folder of its own, never the home folder's.
fresh = {}
fresh_env = dict(os.environ, QUORVELLE_DATA_DIR=os.path.join(SCRATCH, "fresh-data"))
for name in ("alpha", "bravo"):
    fresh[name] = subprocess.run([BIN, "-w", os.path.join(lib, name, "chart.bme")], capture_output=True,
                                 text=True, timeout=60, env=fresh_env).stdout

pointer(400, 300)
env = dict(os.environ, QUORVELLE_DATA_DIR=data)
proc = subprocess.Popen([BIN, "-w", lib], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
wait_for(on_select)
os.remove(os.path.join(lib, "gone", "chart.bme"))

failures = []
rss = []
start = time.monotonic()
for i in range(PLAYS):
    tap("Home", 0.15)
    if i % 2:
        tap("Down", 0.15)
    tap("Return", 0.15)
    wait_for(on_result)
    rss.append(resident_kb(proc.pid))
    time.sleep(0.6)
    tap("space", 0.15)
    wait_for(on_select)
    if i == 0:
        # An autoplay and a chart gone since the scan, between the plays.
        tap("F2", 0.15)
        time.sleep(1.0)
        wait_for(on_select)
        tap("End", 0.15)
        tap("Return", 0.15)
        wait_for(lambda s: on_select(s) and message_shown(s))
elapsed = time.monotonic() - start
tap("Escape", 0.15)  # asks first
tap("Escape", 0.15)
out, err = proc.communicate(timeout=20)
expected = "".join(fresh["bravo" if i % 2 else "alpha"] for i in range(PLAYS))
print("%d plays in %.0f s; select screen resident size after the 1st %d KB, after the last %d KB (%+.1f %%)"
      % (PLAYS, elapsed, rss[0], rss[-1], 100.0 * (rss[-1] - rss[0]) / rss[0]))
if out != expected:
    failures.append("the results differ from fresh processes:\n%s\n---\n%s" % (out, expected))
if abs(rss[-1] - rss[0]) > rss[0] / 10:
    failures.append("resident size grew by more than 10 %")
if "Couldn't load BMS file" not in err:
    failures.append("the gone chart's message is missing: " + err)
rows = subprocess.run(["sqlite3", os.path.join(data, "scores.db"), "SELECT COUNT(*) FROM plays"],
                      capture_output=True, text=True).stdout.strip()
if rows != str(PLAYS):
    failures.append("scores.db holds %s plays, not %d" % (rows, PLAYS))
print("results equal to fresh processes: %s; scores.db plays: %s" % (out == expected, rows))
for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)
