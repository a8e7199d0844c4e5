"""Escape on the scan screen of the song select, in an Xvfb window with an
XTest key: a first scan of 40,000 hard links to one chart of 16,000 notes is stopped within
half a second or so (the time is printed), the program ends with status 0,
and the rows written until then are kept.

Usage: xvfb_scan_escape.py <quorvelle binary> <scratch dir> (DISPLAY set by xvfb-run)
"""
import os
import sqlite3
import subprocess
import sys
import time

from xtest import open_window, tap

BIN, SCRATCH = sys.argv[1], sys.argv[2]
CHARTS = 40000

lib, data = os.path.join(SCRATCH, "lib"), os.path.join(SCRATCH, "data")
one = os.path.join(SCRATCH, "one.bms")
with open(one, "w") as f:
    f.write("#TITLE Many links\n#BPM 150\n")
    for m in range(1, 1000):  # 16,000 notes: a few milliseconds to read
        f.write("#%03d11:01010101010101010101010101010101\n" % m)
for d in range(CHARTS // 100):
    os.makedirs(os.path.join(lib, "p%03d" % d))
    for i in range(100):
        os.link(one, os.path.join(lib, "p%03d" % d, "c%d.bms" % i))


def rows():
    try:
        with sqlite3.connect("file:%s/library.db?mode=ro" % data, uri=True) as db:
            return db.execute("SELECT count(*) FROM charts").fetchone()[0]
    except sqlite3.Error:
        return 0


proc = open_window([BIN, "-w", lib], dict(os.environ, QUORVELLE_DATA_DIR=data), subprocess.DEVNULL)[0]
end = time.monotonic() + 30
while rows() == 0 and proc.poll() is None and time.monotonic() < end:
    time.sleep(0.02)
start = time.monotonic()
tap("Escape", after=0)
try:
    status = proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()
    sys.exit("FAIL: Escape did not stop the scan within 20 s")
took = time.monotonic() - start
kept = rows()
print("Escape acted in %d ms; %d of %d charts indexed" % (took * 1000, kept, CHARTS))
failures = []
if status != 0:
    failures.append("status %d: %s" % (status, proc.stderr.read()[-300:]))
if took > 1.5:
    failures.append("Escape took %d ms to stop the scan" % (took * 1000))
if not 0 < kept < CHARTS:
    failures.append("%d rows: the scan was not stopped mid-way" % kept)
for f in failures:
    print("FAIL: " + f)
for d in range(CHARTS // 100):  # the links take no room, but many names
    for i in range(100):
        os.unlink(os.path.join(lib, "p%03d" % d, "c%d.bms" % i))
sys.exit(1 if failures else 0)
