#!/usr/bin/env bash
# The scroll options end to end: bad values stop the program naming the
# option and its range; a headless autoplay remembers the settings given in
# prefs.db for the chart's key layout, and a run without them makes no
# settings file; a damaged remembered value gives one warning and plays on.
# Usage: scroll.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$1
scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=$scratch/data
failures=0
passes=0

run() {
    local seconds=$1
    shift
    timeout -s KILL "$seconds" "$bin" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
}
fail() {
    echo "FAIL: $what: $*"
    echo "--- stderr:"; head -c 2000 "$scratch/err"
    failures=$((failures + 1))
}
ok() { passes=$((passes + 1)); }

chart="$scratch/chart.bms"
printf '#TITLE scroll\r\n#BPM 960\r\n#00111:0101\r\n' >"$chart"

# expect_fatal <line> <args...>: status 1 and the line alone on stderr.
expect_fatal() {
    local line=$1
    shift
    what="$*"
    run 20 "$@" "$chart"
    [ "$status" -eq 1 ] || { fail "status $status, wanted 1"; return; }
    [ "$(cat "$scratch/err")" = "$line" ] || { fail "stderr is not: $line"; return; }
    ok
}
expect_fatal "Invalid value of the option --duration: 0 (whole milliseconds from 100 to 5000)" --duration 0
expect_fatal "Invalid value of the option --lane-cover: 2000 (thousandths from 0 to 1000)" --lane-cover 2000
expect_fatal "Invalid value of the option --lift: high (thousandths from 0 to 1000)" --lift=high
expect_fatal "Invalid value of the option --base-bpm: fast (start, main, max or min)" --base-bpm fast
[ -e "$QUORVELLE_DATA_DIR/prefs.db" ] && fail "a refused run made prefs.db"

what="plain autoplay"
run 60 -v -w "$chart"
[ "$status" -eq 0 ] || fail "status $status"
[ -e "$QUORVELLE_DATA_DIR/prefs.db" ] && fail "nothing chosen, yet prefs.db was made" || ok

what="autoplay with the scroll options"
run 60 -v -w --duration 500 --lane-cover=300 --base-bpm max --lift 50 --hidden 20 "$chart"
[ "$status" -eq 0 ] || fail "status $status"
got=$(sqlite3 "$QUORVELLE_DATA_DIR/prefs.db" \
    "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT key, value FROM prefs WHERE key LIKE 'scroll.%' ORDER BY key)")
want="scroll.5.base_bpm=max scroll.5.duration=500 scroll.5.hidden=20 scroll.5.lane_cover=300 scroll.5.lift=50"
[ "$got" = "$want" ] && ok || fail "remembered: $got"

what="a damaged remembered value"
sqlite3 "$QUORVELLE_DATA_DIR/prefs.db" "UPDATE prefs SET value = 'soon' WHERE key = 'scroll.5.duration'"
run 60 -v -w "$chart"
[ "$status" -eq 0 ] || fail "status $status"
[ "$(grep -c 'remembered setting scroll.5.duration' "$scratch/err")" -eq 1 ] && ok || fail "not one warning"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
