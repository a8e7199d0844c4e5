#!/usr/bin/env bash
# What a chart's images may cost, measured on whole runs (autoplay, one short
# measure) beside a run of a plain 4 x 4 image: the processor time and the
# peak memory of each. The files are the smallest that show each cost:
#   - one 4096 x 4096 PNG named by 40 #BMP keys (decoded once, kept fitted);
#   - a PNG whose tEXt chunk claims 2 GiB, and one of 64 zTXt chunks of
#     8 MiB each once inflated (skipped unread);
#   - a PNG whose image data goes on with 4 GiB of zeros after its rows,
#     a 256-wide RLE8 BMP whose runs go on past its top row, a progressive
#     JPEG of 256 scans, and a GIF of a clear code before every pixel.
# Then the image budget: a budget of 1 MiB loads four 256 x 256 squares and
# warns of the fifth; a value that is no number of MiB stops the program.
# Usage: image_costs.sh BIN SRC SCRATCH [MEASURE] (MEASURE: only print the
# figures, for any build of the player, and pass).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$1 src=$2 scratch=$3 measure=${4:-}
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
unset QUORVELLE_IMAGE_BUDGET
# Above the plain run. These files cost seconds and gigabytes before their
# mends; mended, each costs a few hundredths of a second and, but for the
# shared 4096 x 4096 image (64 MiB while it decodes), almost no memory.
MAX_EXTRA_CPU_MS=300
MAX_DECODING_EXTRA_CPU_MS=1000 # for the two that decode 4096 x 4096 pixels
MAX_EXTRA_RSS_KB=$((64 * 1024)) # the file's bytes are read whole (32 MB of RLE)
MAX_SHARED_EXTRA_RSS_KB=$((400 * 1024))
# Under a sanitizer the player's own code runs a few times slower.
if ldd "$bin" 2>/dev/null | grep -qE 'lib(asan|tsan)'; then
  MAX_EXTRA_CPU_MS=$((MAX_EXTRA_CPU_MS * 3)) MAX_DECODING_EXTRA_CPU_MS=$((MAX_DECODING_EXTRA_CPU_MS * 3))
fi

python3 - <<'EOF' || exit 1
import os, struct, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def png(w, h, depth, colour, idat, extra=b''):
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0))
            + extra + chunk(b'IDAT', idat) + chunk(b'IEND', b''))

def chart(folder, names):
    os.makedirs(folder, exist_ok=True)
    lines = ['#TITLE Costs', '#BPM 240']
    lines += ['#BMP%s %s' % (key, name) for key, name in names]
    lines += ['#00004:' + ''.join(key for key, _ in names), '#00011:01', '']
    open(folder + '/c.bms', 'w').write('\n'.join(lines))

# A 4 x 4 grey image: the plain run.
chart('plain', [('01', 'plain.png')])
open('plain/plain.png', 'wb').write(png(4, 4, 8, 0, zlib.compress(b'\0\x80\x80\x80\x80' * 4)))

# 4096 x 4096, one bit of grey a pixel: 64 MiB once decoded, for 40 keys.
side = 4096
big = png(side, side, 1, 0, zlib.compress((b'\0' + b'\x55' * (side // 8)) * side, 9))
keys = ['%02d' % k for k in range(1, 41)]
chart('shared', [(k, 'big.png') for k in keys])
open('shared/big.png', 'wb').write(big)

def crafted(name, data):
    chart('file-' + name, [('01', name)])
    open('file-%s/%s' % (name, name), 'wb').write(data)

one_row = zlib.compress(b'\0\0\0\0')  # 1 x 1 RGB, black
ihdr = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
# A tEXt chunk that claims 2 GiB - 1: 88 bytes in all.
crafted('text.png', (ihdr + struct.pack('>I', 0x7fffffff) + b'tEXt').ljust(88, b'a'))
# zTXt chunks of a keyword and 8 MiB of zeros each.
ztxt = chunk(b'zTXt', b'k\0\0' + zlib.compress(b'\0' * ((8 << 20) - 64), 9))
crafted('ztxt.png', png(1, 1, 8, 2, one_row, ztxt * 64))
# The row, then 4 GiB of zeros: a flushed block of 64 MiB repeated, since
# a full flush makes each the same bytes.
z = zlib.compressobj(9)
head = z.compress(b'\0\0\0\0') + z.flush(zlib.Z_FULL_FLUSH)
block = z.compress(b'\0' * (64 << 20)) + z.flush(zlib.Z_FULL_FLUSH)
crafted('tail.png', png(1, 1, 8, 2, head + block * 64 + z.flush()))
# 256 x 16 RLE8: sixteen end-of-line codes take the rows past the top, then
# 32 MB of runs of 255 pixels, each followed by an end of line.
rle = b'\0\0' * 16 + b'\xff\x01\0\0' * (8 << 20) + b'\0\x01'
info = struct.pack('<IiiHHIIiiII', 40, 256, 16, 1, 8, 1, len(rle), 0, 0, 2, 0)
palette = b'\0\0\0\0\xff\xff\xff\0'
crafted('rle.bmp', b'BM' + struct.pack('<IHHI', 54 + 8 + len(rle), 0, 0, 54 + 8) + info + palette + rle)
# A GIF of 4096 x 4096: a clear code, then one pixel, over and over
# (9-bit codes, two of them in 18 bits: four pairs in 9 bytes).
pairs = (0x100 | 1 << 9) | (0x100 | 1 << 9) << 18 | (0x100 | 1 << 9) << 36 | (0x100 | 1 << 9) << 54
data = pairs.to_bytes(9, 'little') * (1400 << 10)
blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
gif = (b'GIF89a' + struct.pack('<HHBBB', side, side, 0x87, 0, 0) + b'\0\0\0\xff\xff\xff' + b'\0' * (3 * 254)
       + b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x08' + blocks + b'\0;')
crafted('clears.gif', gif)
EOF
# A progressive JPEG of 4096 x 4096 grey with one of its refinement scans
# repeated to 256 scans in all.
convert -size 4096x4096 xc:gray -interlace JPEG plain.jpg 2>/dev/null || skip "no ImageMagick"
python3 - <<'EOF' || exit 1
import os
b = open('plain.jpg', 'rb').read()
segments, i = [], 2
while b[i + 1] != 0xd9:
    length = b[i + 2] << 8 | b[i + 3]
    end = i + 2 + length
    if b[i + 1] == 0xda:  # the scan's data runs to the next marker
        while not (b[end] == 0xff and b[end + 1] != 0 and not 0xd0 <= b[end + 1] <= 0xd7):
            end += 1
    segments.append(b[i:end])
    i = end
scans = [k for k, s in enumerate(segments) if s[1] == 0xda]
refine = next(k for k in scans if segments[k][6:10] == b'\x00\x01\x3f\x21')
segments[refine + 1:refine + 1] = [segments[refine]] * (256 - len(scans))
os.makedirs('file-scans.jpg', exist_ok=True)
open('file-scans.jpg/scans.jpg', 'wb').write(b'\xff\xd8' + b''.join(segments) + b'\xff\xd9')
open('file-scans.jpg/c.bms', 'w').write(open('plain/c.bms').read().replace('plain.png', 'scans.jpg'))
EOF

# The budget: five 300 x 300 images, 256 KiB each once fitted, in 1 MiB.
python3 - <<'EOF' || exit 1
import os, struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
os.makedirs('budget', exist_ok=True)
for k in range(1, 6):
    rows = (b'\0' + bytes([k * 40]) * 300) * 300
    open('budget/%d.png' % k, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 300, 300, 8, 0, 0, 0, 0))
                                          + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open('budget/c.bms', 'w').write('#BPM 240\n' + ''.join('#BMP0%d %d.png\n' % (k, k) for k in range(1, 6))
                                + '#00004:0102030405\n#00011:01\n')
EOF
mkdir -p trace && cp shared/big.png shared/c.bms trace/

# One run: its processor time (ms) and peak memory (KB) in cpu and rss. The
# trace folder is the shared image under strace, the budget folder runs with
# a budget of 1 MiB.
run_one() ( # folder
  cd "$1" || exit
  run=(timeout -s KILL 60 "$bin" -v -w c.bms)
  case $1 in
    trace) strace -f -qq -e trace=openat -o trace.txt "${run[@]}" > out.txt 2> err.txt; echo $? > status; exit ;;
    budget) export QUORVELLE_IMAGE_BUDGET=1 ;;
  esac
  /usr/bin/time -f '%U %S %M' -o usage "${run[@]}" > out.txt 2> err.txt
  echo $? > status
  read -r user sys rss < <(tail -n 1 usage)
  awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d\n", (u + s) * 1000 }' > cpu
  echo "$rss" > rss
)
export -f run_one
export bin
cases=(shared file-text.png file-ztxt.png file-tail.png file-rle.bmp file-scans.jpg file-clears.gif)
# All at once: each run is measured in processor time, which the others
# hardly change, and most of a run is the loading screen's 3 seconds.
printf '%s\n' plain "${cases[@]}" trace budget | xargs -P 10 -I{} bash -c 'run_one {}'

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
base_cpu=$(cat plain/cpu) base_rss=$(cat plain/rss)
echo "plain: ${base_cpu} ms, ${base_rss} KB"
for c in "${cases[@]}"; do
  cpu=$(cat "$c/cpu") rss=$(cat "$c/rss")
  extra_cpu=$((cpu - base_cpu)) extra_rss=$((rss - base_rss))
  echo "$c: ${cpu} ms, ${rss} KB (+${extra_cpu} ms, +$((extra_rss / 1024)) MB)"
  [ -n "$measure" ] && continue
  [ "$(cat "$c/status")" = 0 ] || fail "$c: status $(cat "$c/status"): $(head -n 2 "$c/err.txt")"
  cpu_limit=$MAX_EXTRA_CPU_MS
  case $c in shared|*scans*) cpu_limit=$MAX_DECODING_EXTRA_CPU_MS ;; esac
  [ "$extra_cpu" -le $cpu_limit ] || fail "$c: ${extra_cpu} ms of processor time above the plain run"
  limit=$MAX_EXTRA_RSS_KB
  [ "$c" = shared ] && limit=$MAX_SHARED_EXTRA_RSS_KB
  [ "$extra_rss" -le "$limit" ] || fail "$c: $((extra_rss / 1024)) MB of memory above the plain run"
  # The image is whole once the chunks and the data past it are skipped;
  # the others are refused.
  case $c in
    shared|*ztxt*|*tail*|*rle*) ! grep -q "Warning" "$c/err.txt" || fail "$c: $(head -n 2 "$c/err.txt")" ;;
    *) grep -qF "failed to load image #BMP01" "$c/err.txt" || fail "$c: no warning: $(head -n 2 "$c/err.txt")" ;;
  esac
done
[ -n "$measure" ] && exit 0

# The shared image: one file looked up and read once for all its keys.
opens=$(grep -c 'big\.png"' trace/trace.txt)
[ "$opens" -le 2 ] || fail "shared: big.png opened $opens times"

[ "$(cat budget/status)" = 0 ] || fail "budget: status $(cat budget/status)"
expected="*** Warning: image #BMP05 (5.png) not loaded: the chart's images would take more than 1 MiB (QUORVELLE_IMAGE_BUDGET)"
[ "$(grep -c Warning budget/err.txt)" -eq 1 ] && grep -qxF "$expected" budget/err.txt ||
  fail "budget: $(grep Warning budget/err.txt | head -n 3)"
for value in 0 -1 1048577 12x ""; do
  out=$(cd budget && QUORVELLE_IMAGE_BUDGET=$value timeout -s KILL 20 "$bin" -v -w c.bms 2>&1 >/dev/null)
  status=$?
  [ $status = 1 ] && grep -qF "Invalid value of QUORVELLE_IMAGE_BUDGET: $value (whole MiB from 1 to 1048576)" <<<"$out" ||
    fail "budget '$value': status $status: $(head -n 1 <<<"$out")"
done

echo "$((${#cases[@]} + 7)) checks, $failures failures"
[ "$failures" -eq 0 ]
