#!/usr/bin/env bash
# The song select in a real window under Xvfb: a library folder opened, a
# chart gone since the scan tried (its message shown), a chart played with
# XTest presses, its result screen, back to the list, a second chart played,
# then quit with Escape twice; scores.db, the standard output and the error stream checked.
# Usage: xvfb_select.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3 sqlite3 import
export SDL_AUDIODRIVER=dummy
run_in_xvfb 200 xvfb_select "$@"
