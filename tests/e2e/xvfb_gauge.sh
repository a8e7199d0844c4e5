#!/usr/bin/env bash
# The song select's gauge under Xvfb: F5 steps the gauge shown in the header
# to HAZARD (remembered in prefs.db), an untouched play on it ends at its first
# MISS, and the result screen shows where the gauge emptied; the results line,
# scores.db and a second start that remembers the gauge are checked.
# Usage: xvfb_gauge.sh <quorvelle binary> <source dir> <scratch dir>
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
timeout -s KILL 150 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_gauge.py" "$bin" "$scratch"
