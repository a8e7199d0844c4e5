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

# CI installs every package a test needs: in the normal build a test that
# skips itself is a failure (an end-to-end script fails instead of skipping
# under QUORVELLE_CI_NO_SKIP=1, and any other skip, such as a unit test's, is
# caught in CTest's list of tests that did not run). The sanitizer stages may
# skip what cannot run under a sanitizer.
echo "=== normal build ==="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
QUORVELLE_CI_NO_SKIP=1 ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log
if grep -q '(Skipped)' build/ctest.log; then
  echo "FAIL: tests were skipped in the normal build, where every test must run:"
  grep '(Skipped)' build/ctest.log
  exit 1
fi

echo "=== sanitizer build ==="
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVELLE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "=== thread sanitizer build (threaded tests) ==="
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVELLE_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target quorvelle unit_tests
TSAN_OPTIONS=halt_on_error=0 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(SoundBudget\.(Threads|Tickets)|preview_fixture\.|Movie\.|PictureLoader\.|LoaderWithMixer\.|Loader\.Movies|scan_fixture\.|PicturePanel\.EveryRequest|PlayChild\.KeysForwarded|e2e\.(loading_quit|thread_limit)$)'

if [ -x scripts/run-fuzz.sh ]; then
  echo "=== fuzzing ==="
  ./scripts/run-fuzz.sh "${FUZZ_SECONDS:-60}"
fi
