#!/usr/bin/env bash
# A play pressed in a real window is recorded with its replay, which comes
# out the same at other frame rates; damaged replays and changed charts are
# refused. Usage: xvfb_replay.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3
export SDL_AUDIODRIVER=dummy
export QUORVELLE_DATA_DIR=$(realpath -m "$3")/data
run_in_xvfb 200 xvfb_replay "$@"
