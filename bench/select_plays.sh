#!/usr/bin/env bash
# Thirty plays in a row from the song select in one process, under a private
# Xvfb: each play's results against a fresh process on the same chart, the
# select screen's resident size after the 1st and the 30th play (goal: within
# 10 %), an autoplay and a chart gone since the scan on the way. Takes about
# three minutes (each play's loading screen lasts three seconds).
# Usage: bench/select_plays.sh <quorvelle binary> [plays]
set -euo pipefail
bin=$(realpath "$1")
plays=${2:-30}
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
timeout -s KILL 900 xvfb-run -a -s '-screen 0 1024x768x24' \
  python3 "$here/select_plays.py" "$bin" "$scratch" "$plays"
