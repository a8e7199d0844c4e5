#!/usr/bin/env bash
# Sound-only play of a chart whose sounds come in formats SDL_mixer's own
# loader gets wrong or rejects: a 48 kHz Ogg Vorbis file (which it would play
# 8.8 % slow and flat), a 24-bit WAV and an MP3 (which it cannot load), and an
# 8-bit 22050 Hz mono WAV. SDL's disk audio writer captures the mix; each tone
# must last as long as its file and sound at its own pitch. Lengths are counted
# in frames of one continuous sound, so the writer's pacing does not matter.
# Usage: audio_formats.sh <quorvelle binary> <source dir> <scratch dir>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$(realpath -m "$3")
tool="$src/tests/e2e/audio_formats.py"

need_commands sox ffmpeg
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null || true)
for enc in libvorbis libmp3lame; do
  if ! grep -q " $enc " <<<"$encoders"; then
    skip "this ffmpeg has no $enc encoder"
  fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# Each tone's frequency has a period that divides the analysis window (630
# frames at 44100 Hz); lengths differ so that a swapped sound shows.
#        file          rate   Hz    ms   kind
tones=(
  "tone_48k.ogg       48000  350  480  vorbis"
  "tone_24bit.wav     44100  490  560  pcm"
  "tone_8bit.wav      22050  700  420  pcm"
  "tone_lame.mp3      44100 1050  520  mp3"
)
expect=()
for row in "${tones[@]}"; do
  read -r file rate hz ms kind <<<"$row"
  secs=$(printf '0.%03d' "$ms")
  case $file in
    *.ogg)
      sox -n -r "$rate" -b 16 -c 1 src.wav synth "$secs" sine "$hz" vol 0.5
      ffmpeg -hide_banner -loglevel error -y -i src.wav -c:a libvorbis -q:a 5 "$file" ;;
    *.mp3)
      sox -n -r "$rate" -b 16 -c 1 src.wav synth "$secs" sine "$hz" vol 0.5
      ffmpeg -hide_banner -loglevel error -y -i src.wav -c:a libmp3lame -b:a 192k "$file" ;;
    tone_24bit.wav)
      sox -n -r "$rate" -b 24 -e signed-integer -c 1 "$file" synth "$secs" sine "$hz" vol 0.5 ;;
    tone_8bit.wav)
      sox -n -r "$rate" -b 8 -e unsigned-integer -c 1 "$file" synth "$secs" sine "$hz" vol 0.5 ;;
  esac
  expect+=("$hz:$ms:$kind")
done
rm -f src.wav

# 120 BPM: the tones start 1 s apart, at 2, 3, 4 and 5 s.
cat >chart.bms <<'CHART'
#PLAYER 1
#TITLE audio formats
#BPM 120
#WAV01 tone_48k.ogg
#WAV02 tone_24bit.wav
#WAV03 tone_8bit.wav
#WAV04 tone_lame.mp3
#00101:0102
#00201:0304
CHART

# The writer sleeps 23 ms per buffer: the default buffer of 1024 frames at
# about real-time pace, so the tones keep their places.
set +e
SDL_VIDEODRIVER=dummy DISPLAY= SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/out.raw" \
  SDL_DISKAUDIODELAY=23 timeout -s KILL 60 "$bin" -X -q chart.bms >stdout 2>stderr
status=$?
set -e

fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat stdout
  echo "--- stderr (status lines cut)"; tr '\r' '\n' <stderr | grep -v '^ *[0-9][0-9]:[0-9]' | tail -n 20
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status (137 means killed by the timeout)"
if grep -q "failed to load sound" stderr; then fail "a sound did not load"; fi
[ -s out.raw ] || fail "nothing was captured"

python3 "$tool" check out.raw "${expect[@]}" || fail "a sound does not last as long as its file or is off pitch"
