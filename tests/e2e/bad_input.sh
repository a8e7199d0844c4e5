#!/usr/bin/env bash
# Charts and streams a new user could hand the player: devices and endless
# streams as the chart, a FIFO someone writes into, non-finite tempos and
# measure lengths that must not keep play from ending, and results that
# cannot be written (a full disk, a closed standard output). The runs go in
# parallel; each leaves NAME.out, NAME.err and NAME.status.
set -u
bin=$1 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$scratch/data}  # normal plays record scores: never at home
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

launch() { # name stdout-redirection args...
  local name=$1 out=$2
  shift 2
  (
    case $out in
      full) timeout -s KILL 30 "$bin" "$@" > /dev/full 2> "$name.err" ;;
      closed) timeout -s KILL 30 "$bin" "$@" >&- 2> "$name.err" ;;
      *) timeout -s KILL 30 "$bin" "$@" > "$name.out" 2> "$name.err" ;;
    esac
    echo $? > "$name.status"
  ) &
}
status_of() { cat "$1.status"; }

# 960 BPM: a measure lasts 250 ms; notes in measures 1 and 2, end at 4 (1 s).
printf '#BPM 960\n#00111:01\n#00212:01\n' > two.bms
printf '#BPM 960\n#BPM01 nan\n#00111:01\n#00108:01\n#00212:01\n' > nan.bms
printf '#BPM 960\n#BPM01 -inf\n#00111:01\n#00108:01\n#00212:01\n' > neginf.bms
printf '#BPM 960\n#00102:inf\n#00111:01\n#00212:01\n' > inf.bms
printf '#BPM 960\n#WAV01 missing.wav\n#WAV02 gone.ogg\n#00111:01\n#00212:02\n' > warn.bms
# WAV headers that crash SDL's own loader: 16-bit mono at 50 Hz, no channels,
# IMA ADPCM with a block align of 0.
python3 - <<'PY'
import struct
def wav(name, fmt, channels, rate, align, bits, extra=b""):
    data = bytes((i * 37) & 0xff for i in range(4000))
    body = struct.pack("<HHIIHH", fmt, channels, rate, rate * align, align, bits) + extra
    chunk = b"WAVEfmt " + struct.pack("<I", len(body)) + body + b"data" + struct.pack("<I", len(data)) + data
    open(name, "wb").write(b"RIFF" + struct.pack("<I", len(chunk)) + chunk)
wav("low.wav", 1, 1, 50, 2, 16)
wav("none.wav", 1, 0, 44100, 2, 16)
wav("adpcm.wav", 0x11, 1, 44100, 0, 4, struct.pack("<HH", 2, 505))
PY
printf '#BPM 960\n#WAV01 low.wav\n#WAV02 none.wav\n#WAV03 adpcm.wav\n#00111:01\n#00112:02\n#00113:03\n#00211:01\n' > crash.bms
# A chart file beyond 256 MiB (sparse: no disk is used) is refused unread.
truncate -s $((256 * 1024 * 1024 + 1)) big.bms
mkfifo fifo.bms

launch zero - -X /dev/zero
launch big - -X big.bms
launch urandom - -X /dev/urandom
launch fifo - -w fifo.bms
for chart in nan neginf inf; do launch $chart - -X $chart.bms; done
launch full full -w two.bms
launch closed closed -w two.bms
launch autofull full -v -w two.bms
launch warn - -X warn.bms
launch crash - -X crash.bms
# A FIFO plays what is written into it.
cat two.bms > fifo.bms
wait

# Devices that never end are refused like an unreadable chart.
for dev in zero urandom; do
  [ "$(status_of $dev)" -eq 1 ] || fail "/dev/$dev: status $(status_of $dev)"
  grep -qx "Couldn't load BMS file: /dev/$dev" $dev.err || fail "/dev/$dev: message [$(head -c 200 $dev.err)]"
done

[ "$(status_of big)" -eq 1 ] || fail "a chart beyond 256 MiB: status $(status_of big)"
grep -qx "Couldn't load BMS file: big.bms" big.err || fail "a chart beyond 256 MiB: [$(head -c 200 big.err)]"

[ "$(status_of fifo)" -eq 0 ] || fail "fifo: status $(status_of fifo)"
grep -q 'MISS     2' fifo.out || fail "fifo: results [$(cat fifo.out)]"

# A NaN tempo change and an infinite measure: sound-only play ends by itself.
for chart in nan neginf inf; do
  [ "$(status_of $chart)" -eq 0 ] || fail "$chart.bms: status $(status_of $chart) (137: it never ended)"
  last=$(tr '\r' '\n' < $chart.err | grep ' notes$' | tail -n 1)
  grep -q '/ 00:01.0 (@' <<<"$last" || fail "$chart.bms: duration in [$last]"
  grep -q 'nan' <<<"$last" && fail "$chart.bms: NaN on the status line [$last]"
done

# Results that cannot be written: status 1 and one line on stderr.
for run in full closed; do
  [ "$(status_of $run)" -eq 1 ] || fail "stdout $run: status $(status_of $run)"
  [ "$(grep -c 'results' $run.err)" -eq 1 ] || fail "stdout $run: [$(cat $run.err)]"
done
# With nothing to print (autoplay), a full disk is no failure.
[ "$(status_of autofull)" -eq 0 ] || fail "autoplay on a full disk: status $(status_of autofull)"

# No sound file brings the process down: each loads or is warned about.
[ "$(status_of crash)" -eq 0 ] || fail "crashing WAVs: status $(status_of crash)"
grep -q 'failed to load sound #WAV01 (low.wav)' crash.err || fail "50 Hz WAV: no warning"
grep -q 'failed to load sound #WAV02 (none.wav)' crash.err || fail "WAV without channels: no warning"

# Every warning starts a line of its own on the console, even right after the
# self-overwriting "Loading:" line: what follows the last carriage return of
# its line is the warning.
[ "$(status_of warn)" -eq 0 ] || fail "warnings: status $(status_of warn)"
[ "$(grep -c 'Warning' warn.err)" -eq 2 ] || fail "warnings: [$(cat warn.err)]"
while IFS= read -r line; do
  case $line in *Warning*) ;; *) continue ;; esac
  shown=${line##*$'\r'}
  [[ $shown == '*** Warning: failed to load sound #WAV0'* ]] || fail "warning not on a line of its own: [$shown]"
done < warn.err

[ "$failures" -eq 0 ] && echo "all bad input checks passed"
exit "$failures"
