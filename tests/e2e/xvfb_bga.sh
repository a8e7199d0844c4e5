#!/usr/bin/env bash
# Exclusive mode in a real window under Xvfb: the 256 x 256 window shows the
# BGA, first a red still image on the base layer, then a blue movie put over
# it (320 x 240, so scaled to 256 x 192 with black below), and the run ends
# by itself with status 0.
# Usage: xvfb_bga.sh <quorvelle binary> <source dir> <scratch dir>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
scratch=$(realpath -m "$3")
need_commands xvfb-run xdotool import convert ffmpeg
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i color=c=red:s=256x256 -frames:v 1 -pix_fmt bgr24 red.bmp || exit 1
ff -f lavfi -i color=c=blue:s=320x240:r=25:d=1 -c:v mpeg4 blue.mp4 || exit 1
# 240 BPM: the red image for a second, then the movie for two.
cat > bga.bms <<'CHART'
#TITLE BGA window
#BPM 240
#BMP01 red.bmp
#BMP02 blue.mp4
#00004:01
#00104:02
#00311:01
CHART

# The colour names of the window's centre pixel, sampled until the run ends.
cat > sample.sh <<'SAMPLE'
echo "$SECONDS" > started
( "$1" -x bga.bms > out.txt 2> err.txt; echo $? > status; echo "$SECONDS" > ended ) &
wid=$(xdotool search --sync --name Quorvelle 2>/dev/null | head -n 1)
for _ in $(seq 1 100); do
  [ -e status ] && break
  # import can wait for ever on a window that has just closed.
  if [ -n "$wid" ] && timeout -s KILL 3 import -window "$wid" shot.png 2>/dev/null; then
    convert shot.png -format '%[fx:int(255*p{128,128}.r)] %[fx:int(255*p{128,128}.g)] %[fx:int(255*p{128,128}.b)] %[fx:int(255*p{128,230}.r)] %[fx:int(255*p{128,230}.g)] %[fx:int(255*p{128,230}.b)]\n' info: >> samples.txt
  fi
  sleep 0.1
done
wait
echo "$SECONDS" > sampled
SAMPLE
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
timeout -s KILL 60 xvfb-run -a -s '-screen 0 640x480x24' bash sample.sh "$bin"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$(cat status 2>/dev/null)" = 0 ] || fail "status $(cat status 2>/dev/null)"
[ ! -s out.txt ] || fail "printed on stdout: $(head -c 200 out.txt)"
# Each sample as R (red), B (blue) or . (anything else, such as black), for
# the centre and for a pixel below the scaled movie frame.
classify='function c(r, g, b) { return r > 200 && g < 60 && b < 60 ? "R" : b > 200 && r < 60 && g < 60 ? "B" : r < 30 && g < 30 && b < 30 ? "k" : "." }'
seq=$(awk "$classify"' { printf "%s", c($1, $2, $3) }' samples.txt 2>/dev/null)
below=$(awk "$classify"' { if (c($1, $2, $3) == "B") printf "%s", c($4, $5, $6) }' samples.txt 2>/dev/null)
echo "window centre over time: $seq; below the movie frame: $below"
echo "seconds in the X session: player started $(cat started 2>/dev/null), ended $(cat ended 2>/dev/null), sampling done $(cat sampled 2>/dev/null); the whole test $SECONDS"
[[ $seq =~ R+.*B+ ]] || fail "the window did not show the red image and then the blue movie"
[[ $below =~ ^k+$ ]] || fail "the movie frame was not scaled to 256 x 192 over black"
[ "$failures" -eq 0 ]
