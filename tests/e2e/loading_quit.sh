#!/usr/bin/env bash
# Deadlines of loading and of the exit. A one-second movie followed by 1 GB of
# zeros (a sparse file: no disk is used), in each container, loads within the
# loading phase's three seconds and plays; SIGTERM during its play ends the
# player within a few hundred milliseconds. SIGTERM at several moments of
# loading a chart of long sounds and padded movies (while the sounds decode,
# while a padded movie opens, in the final wait) ends it as soon, with status
# 0 and, in a ThreadSanitizer build, no report of a thread left running.
# The times measured are printed.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v ffmpeg >/dev/null || skip "ffmpeg makes the movies"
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

echo "$failures failures"
[ "$failures" -eq 0 ]
