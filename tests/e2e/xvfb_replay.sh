#!/usr/bin/env bash
# A play pressed in a real window is recorded with its replay, which comes
# out the same at other frame rates; damaged replays and changed charts are
# refused. Usage: xvfb_replay.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")

need_commands xvfb-run xdotool python3

rm -rf "$scratch"
mkdir -p "$scratch"
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
export QUORVELLE_DATA_DIR=$scratch/data
timeout -s KILL 200 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_replay.py" "$bin" "$scratch"
