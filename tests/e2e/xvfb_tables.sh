#!/usr/bin/env bash
# The song select's difficulty tables in a real window under Xvfb: a table's head,
# its levels with their lamp bars, a level's charts with the missing one
# greyed and refused, back up and quit.
# Usage: xvfb_tables.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")

for cmd in xvfb-run xdotool python3 sqlite3 import; do
  if ! command -v "$cmd" >/dev/null; then
    echo "SKIP: $cmd is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
timeout -s KILL 200 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$src/tests/e2e/xvfb_tables.py" "$bin" "$scratch"
