#!/usr/bin/env bash
# Plays the bundled demo song: installs the dependencies, builds into build/
# (which also synthesises the song's sounds), and starts the player windowed.
# It starts in normal play; extra arguments go to the player, e.g. -v to let
# the demo play itself or -X for sound only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/quorvelle -w "$@" build/demo/quorvelle-demo.bme
