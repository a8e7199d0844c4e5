#!/usr/bin/env bash
# The program's command line end to end: exit status and streams of help,
# version, malformed options, no chart, a missing chart, a mixer that cannot
# open, and whole headless runs.
# Usage: cli.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$1
src=$2
scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$scratch/data}  # normal plays record scores: never at home
usage_text="$src/tests/fixtures/usage.txt"
failures=0
passes=0

# run <seconds> <args...>: runs the program as "quorvelle" (so the usage text
# is stable), leaving out, err and status behind.
run() {
    local seconds=$1
    shift
    timeout -s KILL "$seconds" bash -c 'exec -a quorvelle "$0" "$@"' "$bin" "$@" \
        >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
}

fail() {
    echo "FAIL: $what: $*"
    echo "--- stdout:"; head -c 2000 "$scratch/out"
    echo "--- stderr:"; head -c 2000 "$scratch/err"
    failures=$((failures + 1))
}

# expect <status> <stdout file or -empty> <stderr file or -empty>
expect() {
    local want_status=$1 want_out=$2 want_err=$3
    [ "$status" -eq "$want_status" ] || { fail "status $status, wanted $want_status"; return; }
    if [ "$want_out" = -empty ]; then
        [ -s "$scratch/out" ] && { fail "stdout not empty"; return; }
    else
        cmp -s "$want_out" "$scratch/out" || { fail "stdout differs from $want_out"; return; }
    fi
    if [ "$want_err" = -empty ]; then
        [ -s "$scratch/err" ] && { fail "stderr not empty"; return; }
    else
        cmp -s "$want_err" "$scratch/err" || { fail "stderr differs from $want_err"; return; }
    fi
    passes=$((passes + 1))
}

# expect_line <status> <line>: the status, and the line alone on stderr.
expect_line() {
    printf '%s\n' "$2" >"$scratch/want"
    expect "$1" -empty "$scratch/want"
}

printf 'Quorvelle 2.0.0 alpha 2\n' >"$scratch/version"

what="-h";               run 10 -h;                  expect 1 -empty "$usage_text"
what="--help";           run 10 --help -V;           expect 1 -empty "$usage_text"
what="-V";               run 10 -V;                  expect 0 "$scratch/version" -empty
what="-hV";              run 10 -hV;                 expect 1 -empty "$usage_text"
what="-Vh";              run 10 -Vh;                 expect 0 "$scratch/version" -empty
what="-V then garbage";  run 10 --version -0 --bad;  expect 0 "$scratch/version" -empty
what="-0";               run 10 -0;                  expect_line 1 "Invalid option: -0"
what="--speed=2";        run 10 --speed=2 a.bms;     expect_line 1 "Couldn't load BMS file: a.bms"
what="--bad=2";          run 10 --bad=2 a.bms;       expect_line 1 "Invalid option: --bad=2"
what="--autoplay=1";     run 10 --autoplay=1 a.bms;  expect_line 1 "Invalid option: --autoplay=1"
what="--speed last";     run 10 a.bms --speed;       expect_line 1 "No argument to the option -a"
what="-K one argument";  run 10 -K left;             expect_line 1 "No argument to the option -K"
what="no arguments";     run 10;                     expect 1 -empty "$usage_text"
what="-- last";          run 10 -v --;               expect 1 -empty "$usage_text"

what="missing chart"
run 20 "$scratch/missing.bms"
expect_line 1 "Couldn't load BMS file: $scratch/missing.bms"

# A small chart: one measure at 240 BPM with two notes.
chart="$scratch/chart.bms"
printf '#TITLE cli\r\n#BPM 240\r\n#00111:0101\r\n' >"$chart"

# With an audio driver that does not exist SDL_Init still succeeds (SDL 1.2
# starts without audio), and the mixer fails to open.
what="mixer cannot open"
SDL_AUDIODRIVER=nosuchdriver run 20 "$chart"
expect_line 1 "SDL Mixer Initialization Failure: No available audio device"

what="mixer cannot write its file"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/no/such/dir/out.raw" run 20 -X "$chart"
expect_line 1 "SDL Mixer Initialization Failure: Couldn't open $scratch/no/such/dir/out.raw"

# Whole runs through every phase, headless: sound only, and autoplay with the
# (dummy) window.
what="sound-only run"
run 60 -X "$chart"
[ "$status" -eq 0 ] && passes=$((passes + 1)) || fail "status $status, wanted 0"

what="autoplay run"
run 60 -v -w "$chart"
[ "$status" -eq 0 ] && passes=$((passes + 1)) || fail "status $status, wanted 0"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
