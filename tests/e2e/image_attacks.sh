#!/usr/bin/env bash
# Crafted and damaged still images, each as a #BMP key and as the #STAGEFILE
# of a short chart in autoplay: the GIF of 0 x 0 and the GIF of 16384 pixels
# that crashed the player, the GIF cut inside an extension and the PNG cut
# inside its pHYs chunk that hung it, a 33 KB PNG of 16383 x 16383 and a JPEG
# header claiming as much that took gigabytes, a TGA and a BMP claiming huge
# sizes, and each format cut short. Every run ends by itself within its
# timeout with status 0, nothing on the standard output, no flood on the
# standard error stream, the usual warning for the #BMP key, and a bounded
# peak of memory.
set -u
bin=$1 src=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
fixtures=$src/tests/fixtures/images
MAX_RSS_KB=$((600 * 1024)) # the bombs took 1 GB and more; the player itself, under ASan, about 150 MB

mkdir -p files
printf 'GIF89a\0\0\0\0\x80\0\0\0\0\0\0\0\0,\0\0\0\0\0\0\0\0\0\x02\x02\x4c\x01\0;' > files/gif-0x0.gif
printf 'GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\0\x40\x01\0\0\x02\x02\x4c\x01\0;' > files/gif-16384.gif
printf 'GIF89a\x01\0\x01\0\0\0\0!\xfe\x10abc' > files/gif-cut-extension.gif
head -c 45 "$fixtures/pattern.png" > files/png-cut-phys.png
python3 - "$fixtures/pattern.jpg" <<'EOF' || exit 1
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
side = 16383
rows = (b'\0' * (1 + (side + 7) // 8)) * side  # 1-bit grey, all black
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 1, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
open('files/png-16383.png', 'wb').write(png)
jpg = bytearray(open(sys.argv[1], 'rb').read())
sof = jpg.index(b'\xff\xc0')
jpg[sof + 5:sof + 9] = struct.pack('>HH', side, side)
open('files/jpeg-16383.jpg', 'wb').write(jpg)
open('files/tga-65535.tga', 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 65535, 65535, 24, 0) + b'\x40' * 4096)
bmp = b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, side, side, 1, 24, 0, 0, 0, 0, 0, 0)
open('files/bmp-16383.bmp', 'wb').write(bmp)
EOF
for f in pattern.png pattern.gif pattern.bmp pattern_rle8.bmp; do
  size=$(stat -c %s "$fixtures/$f")
  head -c $((size / 2)) "$fixtures/$f" > "files/half-$f"
done
head -c 150 "$fixtures/pattern.jpg" > files/cut-in-tables.jpg
cp "$fixtures/pattern.tga" files/whole.tga && head -c 60 "$fixtures/pattern.tga" > files/half.tga

cases=()
for path in files/*; do
  f=${path#files/}
  for use in bmp stage; do
    dir="$use-$f"
    mkdir -p "$dir" && cp "$path" "$dir/$f"
    if [ $use = bmp ]; then
      printf '#TITLE Attack\n#BPM 240\n#BMP01 %s\n#00004:01\n#00011:01\n' "$f" > "$dir/c.bms"
    else
      printf '#TITLE Attack\n#BPM 240\n#STAGEFILE %s\n#00011:01\n' "$f" > "$dir/c.bms"
    fi
    cases+=("$dir")
  done
done

run_one() { # case
  cd "$1" || return
  local start=$(date +%s%N)
  # The standard error stream through a cap, so a flood of messages can
  # neither fill the disk nor go unseen (it shows as a full 64 KB).
  /usr/bin/time -f %M -o rss timeout -s KILL 40 "$bin" -v -w c.bms > out.txt 2> >(head -c 65536 > err.txt)
  echo $? > status
  echo $((($(date +%s%N) - start) / 1000000)) > took
}
export -f run_one
export bin
printf '%s\n' "${cases[@]}" | xargs -P 8 -I{} bash -c 'run_one {}'
sleep 0.2 # the last stream caps finish writing

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for c in "${cases[@]}"; do
  f=${c#*-}
  status=$(cat "$c/status" 2>/dev/null || echo missing)
  [ "$status" = 0 ] || fail "$c: status $status, after $(cat "$c/took") ms: $(head -n 2 "$c/err.txt" | cut -c 1-200)"
  [ ! -s "$c/out.txt" ] || fail "$c: printed on stdout: $(head -c 200 "$c/out.txt")"
  [ "$(stat -c %s "$c/err.txt")" -lt 65536 ] || fail "$c: flooded the standard error stream"
  rss=$(tail -n 1 "$c/rss" 2>/dev/null)
  [[ "$rss" =~ ^[0-9]+$ ]] && [ "$rss" -le $MAX_RSS_KB ] || fail "$c: peak memory ${rss:-unknown} KB"
  case $c in
    bmp-whole.tga) ! grep -q "failed to load image" "$c/err.txt" || fail "$c: a whole TGA did not load" ;;
    bmp-*) grep -qF "*** Warning: failed to load image #BMP01 ($f)" "$c/err.txt" || fail "$c: no warning: $(head -n 2 "$c/err.txt" | cut -c 1-200)" ;;
    stage-*) ! grep -q "failed to load" "$c/err.txt" || fail "$c: a stage image was reported" ;;
  esac
done
echo "${#cases[@]} cases, $failures failures"
[ "$failures" -eq 0 ]
