#!/usr/bin/env bash
# The song select in a real window under Xvfb: a library folder opened, a
# chart gone since the scan tried (its message shown), a chart played with
# XTest presses, its result screen, back to the list, a second chart played,
# then quit with Escape twice; scores.db, the standard output and the error stream checked.
# Usage: xvfb_select.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")

need_commands xvfb-run xdotool python3 sqlite3 import

rm -rf "$scratch"
mkdir -p "$scratch"
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
timeout -s KILL 200 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_select.py" "$bin" "$scratch"
