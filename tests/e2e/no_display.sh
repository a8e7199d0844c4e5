#!/usr/bin/env bash
# Runs with no display and no SDL_VIDEODRIVER, on a terminal (a pseudo-terminal
# made by script(1)), as over SSH or on a text console: -X plays as sound
# only and leaves the terminal as it was (no alternate screen, no mouse
# reporting, no escape sequence at all), with the song block and the cleared
# status line in place; a mode with a window stops with the fatal message;
# play-demo.sh says in one line that there is no display and suggests -X.
# Usage: no_display.sh <quorvelle binary> <source dir> <scratch dir>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
command -v script >/dev/null || skip "script is not installed (util-linux)"
unset SDL_VIDEODRIVER DISPLAY
export SDL_AUDIODRIVER=dummy
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat > two.bms <<'CHART'
#TITLE Two Notes
#ARTIST Nobody
#BPM 240
#00111:01
#00212:01
CHART

on_terminal() { # command... ; sets out (all the terminal got) and status
  local cmd
  cmd=$(printf '%q ' "$@")
  timeout -s KILL 30 script -qec "$cmd" /dev/null < /dev/null > term.txt 2>&1
  status=$?
  out=$(tr -d '\r' < term.txt)
}
no_escapes() { ! grep -q $'\e' term.txt; }

on_terminal "$bin" -X two.bms
[ "$status" -eq 0 ] || fail "-X: status $status: $out"
no_escapes || fail "-X wrote escape sequences: $(grep -o $'\e[^a-zA-Z]*[a-zA-Z]' term.txt | head -5 | cat -v)"
grep -qx 'Title:    Two Notes' <<<"$out" || fail "-X: no song block: $(head -c 400 <<<"$out")"
grep -q 'Loading done.' <<<"$out" || fail "-X: no Loading done."
blank=$(printf '\r%72s\r' '')
[ "$(tail -c 74 term.txt)" = "$blank" ] || fail "-X: the status line is not cleared at the end"

# A framebuffer console SDL could draw on would be a display.
if [ -w /dev/fb0 ]; then
  skip_later="the window modes ($(ls /dev/fb0) is writable)"
else
  for mode in -w -v -x; do
    on_terminal "$bin" "$mode" two.bms
    [ "$status" -eq 1 ] || fail "$mode: status $status"
    no_escapes || fail "$mode wrote escape sequences: $(cat -v term.txt | head -c 300)"
    [ "$out" = "SDL Initialization Failure: No available video device" ] || fail "$mode: [$out]"
  done
fi

# The demo script stops before installing or building anything.
on_terminal bash "$src/scripts/play-demo.sh"
[ "$status" -eq 1 ] || fail "play-demo.sh: status $status"
[ "$(wc -l < term.txt)" -eq 1 ] || fail "play-demo.sh: more than one line: $out"
grep -q -- '-X' <<<"$out" || fail "play-demo.sh does not suggest -X: $out"

[ "$failures" -eq 0 ] || exit 1
[ -z "${skip_later:-}" ] || skip "$skip_later"
echo "PASS: no display"
