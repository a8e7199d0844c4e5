#!/usr/bin/env bash
# Normal play in a real window under Xvfb, with keys sent through the X server:
# right shift rebound to the first key and pressed through the notes is
# judged (the results show the grades), and Escape pressed, Escape released
# alone and the window closed each end play with the results; Escape before
# the last note ends it with nothing printed, as the manual page says.
# Usage: xvfb_keys.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")

need_commands xvfb-run xdotool python3

rm -rf "$scratch"
mkdir -p "$scratch"
# The unit tests' headless settings would keep SDL off the X server.
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$scratch/data}  # normal plays record scores: never at home
timeout -s KILL 120 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_keys.py" "$bin" "$scratch"
