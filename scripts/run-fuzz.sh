#!/usr/bin/env bash
# Builds the chart, bmson, image and difficulty-table fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# no recovery: undefined behaviour is a crash), seeds their corpora from the test
# charts and images and a few files of their own, and fuzzes for SECONDS seconds
# in all (default 60): a quarter each for bmson charts and the images, a tenth
# for the tables' pages, headers and data, the rest for the chart.
# Exits non-zero on any crash, leak, hang, sanitizer report or exit from the
# chart code (a die() is a finding too). The corpus lives in the build
# directory, outside git, and grows from run to run; findings land in
# <build>/artifacts.
#
# Usage: scripts/run-fuzz.sh [SECONDS]   (FUZZ_BUILD_DIR overrides build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)

# Each target gets at least a second: libFuzzer takes -max_total_time=0 as
# no limit at all.
at_least_one() { echo $(($1 > 0 ? $1 : 1)); }
image_seconds=$(at_least_one $((seconds / 4)))
bmson_seconds=$(at_least_one $((seconds / 4)))
table_seconds=$(at_least_one $((seconds / 10)))
chart_seconds=$(at_least_one $((seconds - image_seconds - bmson_seconds - table_seconds)))

echo "--- building the fuzzers in $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVELLE_FUZZ=ON -DQUORVELLE_SANITIZE=ON -DQUORVELLE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target chart_fuzzer bmson_fuzzer image_fuzzer table_fuzzer

corpus=$build/corpus
seeds=$build/seeds
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
rm -rf "$seeds"
mkdir -p "$seeds"

# The test charts first (reproducers of earlier findings among them, so a fault
# that comes back fails at once), then a few small charts that reach every
# header, every channel kind and the #RANDOM blocks.
if [ -d tests/fixtures/charts ]; then
  find tests/fixtures/charts -type f -size -64k ! -iname '*.bmson' -exec cp -t "$seeds" {} +
fi

cat >"$seeds/gen-headers.bms" <<'EOF'
#PLAYER 1
#GENRE seed
#TITLE headers and every channel
#ARTIST run-fuzz
#STAGEFILE stage.bmp
#PATH_WAV sounds/
#BPM 120
#PLAYLEVEL 3
#RANK 2
#WAV01 a.wav
#WAV02 b.wav
#WAVZZ z.wav
#BMP00 poor.bmp
#BMP01 base.bmp
#BGA02 01 0 0 128 128 10 10
#BPM01 180.5
#BPM02 -60
#STOP01 96
#STP 002.500 750
#00002:0.75
#00101:0102000001
#00103:78009600
#00104:01
#00106:01
#00107:02
#00108:0102
#00109:01
#0010A:01
#00111:01020304
#00112:0100ZZ00
#00116:01
#00117:02
#00118:01
#00119:02
#00131:01
#001D1:0A
#001D2:ZZ
#00221:01010101
#00229:0201
#00302:0.5
EOF

cat >"$seeds/gen-lntype1.bme" <<'EOF'
#PLAYER 3
#BPM 150
#LNTYPE 1
#WAV01 a.wav
#00151:0100010001000100
#00152:01000001
#00252:0100
#00261:01
#00361:01
#00115:01010101
#00126:0101
EOF

cat >"$seeds/gen-lntype2.bml" <<'EOF'
#PLAYER 2
#BPM 140
#LNTYPE 2
#WAV0A a.wav
#WAVAA b.wav
#00151:AAAA
#00251:AA00
#00152:AAAA
#00452:BB
#00163:0A0A0A0A
#00263:0A0A
#00111:01
EOF

cat >"$seeds/gen-lnobj.bms" <<'EOF'
#BPM 128
#LNOBJ ZZ
#WAV01 a.wav
#00111:01ZZ
#00112:ZZ01
#00212:00ZZ
#00213:0101ZZZZ
#00018:01
#00019:ZZ
EOF

cat >"$seeds/gen-random.bms" <<'EOF'
#BPM 160
#RANDOM 3
#IF 1
#00111:01
#RANDOM 2
#IF 2
#00112:01
#ENDIF
#ENDRANDOM
#ELSEIF 2
#00113:01
#ELSE
#00114:01
#ENDIF
#ENDRANDOM
#SETRANDOM 1
#IF 1
#TITLE set
#END
#RANDOM 0
#IF 0
#00115:01
#ENDIF
#ENDRANDOM
#IF 1
#00116:01
#ENDIF
EOF

cat >"$seeds/gen-pms.pms" <<'EOF'
#PLAYER 1
#BPM 145
#00111:01
#00112:01
#00113:01
#00114:01
#00115:01
#00122:01
#00123:01
#00124:01
#00125:01
#00216:01
#00217:01
EOF

printf '#BPM nan\n#BPM01 inf\n#STOP01 2147483647\n#00008:01\n#00009:01\n#00002:1e308\n#00102:-0\n#99911:01\n#99902:0.0005\n#STP 999.999 2147483647\n' \
  >"$seeds/gen-extremes.bms"
printf '#00111:01\r\n#BPM 90\r\n#00211:0101\r\n#00311:' >"$seeds/gen-crlf-noeol.bms"

echo "--- fuzzing the chart for $chart_seconds s ($(ls "$seeds" | wc -l) seeds, $(ls "$corpus" | wc -l) corpus files)"
# die() ends the process; with no display it shows no box, and SDL never starts.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/fuzz/chart_fuzzer" \
  -max_total_time="$chart_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/chart_fuzzer.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$corpus" "$seeds"

# bmson charts: the test fixtures, and a few documents that reach every
# member, the slicing, every mode and the edges of the numbers.
bmson_corpus=$build/bmson-corpus
bmson_seeds=$build/bmson-seeds
mkdir -p "$bmson_corpus"
rm -rf "$bmson_seeds"
mkdir -p "$bmson_seeds"
find tests/fixtures/charts -type f -iname '*.bmson' -size -64k -exec cp -t "$bmson_seeds" {} +
cat >"$bmson_seeds/gen-every-member.bmson" <<'EOF'
{"version": "1.0.0",
 "info": {"title": "t", "subtitle": "s", "artist": "a", "subartists": ["x:y"], "genre": "g",
  "mode_hint": "beat-14k", "chart_name": "c", "level": 3, "init_bpm": 150, "judge_rank": 75,
  "total": 120, "back_image": "b.png", "eyecatch_image": "e.png", "banner_image": "n.png",
  "resolution": 960},
 "lines": [{"y": 0}, {"y": 3840}, {"y": 5760}, {"y": 5761}],
 "bpm_events": [{"y": 3840, "bpm": 75.5}, {"y": 3840, "bpm": 300}],
 "stop_events": [{"y": 3840, "duration": 960}, {"y": 4800, "duration": 1}],
 "sound_channels": [{"name": "a.wav", "notes": [{"x": 1, "y": 0, "l": 0, "c": false},
   {"x": 16, "y": 960, "l": 1920, "c": true}, {"x": 9, "y": 960, "c": true}, {"x": 0, "y": 3840, "c": true}]},
  {"name": "b.ogg", "notes": [{"x": 15, "y": 5760}]}],
 "mine_channels": [{"name": "", "notes": [{"x": 2, "y": 480, "damage": 100}, {"x": 3, "y": 480, "damage": 1295}]}],
 "key_channels": [{"name": "k.wav", "notes": [{"x": 4, "y": 240}]}],
 "bga": {"bga_header": [{"id": 1, "name": "a.png"}, {"id": 2, "name": "b.mpg"}],
  "bga_events": [{"y": 0, "id": 1}], "layer_events": [{"y": 960, "id": 2}], "poor_events": [{"y": 0, "id": 1}]}}
EOF
printf '{"info": {"init_bpm": 120, "mode_hint": "popn-9k", "resolution": -1}, "sound_channels": [{"name": "a", "notes": [{"x": 9, "y": 1e15, "l": -1}, {"x": 1.5, "y": 0}, {"y": 0, "c": true}]}]}' \
  >"$bmson_seeds/gen-extremes.bmson"
printf '{"info": {"init_bpm": 1e-300, "mode_hint": "popn-5k"}, "lines": [], "bpm_events": [{"y": 1, "bpm": 1e308}], "stop_events": [{"y": 0, "duration": 1e308}]}' \
  >"$bmson_seeds/gen-tempo-extremes.bmson"

echo "--- fuzzing bmson charts for $bmson_seconds s ($(ls "$bmson_seeds" | wc -l) seeds, $(ls "$bmson_corpus" | wc -l) corpus files)"
"$build/fuzz/bmson_fuzzer" \
  -max_total_time="$bmson_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/bmson_fuzzer.dict -artifact_prefix="$artifacts/bmson-" -print_final_stats=1 \
  "$bmson_corpus" "$bmson_seeds"

# The images: the test fixtures of every format, and the files that once
# crashed or hung the player's old image library. A single allocation of
# more than 256 MiB is a finding (-malloc_limit_mb).
image_corpus=$build/image-corpus
image_seeds=$build/image-seeds
mkdir -p "$image_corpus"
rm -rf "$image_seeds"
mkdir -p "$image_seeds"
cp tests/fixtures/images/* "$image_seeds"/
printf 'GIF89a\0\0\0\0\x80\0\0\0\0\0\0\0\0,\0\0\0\0\0\0\0\0\0\x02\x02\x4c\x01\0;' >"$image_seeds/gen-gif-0x0.gif"
printf 'GIF89a\x01\0\x01\0\0\0\0!\xfe\x10abc' >"$image_seeds/gen-gif-cut-extension.gif"
head -c 45 tests/fixtures/images/pattern.png >"$image_seeds/gen-png-cut-phys.png"
# Files that cost gigabytes or seconds before the decoders were bounded, at
# the fuzzer's length: a tEXt chunk claiming 2 GiB, zTXt chunks of 8 MiB
# inflated, image data going on with zeros past the last row, RLE8 runs past
# the top row, a clear code before every GIF pixel, a progressive JPEG with
# one scan repeated 256 times.
python3 - "$image_seeds" tests/fixtures/images/pattern_progressive.jpg <<'EOF'
import struct, sys, zlib
out, jpeg = sys.argv[1], open(sys.argv[2], 'rb').read()
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
ihdr = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
iend = chunk(b'IEND', b'')
open(out + '/gen-png-text-2g.png', 'wb').write((ihdr + struct.pack('>I', 0x7fffffff) + b'tEXt').ljust(88, b'a'))
ztxt = chunk(b'zTXt', b'k\0\0' + zlib.compress(b'\0' * (8 << 20), 9))
open(out + '/gen-png-ztxt.png', 'wb').write(ihdr + ztxt * 4 + chunk(b'IDAT', zlib.compress(b'\0' * 4)) + iend)
z = zlib.compressobj(9)
idat = z.compress(b'\0' * 4) + z.compress(b'\0' * (48 << 20)) + z.flush()
open(out + '/gen-png-idat-tail.png', 'wb').write(ihdr + chunk(b'IDAT', idat) + iend)
rle = b'\0\0' * 16 + b'\xff\x01\0\0' * 8000 + b'\0\x01'
info = struct.pack('<IiiHHIIiiII', 40, 256, 16, 1, 8, 1, len(rle), 0, 0, 2, 0)
open(out + '/gen-bmp-rle8-past-top.bmp', 'wb').write(
    b'BM' + struct.pack('<IHHI', 62 + len(rle), 0, 0, 62) + info + b'\0\0\0\0\xff\xff\xff\0' + rle)
pair = 0x100 | 1 << 9
data = (pair | pair << 18 | pair << 36 | pair << 54).to_bytes(9, 'little') * 6000
blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
open(out + '/gen-gif-clear-codes.gif', 'wb').write(
    b'GIF89a' + struct.pack('<HHBBB', 4096, 4096, 0x87, 0, 0) + b'\0\0\0\xff\xff\xff' + b'\0' * 762
    + b',' + struct.pack('<HHHHB', 0, 0, 4096, 4096, 0) + b'\x08' + blocks + b'\0;')
# The progressive fixture with its last scan repeated.
last = jpeg.rindex(b'\xff\xda')
open(out + '/gen-jpeg-256-scans.jpg', 'wb').write(jpeg[:last] + jpeg[last:-2] * 256 + b'\xff\xd9')
EOF

echo "--- fuzzing the images for $image_seconds s ($(ls "$image_seeds" | wc -l) seeds, $(ls "$image_corpus" | wc -l) corpus files)"
"$build/fuzz/image_fuzzer" \
  -max_total_time="$image_seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -artifact_prefix="$artifacts/image-" -print_final_stats=1 \
  "$image_corpus" "$image_seeds"

# Difficulty tables: a page with the meta tag, headers and data of every
# shape the reader takes, and their edges.
table_corpus=$build/table-corpus
table_seeds=$build/table-seeds
mkdir -p "$table_corpus"
rm -rf "$table_seeds"
mkdir -p "$table_seeds"
printf '<html><head><meta name="bmstable" content="data/header.json"><META NAME=bmstable CONTENT=../h.json></head></html>' \
  >"$table_seeds/gen-page.html"
printf '{"name": "Seed table", "symbol": "sd", "data_url": ["a.json", "https://h/b.json"], "level_order": ["1", "2", 3, "X"]}' \
  >"$table_seeds/gen-header.json"
printf '{"name": "One", "symbol": "", "data_url": "data:application/json,[]"}' >"$table_seeds/gen-header-one.json"
printf '[{"md5": "%s", "level": "1", "title": "t", "artist": "a", "url": "u", "url_diff": "d", "comment": "c"}, {"sha256": "%s", "level": 2}, {"md5": "%s", "level": "1"}, {"level": "3"}, {"md5": 5, "level": null}]' \
  "$(printf 'a%.0s' $(seq 32))" "$(printf 'b%.0s' $(seq 64))" "$(printf 'a%.0s' $(seq 32))" >"$table_seeds/gen-data.json"
printf '[{"md5": "", "level": "\u0000\u001f"}, {"sha256": "zz", "level": "%s"}]' "$(printf 'x%.0s' $(seq 300))" \
  >"$table_seeds/gen-data-edges.json"

echo "--- fuzzing the tables for $table_seconds s ($(ls "$table_seeds" | wc -l) seeds, $(ls "$table_corpus" | wc -l) corpus files)"
"$build/fuzz/table_fuzzer" \
  -max_total_time="$table_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/table-" -print_final_stats=1 \
  "$table_corpus" "$table_seeds"
