#!/usr/bin/env bash
# Normal play in a real window under Xvfb, with keys sent through the X server:
# right shift rebound to the first key and pressed through the notes is
# judged (the results show the grades), and Escape pressed, Escape released
# alone and the window closed each end play with the results; Escape before
# the last note ends it with nothing printed, as the manual page says.
# Usage: xvfb_keys.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run xdotool python3
export SDL_AUDIODRIVER=dummy
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$(realpath -m "$3")/data}  # normal plays record scores: never at home
run_in_xvfb 120 xvfb_keys "$@"
