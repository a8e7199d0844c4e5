#!/usr/bin/env bash
# Escape on the scan screen stops the first scan and ends the program,
# keeping the rows written (see xvfb_scan_escape.py).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3
export SDL_AUDIODRIVER=dummy
run_in_xvfb 120 xvfb_scan_escape "$@"
