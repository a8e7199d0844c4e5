#!/usr/bin/env bash
# The song select loses its display, on a private Xvfb the test starts and
# stops: its window killed (xdotool windowkill) on the list and during a play,
# then the X server stopped during a play. Each time the select ends with the
# one line "Lost the display :N" and status 1 (no abort, no "terminate
# called"), and its play ends within a second of it.
# Usage: xvfb_display_loss.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$(realpath "$1")
scratch=$(realpath -m "$3")
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
need_commands Xvfb xdotool
rm -rf "$scratch" && mkdir -p "$scratch/lib/a" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Eight seconds of chart: the play is still running when the display goes.
printf '#TITLE Alpha\n#BPM 60\n#00111:01\n#00211:01\n' > lib/a/a.bms

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> display.txt 2> xvfb.log &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.05; done
export DISPLAY=":$(cat display.txt)" SDL_AUDIODRIVER=dummy QUORVELLE_DATA_DIR=$scratch/data
unset SDL_VIDEODRIVER

start_select() { # sets runner, select and window
  timeout -s KILL 60 "$bin" -w lib > out.txt 2> err.txt &
  runner=$!
  select=$runner
  window=$(timeout 10 xdotool search --sync --name Quorvelle | head -1)
  [ -n "$window" ] || fail "the window never appeared: $(cat err.txt)"
  # timeout's child is the select itself.
  sleep 0.5
  select=$(cat "/proc/$select/task/$select/children" | cut -d' ' -f1)
}
start_play() { # sets play
  xdotool mousemove 400 300 && sleep 0.2 && xdotool key Return
  play=""
  for _ in $(seq 50); do
    play=$(cat "/proc/$select/task/$select/children" 2>/dev/null | cut -d' ' -f1)
    [ -n "$play" ] && break
    sleep 0.1
  done
  [ -n "$play" ] || fail "no play started"
  sleep 1.5
}
running() { # pid: alive and not a zombie
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}
expect_clean_end() { # what
  for _ in $(seq 100); do running "$select" || break; sleep 0.05; done
  running "$select" && fail "$1: the select is still running"
  wait "$runner"
  local status=$?
  [ "$status" -eq 1 ] || fail "$1: status $status"
  if [ -n "${play:-}" ]; then
    for _ in $(seq 20); do running "$play" || break; sleep 0.05; done
    running "$play" && fail "$1: the play still runs a second after the select ended"
  fi
  local err
  err=$(cat err.txt)
  [ "$err" = "Lost the display $DISPLAY" ] || fail "$1: error stream [$err]"
}

start_select
play=""
xdotool windowkill "$window"
expect_clean_end "window killed on the list"
grep -q . out.txt && fail "window killed on the list: output [$(cat out.txt)]"

start_select
start_play
xdotool windowkill "$window"
expect_clean_end "window killed during a play"

start_select
start_play
kill "$xvfb"
expect_clean_end "X server stopped during a play"

[ "$failures" -eq 0 ] && echo "PASS: a lost display ends the select cleanly"
exit $((failures > 0))
