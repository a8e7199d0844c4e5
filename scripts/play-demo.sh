#!/usr/bin/env bash
# Plays the bundled demo song: installs the dependencies, builds into build/
# (which also synthesises the song's sounds), and starts the player windowed.
# Extra arguments go to the player, e.g. -X for sound only; without any, the
# demo plays itself (autoplay), since lanes and key judgement are not drawn and
# judged yet.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
[ $# -gt 0 ] || set -- -v
exec build/quorvelle -w "$@" build/demo/quorvelle-demo.bme
