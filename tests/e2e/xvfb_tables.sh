#!/usr/bin/env bash
# The song select's difficulty tables in a real window under Xvfb: a table's head,
# its levels with their lamp bars, a level's charts with the missing one
# greyed and refused, back up and quit.
# Usage: xvfb_tables.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3 sqlite3 import
export SDL_AUDIODRIVER=dummy
run_in_xvfb 200 xvfb_tables "$@"
