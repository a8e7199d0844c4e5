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

# Whether SDL 1.2 will find a sound device to open: a PulseAudio (or
# PipeWire) server, an ALSA playback device or OSS's /dev/dsp. A driver named
# in SDL_AUDIODRIVER is the player's own business.
has_sound_device() {
  [ -n "${SDL_AUDIODRIVER:-}" ] && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
  compgen -G '/dev/snd/pcmC*D*p' >/dev/null && return 0
  [ -c /dev/dsp ] && return 0
  return 1
}

if ! has_sound_device; then
  echo "play-demo.sh: no sound device found (no PulseAudio server, no ALSA or OSS playback device)." >&2
  echo "To play without sound: SDL_AUDIODRIVER=dummy ./scripts/play-demo.sh" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/quorvelle -w "$@" build/demo/quorvelle-demo.bme
