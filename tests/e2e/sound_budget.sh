#!/usr/bin/env bash
# The sound budget in the real program: with QUORVELLE_SOUND_BUDGET=2 (MiB),
# the first of three ten-second sounds (1.7 MiB each once decoded) loads and
# the other two, past the budget in key order, are warned about, run after
# run; a value out of range stops the program with the
# variable's message before anything is loaded.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v ffmpeg >/dev/null || skip "ffmpeg makes the sounds"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=d=10 -ac 2 -ar 44100 ten.wav || exit 1
ln -s ten.wav a.wav && ln -s ten.wav b.wav && ln -s ten.wav c.wav
printf '#BPM 960\n#WAV01 a.wav\n#WAV02 b.wav\n#WAV03 c.wav\n#00101:010203\n' > c.bms

# The warnings come during loading; play (ten seconds) is cut short once
# loading is done.
QUORVELLE_SOUND_BUDGET=2 timeout -s KILL 60 "$bin" -X c.bms > out.txt 2> err.txt &
pid=$!
for _ in $(seq 1 300); do
  tr '\r' '\n' < err.txt | grep -q 'Loading done' && break
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "status $status"
warnings=$(tr '\r' '\n' < err.txt | grep 'Warning')
expected="*** Warning: sound #WAV02 (b.wav) not loaded: the chart's sounds would take more than 2 MiB (QUORVELLE_SOUND_BUDGET)
*** Warning: sound #WAV03 (c.wav) not loaded: the chart's sounds would take more than 2 MiB (QUORVELLE_SOUND_BUDGET)"
[ "$warnings" = "$expected" ] || fail "warnings [$warnings]"

for value in 0 -3 1048577 lots 64M ""; do
  QUORVELLE_SOUND_BUDGET=$value timeout -s KILL 30 "$bin" -X c.bms > out.txt 2> err.txt
  status=$?
  [ "$status" = 1 ] || fail "value [$value]: status $status"
  grep -qxF "Invalid value of QUORVELLE_SOUND_BUDGET: $value (whole MiB from 1 to 1048576)" err.txt ||
    fail "value [$value]: message [$(head -c 200 err.txt)]"
done
echo "$failures failures"
[ "$failures" -eq 0 ]
