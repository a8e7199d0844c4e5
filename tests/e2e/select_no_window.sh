#!/usr/bin/env bash
# A folder needs a window: with -X, with no display (on a terminal, as over
# SSH, and no SDL_VIDEODRIVER), or with SDL's text-art driver named, the song
# select stops at once with one line naming the folder and suggesting --scan,
# status 1, and writes no escape sequence.
# Usage: select_no_window.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$(realpath "$1")
scratch=$(realpath -m "$3")
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
command -v script >/dev/null || skip "script is not installed (util-linux)"
[ -w /dev/fb0 ] && skip "$(ls /dev/fb0) is writable: SDL could draw on the console"
rm -rf "$scratch" && mkdir -p "$scratch/songs/one" && cd "$scratch" || exit 1
printf '#TITLE One\n#BPM 120\n#00111:01\n' > songs/one/one.bms
export SDL_AUDIODRIVER=dummy
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected="The song select of songs needs a window and has none here; quorvelle --scan songs indexes it without one"
on_terminal() { # what; environment and command...
  local what=$1 cmd
  shift
  cmd=$(printf '%q ' "$@")
  timeout -s KILL 20 script -qec "$cmd" /dev/null < /dev/null > term.txt 2>&1
  local status=$?
  local out
  out=$(tr -d '\r' < term.txt)
  [ "$status" -eq 1 ] || fail "$what: status $status"
  [ "$out" = "$expected" ] || fail "$what: [$(cat -v term.txt | head -c 400)]"
}

on_terminal "no display" env -u SDL_VIDEODRIVER -u DISPLAY "$bin" songs
on_terminal "-X" env SDL_VIDEODRIVER=dummy "$bin" -X songs
on_terminal "text art named" env SDL_VIDEODRIVER=caca "$bin" songs
on_terminal "display that does not answer" env -u SDL_VIDEODRIVER DISPLAY=:97 "$bin" songs

[ "$failures" -eq 0 ] && echo "PASS: no window, no song select"
exit $((failures > 0))
