#!/usr/bin/env bash
# A chart of 120 movies and a few sounds under a limit of 40 processes (a
# user's threads count against it): the movies whose thread cannot start are
# warned about and kept as still images, the sounds still load, and the
# player plays to the end with status 0 instead of aborting. The limit is set
# with prlimit for a user of its own (nobody, when the test runs as root,
# since root is exempt; a fresh user namespace otherwise), so that other
# processes on the machine do not count.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
chmod 755 "$scratch"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v ffmpeg >/dev/null || skip "ffmpeg makes the movies"
command -v prlimit >/dev/null || skip "no prlimit"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  others=$(ps -L -u 65534 --no-headers 2>/dev/null | wc -l)
  [ "$others" -lt 5 ] || skip "user nobody runs $others threads already"
  export HOME=$scratch
else
  as_user=(unshare -U)
fi
"${as_user[@]}" true 2>/dev/null || skip "cannot run as a user of its own here"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=s=32x32:r=25:d=1 \
  -c:v mpeg1video -f mpeg m.mpg || exit 1
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=d=0.3 s.wav || exit 1
movies=120
{
  printf '#TITLE Many movies\n#BPM 240\n'
  for i in $(seq 1 $movies); do
    key=$(printf '%02X' $((i + 16)))   # 11 .. 88: base-36 digits as well
    ln -s m.mpg "m$i.mpg"
    printf '#BMP%s m%d.mpg\n' "$key" "$i"
  done
  for i in 1 2 3 4; do ln -s s.wav "s$i.wav"; printf '#WAV0%d s%d.wav\n' "$i" "$i"; done
  printf '#00004:11121314151617181920\n#00001:01020304\n#00211:01\n'
} > many.bms
chmod -R a+rX "$scratch"

timeout -s KILL 120 "${as_user[@]}" prlimit --nproc=40 "$bin" -v -w many.bms > out.txt 2> err.txt
status=$?
[ "$status" = 0 ] || fail "status $status [$(tail -c 400 err.txt)]"
stills=$(grep -c 'shown as a still image: no thread left to play it' err.txt)
echo "$stills of $movies movies kept as still images under the limit"
[ "$stills" -gt 0 ] || fail "no movie was short of a thread (the limit did not bite) [$(tail -c 300 err.txt)]"
[ "$stills" -lt "$movies" ] || fail "no movie got a thread"
! grep -q 'failed to load sound' err.txt || fail "sounds failed under the limit: $(grep -m2 'failed to load sound' err.txt)"
! grep -q 'failed to load image' err.txt || fail "movies failed instead of staying still: $(grep -m2 'failed to load image' err.txt)"
echo "$failures failures"
[ "$failures" -eq 0 ]
