#!/usr/bin/env bash
# bmson charts through the real program: a sound-only play of a chart whose
# notes slice one ramp-shaped sound, captured by SDL's disk audio writer (each
# sample tells the file position it came from, so every slice's start, end and
# cut is read off the capture); --scan of a tree with bmson files in any case;
# and refused files: too large (a sparse 300 MB file, a device), too deep,
# without init_bpm, not JSON.
# Usage: bmson.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$(realpath "$1")
src=$2
scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=$scratch/data
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- slicing, in the disk writer's output
# ramp.wav: 52920 frames (1.2 s) of 16-bit mono, sample f = 1 + f // 2.
mkdir play && python3 - play/ramp.wav <<'EOF'
import array, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(array.array("h", (1 + f // 2 for f in range(52920))).tobytes())
w.close()
EOF
# 120 BPM at resolution 240: a beat (240 pulses) is 500 ms, 22050 frames.
#   y 0    c false        plays file 0-500 ms, cut at y 240
#   y 240  c true         500-1000 ms
#   y 480  c false twice  0-250 ms once (two notes at one pulse share it)
#   y 600  c true, a long note to y 1080: 250-500 ms, cut at the next note
#   y 720  c true         500 ms to the file's end (the last slice)
cat > play/slices.bmson <<'EOF'
{"version": "1.0.0",
 "info": {"title": "slices", "init_bpm": 120, "mode_hint": "beat-7k", "resolution": 240},
 "sound_channels": [{"name": "ramp.wav", "notes": [
   {"x": 1, "y": 0, "l": 0, "c": false}, {"x": 2, "y": 240, "l": 0, "c": true},
   {"x": 3, "y": 480, "l": 0, "c": false}, {"x": 4, "y": 480, "l": 0, "c": false},
   {"x": 5, "y": 600, "l": 480, "c": true}, {"x": 1, "y": 720, "l": 0, "c": true}]}]}
EOF
( cd play && python3 "$src/tests/e2e/audio_onsets.py" run 512 out.raw writes.txt \
    timeout -s KILL 60 "$bin" -X -q slices.bmson > stdout 2> stderr
  echo $? > status )
if [ "$(cat play/status)" != 0 ]; then
    fail "slices play: status $(cat play/status): $(tail -c 500 play/stderr)"
else
    python3 - play/out.raw <<'EOF' || failures=$((failures + 1))
import array, sys
data = array.array("h", open(sys.argv[1], "rb").read())
left = data[0::2]
# Clean pieces: runs where the sample rises by 0 or 1 a frame, at about half
# a step a frame (one slice alone; overlaps sum to other slopes), long enough
# to count. A piece gives the file positions it covers: 2 * (v - 1).
pieces, start = [], None
for i in range(1, len(left) + 1):
    ok = i < len(left) and left[i] > 0 and left[i - 1] > 0 and 0 <= left[i] - left[i - 1] <= 1
    if ok and start is None:
        start = i - 1
    if not ok and start is not None:
        n = i - start
        rise = left[i - 1] - left[start]
        if n >= 2000 and abs(rise / n - 0.5) < 0.01:
            pieces.append((2 * (left[start] - 1), 2 * (left[i - 1] - 1)))
        start = None
slack = 2048  # 46 ms: mixer buffers, frames and a busy machine's scheduling
want = [(0, 22050), (22050, 44100), (0, 11025), (11025, 22050), (22050, 52918)]
names = ["c false", "c true", "two notes at one pulse", "long note, cut at the next note", "last slice"]
bad = len(pieces) != len(want)
for (a, b), (wa, wb), name in zip(pieces, want, names):
    # A piece may lose its first or last frames to a neighbour's overlap,
    # never run past its slice.
    if not (wa <= a <= wa + slack and wb - slack <= b <= wb + (2 if name == "last slice" else 0)):
        bad = True
        print(f"FAIL: slice '{name}' covers file frames {a}-{b}, wanted {wa}-{wb}")
if bad:
    print(f"FAIL: pieces {pieces}, wanted {want}")
    sys.exit(1)
EOF
fi

# --- the scan: .bmson in any case, indexed with its own fields; a refused
# one is listed as unreadable.
mkdir -p songs/a songs/b
cat > songs/a/SONG.BMSON <<'EOF'
{"info": {"title": "Scanned", "artist": "Someone", "level": 9, "init_bpm": 150,
  "mode_hint": "beat-5k", "eyecatch_image": "eye.png", "banner_image": "banner.png"},
 "bpm_events": [{"y": 960, "bpm": 300}],
 "sound_channels": [{"name": "a.wav", "notes": [{"x": 1, "y": 0}, {"x": 8, "y": 960}, {"x": 2, "y": 1200, "l": 240}]}]}
EOF
printf '{"info": {"title": "no tempo"}}' > songs/b/broken.bmson
printf '#TITLE Plain\n#BPM 120\n#00111:01\n' > songs/b/plain.bms
out=$(timeout -s KILL 30 "$bin" --scan songs 2> scan_err.txt); status=$?
[ "$status" -eq 0 ] || fail "scan: status $status: $(cat scan_err.txt)"
case $out in "3 charts found, 2 new,"*) ;; *) fail "scan summary: [$out]" ;; esac
row=$(sqlite3 data/library.db "SELECT title, artist, playlevel, notes, bpm_min, bpm_max, layout, stagefile, banner, length(sha256)
                               FROM charts WHERE CAST(path AS TEXT) = 'a/SONG.BMSON'")
[ "$row" = "Scanned|Someone|9|3|150.0|300.0|5KEY|eye.png|banner.png|64" ] || fail "bmson row: [$row]"
n=$(sqlite3 data/library.db "SELECT count(*) FROM charts WHERE CAST(path AS TEXT) = 'b/broken.bmson'")
[ "$n" = 0 ] || fail "the refused chart was indexed"
n=$(sqlite3 data/library.db "SELECT count(*) FROM unreadable WHERE CAST(path AS TEXT) = 'b/broken.bmson'")
[ "$n" = 1 ] || fail "the refused chart is not listed as unreadable"

# --- refused files: a clear message and status 1, at once.
refused() {  # name, expected part of the message
    local out status
    out=$(SDL_AUDIODRIVER=dummy timeout -s KILL 20 "$bin" -X -q "$1" 2>&1 </dev/null); status=$?
    [ "$status" -eq 1 ] || fail "$1: status $status"
    grep -qF "Couldn't load bmson file: $1 ($2" <<<"$out" || fail "$1: message [$(tail -c 300 <<<"$out")]"
}
truncate -s 300M huge.bmson
refused huge.bmson "larger than 32 MiB"
ln -s /dev/zero zero.bmson
refused zero.bmson "larger than 32 MiB"
python3 -c 'print("{\"info\": {\"init_bpm\": 1}, \"x\": " + "[" * 10000 + "]" * 10000 + "}")' > deep.bmson
refused deep.bmson "nested deeper than 32 levels"
printf '{"info": {"title": "t"}, "sound_channels": []}' > notempo.bmson
refused notempo.bmson "no info.init_bpm"
printf '#TITLE a BMS chart named bmson\n#00111:01\n' > text.BMSON
refused text.BMSON "invalid JSON"
refused missing.bmson "No such file"

[ "$failures" -eq 0 ] && echo "all bmson checks passed"
[ "$failures" -eq 0 ]
