#!/usr/bin/env bash
# The song library through the real program: --scan and its summary line,
# the index against what play shows, plays recorded after their results
# (cleared and failed; not autoplay, not a play left early) while a scan
# writes beside them, an unwritable data folder, a damaged score database,
# and a scan killed with SIGKILL. Databases are read through sqlite3.
set -u
bin=$1 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=$scratch/data
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
q() { sqlite3 "$QUORVELLE_DATA_DIR/$1" "$2"; }

mkdir -p songs/two songs/many
# 240 BPM: a measure lasts one second. Two notes left alone clear; twelve fail.
cat > songs/two/two.bms <<'CHART'
#TITLE Two Notes
#PLAYLEVEL 1
#BPM 240
#00111:01
#00212:01
CHART
{ printf '#TITLE Many\n#BPM 240\n'; printf '#00111:010101010101010101010101\n'; } > songs/many/many.BME

# --scan: one summary line on the standard output, no progress line when the
# error stream is not a terminal.
out=$(timeout -s KILL 30 "$bin" --scan songs 2> err.txt); status=$?
[ "$status" -eq 0 ] || fail "scan: status $status"
[ "$out" = "2 charts found, 2 new, 0 changed, 0 removed, 0 unreadable" ] || fail "scan summary: [$out]"
[ ! -s err.txt ] || fail "scan wrote on stderr: [$(cat err.txt)]"
[ "$(stat -c %a data)" = 700 ] || fail "data folder mode $(stat -c %a data)"
out=$(timeout -s KILL 30 "$bin" --scan=songs 2>/dev/null)
[ "$out" = "2 charts found, 0 new, 0 changed, 0 removed, 0 unreadable" ] || fail "rescan summary: [$out]"

# The index shows what play's information line shows.
timeout -s KILL 30 "$bin" -X songs/two/two.bms > /dev/null 2> info.txt
info=$(tr '\r' '\n' < info.txt | grep '^Level ')
row=$(q library.db "SELECT 'Level ' || playlevel || ' | BPM ' || printf('%.2f', bpm_min) || ' | ' || notes
                    || ' notes [' || layout || ']' FROM charts WHERE path = CAST('two/two.bms' AS BLOB)")
[ "$info" = "$row" ] || fail "index [$row] against play [$info]"

# Plays at once and a scan beside them: cleared, failed, autoplay, and
# one stopped by a quit request before its end.
play() { timeout -s KILL 60 "$bin" "$@" > "out.$tag" 2> "err.$tag"; echo $? > "status.$tag"; }
tag=cleared play -w songs/two/two.bms &
tag=failed play -w songs/many/many.BME &
tag=auto play -v -w songs/two/two.bms &
# And one whose data folder cannot be made: one warning, and the play goes on.
: > plain-file
QUORVELLE_DATA_DIR=$scratch/plain-file/data tag=unwritable play -w songs/two/two.bms &
mkdir -p long && printf '#BPM 240\n#00111:01\n#03011:01\n' > long/long.bms  # 30 seconds long
timeout -s KILL 60 "$bin" -w long/long.bms > out.early 2> err.early & early=$!
for i in 1 2 3; do timeout -s KILL 30 "$bin" --scan songs > /dev/null 2>&1; sleep 0.5; done
sleep 2.5; kill -TERM "$early"
wait
expected=$'*** CLEARED! ***\nCOOL     0    GREAT    0    GOOD     0    \nBAD      0    MISS     2    MAX COMBO 0\nSCORE 0000000 (max 0000750)'
[ "$(cat out.cleared)" = "$expected" ] || fail "cleared play results: [$(cat out.cleared)]"
[ "$(cat out.failed)" = "YOU FAILED!" ] || fail "failed play results: [$(cat out.failed)]"
[ ! -s out.early ] || fail "a play left early printed results"
[ "$(q scores.db "SELECT count(*) FROM plays WHERE sha256 = '$(sha256sum long/long.bms | cut -d' ' -f1)'")" = 0 ] \
  || fail "a play left early was recorded"
for t in cleared failed auto; do
  [ "$(cat status.$t)" = 0 ] || fail "$t play: status $(cat status.$t)"
  [ ! -s err.$t ] || fail "$t play wrote on stderr: [$(cat err.$t)]"
done
two=$(q library.db "SELECT sha256 FROM charts WHERE path = CAST('two/two.bms' AS BLOB)")
many=$(q library.db "SELECT sha256 FROM charts WHERE path = CAST('many/many.BME' AS BLOB)")
[ "$two" = "$(sha256sum songs/two/two.bms | cut -d' ' -f1)" ] || fail "index sha256 of two.bms"
[ "$(q library.db "SELECT md5 FROM charts WHERE sha256 = '$two'")" = "$(md5sum songs/two/two.bms | cut -d' ' -f1)" ] \
  || fail "index md5 of two.bms"
got=$(q scores.db "SELECT sha256 = '$two', cool, great, good, bad, miss, maxcombo, score, maxscore, cleared, lamp,
                   speed, modifier, preset FROM plays ORDER BY sha256 = '$many', id")
want=$'1|0|0|0|0|2|0|0|750|1|4|1.0|0|5\n0|0|0|0|0|12|0|0|5249|0|1|1.0|0|5'
[ "$got" = "$want" ] || fail "recorded plays: [$got]"
[ "$(q scores.db "SELECT play_count || ' ' || lamp FROM chart_scores WHERE sha256 = '$many'")" = "1 1" ] \
  || fail "standing of many.BME"

status=$(cat status.unwritable)
[ "$status" -eq 0 ] || fail "unwritable data folder: status $status"
[ "$(cat out.unwritable)" = "$expected" ] || fail "unwritable data folder: results [$(cat out.unwritable)]"
[ "$(wc -l < err.unwritable)" -eq 1 ] && grep -q '^\*\*\* Warning: Couldn.t make the data folder' err.unwritable \
  || fail "unwritable data folder: [$(cat err.unwritable)]"

# A damaged score database stops the program before it plays, naming the
# file, and the file stays as it was.
mkdir -p bad && head -c 8192 /dev/urandom > bad/scores.db && cp bad/scores.db bad/scores.copy
QUORVELLE_DATA_DIR=$scratch/bad timeout -s KILL 60 "$bin" -w songs/two/two.bms > out.txt 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "damaged scores.db: status $status"
[ ! -s out.txt ] || fail "damaged scores.db: played anyway"
grep -q "The score database $scratch/bad/scores.db is damaged" err.txt || fail "damaged scores.db: [$(cat err.txt)]"
cmp -s bad/scores.db bad/scores.copy || fail "damaged scores.db was written"
ls bad/scores.db-wal bad/scores.db-journal > /dev/null 2>&1 && fail "damaged scores.db got a journal"

# A scan killed in the middle leaves both databases whole; the next one ends it.
python3 - <<'PY'
import os
for i in range(3000):
    d = "big/s%d" % (i // 5)
    os.makedirs(d, exist_ok=True)
    with open("%s/c%d.bms" % (d, i), "w") as f:
        f.write("#TITLE %d\n#BPM 150\n" % i + "".join("#%03d11:01010101\n" % m for m in range(1, 600)))
PY
"$bin" --scan big > /dev/null 2>&1 & scan=$!
# Killed once its first batch of rows is committed, while the rest is read.
for i in $(seq 1 500); do
  [ "$(q library.db "SELECT count(*) > 0 FROM charts WHERE root = CAST('$scratch/big' AS BLOB)" 2>/dev/null)" = 1 ] && break
  sleep 0.005
done
kill -KILL "$scan"; wait "$scan" 2> /dev/null; status=$?
[ "$status" -eq 137 ] || echo "note: the scan ended before it was killed (status $status)"
[ "$(q library.db 'PRAGMA integrity_check')" = ok ] || fail "library.db after SIGKILL"
[ "$(q scores.db 'PRAGMA integrity_check')" = ok ] || fail "scores.db after SIGKILL"
[ "$(q scores.db 'SELECT count(*) FROM plays')" = 2 ] || fail "plays after SIGKILL"
out=$(timeout -s KILL 60 "$bin" --scan big 2>/dev/null)
[[ "$out" == "3000 charts found, "* ]] && [ "$out" != "3000 charts found, 0 new, 0 changed, 0 removed, 0 unreadable" ] || fail "scan after SIGKILL: [$out]"
[ "$(q library.db "SELECT count(*) FROM charts WHERE root = CAST('$scratch/big' AS BLOB)")" = 3000 ] \
  || fail "charts after the second scan"

# On a terminal the progress line shows, and is blanked before the summary.
mkdir -p tty/a && cp songs/two/two.bms tty/a/
QUORVELLE_DATA_DIR=$scratch/ttydata timeout -s KILL 30 script -qec "'$bin' --scan tty" /dev/null < /dev/null > tty.txt 2>&1
tr '\r' '\n' < tty.txt | grep -q '^Scanning: 1/1 a' || fail "no progress line on a terminal: [$(cat -v tty.txt)]"
tr '\r' '\n' < tty.txt | grep -q '^1 chart found, 1 new, 0 changed, 0 removed, 0 unreadable' \
  || fail "summary on a terminal: [$(cat -v tty.txt)]"

timeout -s KILL 30 "$bin" --scan no-such-folder > /dev/null 2> err.txt
[ $? -eq 1 ] && grep -q "^Couldn't read the folder no-such-folder" err.txt || fail "scan of a missing folder"

[ "$failures" -eq 0 ] && echo "all library checks passed"
exit $((failures > 0))
