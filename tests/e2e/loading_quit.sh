#!/usr/bin/env bash
# Deadlines of loading and of the exit. A one-second movie followed by 1 GB of
# zeros (a sparse file: no disk is used), in each container, loads within the
# loading phase's three seconds and plays; SIGTERM during its play ends the
# player within a few hundred milliseconds. SIGTERM at several moments of
# loading a chart of long sounds and padded movies (while the sounds decode,
# while a padded movie opens, in the final wait), and in the middle of
# decoding an image, ends it as soon, with status
# 0 and, in a ThreadSanitizer build, no report of a thread left running.
# The times measured are printed.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v ffmpeg >/dev/null || skip "ffmpeg makes the movies"
need_commands python3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ms_now() { echo $(($(date +%s%N) / 1000000)); }
# The exit is allowed this long after the signal: the goal is 200 ms (the
# player stops its work within a few tens of them; SDL's audio shutdown and
# the kernel's freeing of the decoded sounds take the rest); the margin is
# room for a loaded machine, and twice as much under a sanitizer.
exit_limit=${QUIT_LIMIT_MS:-400}
ldd "$bin" 2>/dev/null | grep -qE 'lib(asan|tsan)' && exit_limit=$((exit_limit * 2))

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
#          container  codec
movies=(
  "mpg  -c:v mpeg1video -f mpeg"
  "mkv  -c:v mpeg4"
  "mp4  -c:v mpeg4"
  "avi  -c:v mpeg4"
)
for row in "${movies[@]}"; do
  read -r ext codec <<<"$row"
  # shellcheck disable=SC2086
  ff -f lavfi -i testsrc=s=64x64:r=25:d=1 $codec "padded.$ext" || exit 1
  truncate -s +1G "padded.$ext"
done

# One run, in exclusive mode: the player with the arguments, SIGTERM at the
# moment given in ms after loading began (the song's information block is
# printed then); writes NAME.result: the ms from that start until "Loading
# done." appeared (- when it did not before the signal), the ms from the
# signal to the process's end, and its status. The runs go in parallel.
run_case() { # name moment args...
  local name=$1 at=$2 started loaded=- pid sent status
  shift 2
  timeout -s KILL 60 "$bin" -x "$@" > "$name.out" 2> "$name.err" &
  pid=$!
  for _ in $(seq 1 1000); do
    grep -q '^Title:' "$name.err" && break
    sleep 0.01
  done
  started=$(ms_now)
  while [ $(($(ms_now) - started)) -lt "$at" ]; do
    if [ "$loaded" = - ] && tr '\r' '\n' < "$name.err" | grep -q 'Loading done'; then
      loaded=$(($(ms_now) - started))
    fi
    sleep 0.02
  done
  sent=$(ms_now)
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  echo "$loaded $(($(ms_now) - sent)) $status" > "$name.result"
}

# 1. Each padded movie on a chart of sixteen seconds:
# loading ends (the open gives up on the zeros after three seconds at most),
# and SIGTERM in play, while the movie reads its zeros, ends the process at
# once.
ff -f lavfi -i sine=d=0.2 tick.wav || exit 1
for row in "${movies[@]}"; do
  read -r ext _ <<<"$row"
  printf '#BPM 60\n#WAV01 tick.wav\n#BMP01 padded.%s\n#00001:01\n#00004:01\n#00211:01\n' "$ext" > "movie-$ext.bms"
  run_case "movie-$ext" 4500 "movie-$ext.bms" &
done

# 2. Quit during loading. Eight minutes of noise in FLAC take a second or
# more to decode each; then the padded movies open, each for up to three
# seconds.
ff -f lavfi -i anoisesrc=d=480:r=44100:a=0.1 -ac 2 -c:a flac long.flac || exit 1
for i in 1 2 3 4 5 6; do ln -sf long.flac "long$i.flac"; done
{
  printf '#BPM 60\n'
  for i in 1 2 3 4 5 6; do printf '#WAV0%d long%d.flac\n' "$i" "$i"; done
  printf '#BMP01 padded.mpg\n#BMP02 padded.mkv\n#BMP03 padded.avi\n#00001:010203040506\n#00004:010203\n'
} > loading.bms
moments=(100 1000 2300 4800 7800)
for at in "${moments[@]}"; do run_case "quit-$at" "$at" loading.bms & done

# 3. Quit in the middle of an image: a 4096 x 4096 PNG of 16-bit RGBA,
# interlaced and Paeth-filtered, takes some 700 ms to decode (more under a
# sanitizer, up to the 2 s every decoding is allowed). Eight slots name eight
# copies (a file named twice is decoded once), 130 KB each. Each signal lands
# inside a decoding, which stops there rather than at the image's end; all
# land before the loading's three seconds are up.
python3 - <<'PY' || exit 1
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
W = H = 4096
packer, parts = zlib.compressobj(9), []
for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
    width, height = (W - x0 + dx - 1) // dx, (H - y0 + dy - 1) // dy
    parts.append(packer.compress((b"\x04" + bytes(width * 8)) * height))
parts.append(packer.flush())
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 16, 6, 0, 0, 1))
       + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
for i in range(1, 9):
    with open("slow%d.png" % i, "wb") as f:
        f.write(png)
PY
{
  printf '#BPM 60\n'
  for i in 1 2 3 4 5 6 7 8; do printf '#BMP0%d slow%d.png\n' "$i" "$i"; done
  printf '#00004:0102030405060708\n#00111:01\n'
} > images.bms
image_moments=(200 700 1200 1700 2200)
for at in "${image_moments[@]}"; do run_case "image-$at" "$at" images.bms & done
wait

for row in "${movies[@]}"; do
  read -r ext _ <<<"$row"
  read -r loaded took status < "movie-$ext.result"
  echo "padded .$ext: loaded in $loaded ms, ended $took ms after SIGTERM in play"
  [ "$loaded" != - ] && [ "$loaded" -le 4000 ] || fail "$ext: loading took ${loaded} ms"
  [ "$took" -le "$exit_limit" ] || fail "$ext: exit took $took ms"
  [ "$status" = 0 ] || fail "$ext: status $status [$(tail -c 300 "movie-$ext.err")]"
done
for at in "${moments[@]}"; do
  read -r _ took status < "quit-$at.result"
  echo "SIGTERM at $at ms of loading: ended $took ms later"
  [ "$took" -le "$exit_limit" ] || fail "quit at $at ms: exit took $took ms"
  [ "$status" = 0 ] ||
    fail "quit at $at ms: status $status [$(tail -c 400 "quit-$at.err")]"
  ! grep -q 'ThreadSanitizer' "quit-$at.err" || fail "quit at $at ms: $(grep -m1 -A3 'WARNING: ThreadSanitizer' "quit-$at.err")"
done

for at in "${image_moments[@]}"; do
  read -r loaded took status < "image-$at.result"
  echo "SIGTERM at $at ms of decoding images: ended $took ms later"
  [ "$loaded" = - ] || fail "image quit at $at ms: the images were loaded ($loaded ms) before the signal"
  [ "$took" -le "$exit_limit" ] || fail "image quit at $at ms: exit took $took ms"
  [ "$status" = 0 ] || fail "image quit at $at ms: status $status [$(tail -c 400 "image-$at.err")]"
done

echo "$failures failures"
[ "$failures" -eq 0 ]
