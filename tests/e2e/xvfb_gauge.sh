#!/usr/bin/env bash
# The song select's gauge under Xvfb: F5 steps the gauge shown in the header
# to HAZARD (remembered in prefs.db), an untouched play on it ends at its first
# MISS, and the result screen shows where the gauge emptied; the results line,
# scores.db and a second start that remembers the gauge are checked.
# Usage: xvfb_gauge.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3 sqlite3 import
export SDL_AUDIODRIVER=dummy
run_in_xvfb 150 xvfb_gauge "$@"
