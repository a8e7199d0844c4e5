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
mkfifo fifo.bms

launch zero - -X /dev/zero
launch urandom - -X /dev/urandom
launch fifo - -w fifo.bms
for chart in nan neginf inf; do launch $chart - -X $chart.bms; done
launch full full -w two.bms
launch closed closed -w two.bms
launch autofull full -v -w two.bms
# A FIFO plays what is written into it.
cat two.bms > fifo.bms
wait

# Devices that never end are refused like an unreadable chart.
for dev in zero urandom; do
  [ "$(status_of $dev)" -eq 1 ] || fail "/dev/$dev: status $(status_of $dev)"
  grep -qx "Couldn't load BMS file: /dev/$dev" $dev.err || fail "/dev/$dev: message [$(head -c 200 $dev.err)]"
done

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

[ "$failures" -eq 0 ] && echo "all bad input checks passed"
exit "$failures"
