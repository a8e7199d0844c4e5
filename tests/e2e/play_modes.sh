#!/usr/bin/env bash
# The three modes end to end on a two-note chart: normal play with nobody at
# the keys sweeps both notes as MISS and prints the results; autoplay prints
# nothing; sound-only writes the song block and the loading lines; a quit
# request in the middle of play ends it with status 0 and no results.
set -u
bin=$1 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$scratch/data}  # normal plays record scores: never at home
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 240 BPM: a measure lasts one second; notes in measures 1 and 2, end at 4.
cat > two.bms <<'CHART'
#TITLE Two Notes
#ARTIST Nobody
#GENRE TEST
#PLAYLEVEL 1
#BPM 240
#00111:01
#00212:01
CHART

run() { # mode-args... ; sets out, err, status
  timeout -s KILL 30 "$bin" "$@" two.bms > out.txt 2> err.txt
  status=$?
  out=$(cat out.txt)
  err=$(tr '\r' '\n' < err.txt)
}

run -w
[ "$status" -eq 0 ] || fail "normal play: status $status"
expected=$'*** CLEARED! ***\nCOOL     0    GREAT    0    GOOD     0    \nBAD      0    MISS     2    MAX COMBO 0\nSCORE 0000000 (max 0000750)'
[ "$out" = "$expected" ] || fail "normal play results: [$out]"

# A gauge of the genre: the same lines with its own after them, and the
# chosen gauge decides (normal: 20 % less two MISSes of 6 is 8 %, short of 80);
# hard survives two MISSes.
run -w --gauge normal
[ "$status" -eq 0 ] || fail "normal gauge: status $status"
[ "$out" = $'YOU FAILED!\nNORMAL FAILED 8.0%  EX SCORE 0 / 4 F  BP 2  FAST 0  SLOW 0' ] || fail "normal gauge results: [$out]"
run -w -g hard
[ "$out" = "$expected"$'\nHARD CLEAR 80.0%  EX SCORE 0 / 4 F  BP 2  FAST 0  SLOW 0' ] || fail "hard gauge results: [$out]"
run -w -g classic
[ "$out" = "$expected" ] || fail "classic gauge results: [$out]"
run -w -g Hard
[ "$status" -eq 1 ] || fail "an unknown gauge: status $status"
grep -q 'Invalid gauge: Hard' <<<"$err" || fail "an unknown gauge: [$err]"

run -v -w
[ "$status" -eq 0 ] || fail "autoplay: status $status"
[ -z "$out" ] || fail "autoplay printed: [$out]"

run -X
[ "$status" -eq 0 ] || fail "sound only: status $status"
[ -z "$out" ] || fail "sound only printed on stdout: [$out]"
rule=$(printf '%072d' 0 | tr 0 -)
grep -qx -- "$rule" <<<"$err" || fail "sound only: no rule of 72 dashes"
grep -qx 'Title:    Two Notes' <<<"$err" || fail "sound only: no title line"
grep -qx 'Level 1 | BPM 240.00 | 2 notes \[5KEY\]' <<<"$err" || fail "sound only: info line"
grep -q 'Loading done.' <<<"$err" || fail "sound only: no Loading done."
blank=$(printf '\r%72s\r' '')
[ "$(tail -c 74 err.txt)" = "$blank" ] || fail "sound only: the status line is not cleared at the end"

# A quit request (SDL turns SIGTERM into one) a second into play.
timeout -s KILL 30 "$bin" -w two.bms > out.txt 2> err.txt &
pid=$!
sleep 4.2
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "quit during play: status $status"
[ ! -s out.txt ] || fail "quit during play printed: [$(cat out.txt)]"

[ "$failures" -eq 0 ] && echo "all play mode checks passed"
exit "$failures"
