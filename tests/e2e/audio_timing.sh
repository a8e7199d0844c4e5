#!/usr/bin/env bash
# Sound-only play of a small chart of distinct tones, captured by SDL's disk
# audio writer: every tone must start where the timeline puts it (tempo changes
# on channels 03 and 08, a stop, a half-length measure, a key note and a long
# note autoplayed), and the run must end by itself after the chart's end.
# It plays once for each mixer buffer size that QUORVELLE_AUDIO_BUFFER allows,
# the five runs side by side (each mostly sleeps), and every start must lie
# within one buffer of its place. audio_onsets.py runs the program with
# SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=<scratch>/<frames>/out.raw and
# SDL_DISKAUDIODELAY set to the buffer's length (46 ms for 2048 frames), and
# notes when each buffer reached the file, so that start times are read on the
# wall clock. Any other buffer size stops the program with a message.
# Usage: audio_timing.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
bin=$(realpath "$1")
src=$2
scratch=$3
tool="$src/tests/e2e/audio_onsets.py"

rm -rf "$scratch"
mkdir -p "$scratch"
freqs=(300 450 600 750 900 1050 1200 1350 1500 1650)
python3 "$tool" tones "$scratch" "${freqs[@]}"

# 120 BPM: a measure lasts 2000 ms. Times from the start of play:
#   1.0 tone 300 (2000)        1.5 tone 450 (3000)
#   2.0 BPM 240 (03) and tone 600 (4000); 2.5 tone 750 (4500)
#   3.0 STOP of 192/192 = 1000 ms at 240 BPM, with the key note 900 (5000)
#   3.5 long note 1050 (5000 + 1000 + 500 = 6500), its end at 3.75
#   4.0 BPM 90 (08) and tone 1200 (7000); 4.25 tone 1350 (7666.7)
#   5.0 a half-length measure: tone 1500 (9666.7); 5.5 tone 1650 (10333.3)
#   the chart ends at 7.0: 9666.7 + 1333.3 + 2666.7 = 13666.7
cat >"$scratch/timing.bms" <<'CHART'
#PLAYER 1
#TITLE audio timing
#BPM 120
#LNTYPE 1
#WAV01 tone_300.wav
#WAV02 tone_450.wav
#WAV03 tone_600.wav
#WAV04 tone_750.wav
#WAV05 tone_900.wav
#WAV06 tone_1050.wav
#WAV07 tone_1200.wav
#WAV08 tone_1350.wav
#WAV09 tone_1500.wav
#WAV0A tone_1650.wav
#BPM01 90
#STOP01 192
#00101:0102
#00203:F0
#00201:0304
#00309:01
#00311:05
#00351:00000606
#00408:01
#00401:07080000
#00502:0.5
#00501:090A
CHART

sizes=(256 512 1024 2048 4096)
pids=()
for frames in "${sizes[@]}"; do
  mkdir -p "$scratch/$frames"
  ( cd "$scratch/$frames"
    SDL_VIDEODRIVER=dummy DISPLAY= python3 "$tool" run "$frames" out.raw writes.txt \
      timeout -s KILL 60 "$bin" -X -q "$scratch/timing.bms" >stdout 2>stderr
    echo $? >status ) &
  pids+=($!)
done
wait "${pids[@]}"

failures=0
fail() {
  echo "FAIL ($frames frames): $*"
  echo "--- stdout"; cat "$run/stdout"
  echo "--- stderr (status lines cut)"; tr '\r' '\n' <"$run/stderr" | grep -v '^ *[0-9][0-9]:[0-9]' | tail -n 20
  failures=$((failures + 1))
}
for frames in "${sizes[@]}"; do
  run="$scratch/$frames"
  echo "=== QUORVELLE_AUDIO_BUFFER=$frames"
  status=$(cat "$run/status")
  if [ "$status" -ne 0 ]; then fail "exit status $status (137 means killed by the timeout)"; continue; fi
  if grep -q "failed to load" "$run/stderr"; then fail "a tone did not load"; continue; fi
  if [ ! -s "$run/out.raw" ]; then fail "nothing was captured"; continue; fi
  python3 "$tool" check "$frames" "$run/out.raw" "$run/writes.txt" 11666.7 \
    300:0 450:1000 600:2000 750:2500 900:3000 1050:4500 \
    1200:5000 1350:5666.7 1500:7666.7 1650:8333.3 || fail "the tones are not where the timeline puts them"
done

# Any other size is refused before anything plays.
frames=1000
run="$scratch/bad"
mkdir -p "$run"
set +e
QUORVELLE_AUDIO_BUFFER=1000 SDL_VIDEODRIVER=dummy DISPLAY= timeout -s KILL 10 \
  "$bin" -X -q "$scratch/timing.bms" >"$run/stdout" 2>"$run/stderr"
status=$?
set -e
want="Invalid value of QUORVELLE_AUDIO_BUFFER: 1000 (use 256, 512, 1024, 2048 or 4096 sample frames)"
if [ "$status" -ne 1 ] || [ "$(cat "$run/stderr")" != "$want" ] || [ -s "$run/stdout" ]; then
  fail "an invalid buffer size: status $status, wanted 1 and the line: $want"
fi
[ "$failures" -eq 0 ] || exit 1
