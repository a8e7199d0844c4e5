#!/usr/bin/env bash
# The song select as a player uses it, in a real window under Xvfb with XTest
# keys: previews measured in the disk writer's output (a tone named by
# #PREVIEW, a song without one, a tone found by its file name), the stage
# picture for a missing banner, the title card without any picture, a long
# title keeping "[ANOTHER]" and LEVEL rows read back in order (Tesseract),
# typing "velvet" starting nothing, Escape asking before it quits (a held
# Escape never answering itself), the order and chart remembered into the
# next run, and the select without a sound device.
# Usage: xvfb_select_ux.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
need_commands xvfb-run python3 import convert tesseract
run_in_xvfb 200 xvfb_select_ux "$@"
