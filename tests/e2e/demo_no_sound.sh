#!/usr/bin/env bash
# play-demo.sh on a machine without a sound device: it says so at once,
# suggests the dummy driver, and neither builds nor starts the player; with
# SDL_AUDIODRIVER set it goes past the check.
# Usage: demo_no_sound.sh <quorvelle binary> <source dir> <scratch dir>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
src=$(realpath "$2")
scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch/runtime"

if compgen -G '/dev/snd/pcmC*D*p' >/dev/null || [ -c /dev/dsp ]; then
  skip "this machine has a sound device"
fi

failures=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi; }

# A copy of the script, so that it would fail to build rather than build if it went past the check.
mkdir -p "$scratch/tree/scripts"
cp "$src/scripts/play-demo.sh" "$scratch/tree/scripts/"
printf '#!/bin/sh\necho INSTALL-DEPS-RAN\nexit 3\n' >"$scratch/tree/scripts/install-deps.sh"
chmod +x "$scratch/tree/scripts/"*.sh

env -u SDL_AUDIODRIVER -u PULSE_SERVER XDG_RUNTIME_DIR="$scratch/runtime" SDL_VIDEODRIVER=dummy \
  timeout 10 "$scratch/tree/scripts/play-demo.sh" >"$scratch/out" 2>"$scratch/err"
status=$?
check "without a sound device it stops with status 1" $([ $status = 1 ]; echo $?)
check "it says there is no sound device" $(grep -q "no sound device found" "$scratch/err"; echo $?)
check "it suggests the dummy driver" \
  $(grep -qF "SDL_AUDIODRIVER=dummy ./scripts/play-demo.sh" "$scratch/err"; echo $?)
check "it installs and builds nothing" $(! grep -q INSTALL-DEPS-RAN "$scratch/out"; echo $?)
check "it prints nothing of ALSA's" $(! grep -q "ALSA lib" "$scratch/err"; echo $?)

SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy timeout 10 "$scratch/tree/scripts/play-demo.sh" >"$scratch/out2" 2>&1
check "with SDL_AUDIODRIVER set it goes on to the build" $(grep -q INSTALL-DEPS-RAN "$scratch/out2"; echo $?)
cat "$scratch/err"
[ $failures = 0 ]
