#!/usr/bin/env bash
# Damaged movies and images, each on a short chart in autoplay and in
# exclusive mode: every run ends by itself with status 0 and writes nothing
# on the standard output. The movies are cut short at several lengths,
# overwritten in the middle, replaced by zeros, random bytes or text, given a
# valid header with garbage after it, or reduced to a pack and a system
# header; a sound-carrying movie is put back on its layer 16 times a second.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$1 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v ffmpeg >/dev/null || skip "ffmpeg makes the movies"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# An MPEG-1 program stream with an MP2 sound track, an MP4, and two images.
ff -f lavfi -i testsrc=s=128x96:r=25:d=2 -f lavfi -i sine=f=440:d=2 \
   -c:v mpeg1video -c:a mp2 -f mpeg src.mpg || exit 1
ff -f lavfi -i testsrc=s=320x240:r=25:d=2 -c:v mpeg4 src.mp4 || exit 1
ff -f lavfi -i testsrc=s=256x256 -frames:v 1 src.png || exit 1
ff -f lavfi -i testsrc=s=64x64 -frames:v 1 -pix_fmt bgr24 src.bmp || exit 1

cut_to() { head -c "$2" "$1"; }                     # file bytes
garbage_after() { head -c "$2" "$1"; head -c 30000 /dev/urandom; } # file keep

# case name, file name, how to make it
make_case() {
  local name=$1 file=$2; shift 2
  mkdir -p "$name"
  "$@" > "$name/$file" || return 1
}
make_hole() { # dir file: 1 KB of random bytes in the middle, in place
  local f=$1/$2 size
  size=$(stat -c %s "$f")
  head -c 1024 /dev/urandom | dd of="$f" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
}

cases=()
for n in 200 700 1500 2000 20000; do make_case "mpg-cut-$n" m.mpg cut_to src.mpg $n; cases+=("mpg-cut-$n"); done
make_case mpg-whole m.mpg cat src.mpg && cases+=(mpg-whole)
make_case mpg-hole m.mpg cat src.mpg && make_hole mpg-hole m.mpg && cases+=(mpg-hole)
make_case mpg-garbage m.mpg garbage_after src.mpg 64 && cases+=(mpg-garbage)
make_case mpg-zeros m.mpg head -c 50000 /dev/zero && cases+=(mpg-zeros)
make_case mpg-random m.mpg head -c 50000 /dev/urandom && cases+=(mpg-random)
make_case mpg-text m.mpg echo "this is no movie" && cases+=(mpg-text)
# A pack header and a system header, 27 bytes.
make_case mpg-pack-system m.mpg printf '\x00\x00\x01\xba\x21\x00\x01\x00\x01\x80\x1b\x91\x00\x00\x01\xbb\x00\x09\x80\x1b\x91\x04\xe1\xff\xe0\xe0\xe8' \
  && cases+=(mpg-pack-system)
for n in 2000 60000; do make_case "mp4-cut-$n" m.mpg cut_to src.mp4 $n; cases+=("mp4-cut-$n"); done
make_case mp4-hole m.mpg cat src.mp4 && make_hole mp4-hole m.mpg && cases+=(mp4-hole)
# The damaged images share one case, each on a key of its own.
mkdir -p images
cut_to src.png 300 > images/i.png
cat src.png > images/hole.png && make_hole images hole.png
head -c 20000 /dev/urandom > images/random.png
garbage_after src.bmp 54 > images/garbage.bmp
cut_to src.bmp 100 > images/cut.bmp
head -c 20000 /dev/zero > images/zeros.bmp
echo "no picture" > images/text.png
cases+=(images)

# 240 BPM, a measure a second: the movie (keys 01 and 03, named .mpg
# whatever it holds) put on the base layer 16 times a second and on the
# second overlay, the images (keys 02, 04-09) on the first overlay; the end
# after measure 0.
for c in "${cases[@]}"; do
  [ -e "$c/m.mpg" ] || cp src.mpg "$c/m.mpg"
  [ -e "$c/i.png" ] || cp src.png "$c/i.png"
  cat > "$c/c.bms" <<'CHART'
#TITLE Damaged
#BPM 240
#BMP01 m.mpg
#BMP02 i.png
#BMP03 m.mpg
#BMP04 hole.png
#BMP05 random.png
#BMP06 garbage.bmp
#BMP07 cut.bmp
#BMP08 zeros.bmp
#BMP09 text.png
#00004:01010101010101010101010101010101
#00007:02040506070809
#0000A:03
#00011:0001
CHART
done

run_one() { # case mode...
  local c=$1; shift
  local tag; tag=$(tr -d ' -' <<<"$*")
  ( cd "$c" && timeout -s KILL 40 "$bin" "$@" c.bms > "out$tag.txt" 2> "err$tag.txt"; echo $? > "status$tag" )
}
export -f run_one
export bin
printf '%s\n' "${cases[@]}" | xargs -P 8 -I{} bash -c 'run_one {} -v -w; run_one {} -x'

failures=0
for c in "${cases[@]}"; do
  for tag in vw x; do
    status=$(cat "$c/status$tag" 2>/dev/null || echo missing)
    [ "$status" = 0 ] || { echo "FAIL: $c ($tag): status $status"; failures=$((failures + 1)); }
    [ ! -s "$c/out$tag.txt" ] || { echo "FAIL: $c ($tag) printed on stdout: $(head -c 200 "$c/out$tag.txt")"; failures=$((failures + 1)); }
  done
done
echo "${#cases[@]} cases, $failures failures"
[ "$failures" -eq 0 ]
