#!/usr/bin/env bash
# Escape on the scan screen stops the first scan and ends the program,
# keeping the rows written (see xvfb_scan_escape.py).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") src=$(realpath "$2") scratch=$(realpath -m "$3")
need_commands xvfb-run xdotool python3
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy PYTHONPATH="$src/tests/e2e"
timeout -s KILL 120 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_scan_escape.py" "$bin" "$scratch"
