#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite twice:
# a normal build, and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# A third build, with ThreadSanitizer, runs only the tests of threaded code
# (decoding on several threads, the movies' threads, quitting while they
# run). Last, the fuzzers (charts, bmson charts, images) run for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=

echo "=== normal build ==="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "=== sanitizer build ==="
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVELLE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "=== thread sanitizer build (threaded tests) ==="
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVELLE_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target quorvelle unit_tests
TSAN_OPTIONS=halt_on_error=0 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(SoundBudget\.(Threads|Tickets)|preview_fixture\.|Movie\.|PictureLoader\.|LoaderWithMixer\.|Loader\.Movies|PicturePanel\.EveryRequest|PlayChild\.KeysForwarded|e2e\.(loading_quit|thread_limit)$)'

if [ -x scripts/run-fuzz.sh ]; then
  echo "=== fuzzing ==="
  ./scripts/run-fuzz.sh "${FUZZ_SECONDS:-60}"
fi
