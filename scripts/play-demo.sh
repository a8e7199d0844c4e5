#!/usr/bin/env bash
# Plays the bundled demo song: installs the dependencies, builds into build/
# (which also synthesises the song's sounds), and starts the player windowed.
# Extra arguments go to the player, e.g. -v for autoplay or -X for sound only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/quorvelle -w "$@" build/demo/quorvelle-demo.bme
