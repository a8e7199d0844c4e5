#!/usr/bin/env bash
# Plays the bundled demo song: installs the dependencies, builds into build/
# (which also synthesises the song's sounds), and starts the player windowed.
# It starts in normal play; extra arguments go to the player, e.g. -v to let
# the demo play itself or -X for sound only (the one way without a display).
set -euo pipefail

# Whether the arguments ask for sound only (-X, or -x with -B), which needs
# no display.
sound_only() {
  local arg x=0 b=0
  for arg in "$@"; do
    case $arg in
      --sound-only) return 0 ;;
      --exclusive) x=1 ;;
      --no-bga) b=1 ;;
      --*) ;;
      -*X*) return 0 ;;
      -*)
        [[ $arg == *x* ]] && x=1
        [[ $arg == *B* ]] && b=1 ;;
    esac
  done
  [ "$x$b" = 11 ]
}

if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ] && ! sound_only "$@"; then
  echo "play-demo.sh: no display to open a window on; try $0 -X to hear the demo as sound only" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/quorvelle -w "$@" build/demo/quorvelle-demo.bme
