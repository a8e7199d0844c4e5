#!/usr/bin/env bash
# Escape in a real window under Xvfb while a movie padded with 1 GB of zeros
# (a sparse file) opens and long sounds decode: the player ends within a few
# hundred milliseconds, with status 0, instead of after the open or the
# decoding. The time is printed.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1")
scratch=$(realpath -m "$3")
need_commands xvfb-run xdotool ffmpeg
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i testsrc=s=64x64:r=25:d=1 -c:v mpeg1video -f mpeg padded.mpg || exit 1
truncate -s +1G padded.mpg
ff -f lavfi -i anoisesrc=d=240:r=44100:a=0.1 -ac 2 -c:a flac long.flac || exit 1
ln -s long.flac a.flac && ln -s long.flac b.flac
printf '#BPM 60\n#WAV01 a.flac\n#WAV02 b.flac\n#BMP01 padded.mpg\n#BMP02 padded.mpg\n#00001:0102\n#00004:0102\n' > c.bms

cat > run.sh <<'RUN'
ms_now() { echo $(($(date +%s%N) / 1000000)); }
"$1" -w c.bms > out.txt 2> err.txt &
pid=$!
wid=$(xdotool search --sync --name Quorvelle 2>/dev/null | head -n 1)
# With no window manager, the keyboard follows the pointer.
xdotool mousemove --window "$wid" 100 100
sleep 1.5
sent=$(ms_now)
xdotool key Escape
wait "$pid"
echo $? > status
echo $(($(ms_now) - sent)) > took
RUN
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
timeout -s KILL 60 xvfb-run -a -s '-screen 0 1024x768x24' bash run.sh "$bin"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
took=$(cat took 2>/dev/null || echo 99999)
echo "Escape during loading: ended $took ms later"
[ "$(cat status 2>/dev/null)" = 0 ] || fail "status $(cat status 2>/dev/null) [$(tail -c 300 err.txt)]"
[ "$took" -le 500 ] || fail "the player ended $took ms after Escape"
[ "$failures" -eq 0 ]
