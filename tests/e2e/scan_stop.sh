#!/usr/bin/env bash
# The first scan of a big library stopped mid-way: SIGTERM to --scan, and to
# the song select scanning in its window (SDL turns SIGTERM into closing the
# window, as the window's close button does). Each ends well within a
# second, and what it wrote stays: --scan prints a summary that counts
# exactly the rows the index holds, and says it was stopped (status 1). The
# library is 12,000 hard links to one chart of 16,000 notes, so it takes disk
# space for one file and several seconds to scan whole.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
need_commands sqlite3 python3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
now_ms() { date +%s%3N; }

mkdir songs
{
  printf '#TITLE Many links\n#BPM 150\n'
  for m in $(seq 1 999); do printf '#%03d11:01010101010101010101010101010101\n' "$m"; done
} > one.bms
python3 - <<'PY'
import os
for d in range(120):
    os.mkdir(f"songs/p{d:03d}")
    for i in range(100):
        os.link("one.bms", f"songs/p{d:03d}/c{i}.bms")
PY

# Waits until the index holds rows (the scan has committed once), then
# sends SIGTERM and times the end.
stop_once_written() {
  local pid=$1 db=$2 n=0
  for _ in $(seq 1 300); do
    n=$(sqlite3 "$db" 'SELECT count(*) FROM charts' 2>/dev/null || echo 0)
    [ "${n:-0}" -gt 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  local start; start=$(now_ms)
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  took=$(( $(now_ms) - start ))
}

for way in scan window; do
  export QUORVELLE_DATA_DIR=$scratch/data-$way
  if [ $way = scan ]; then
    "$bin" --scan songs > out.txt 2> err.txt &
  else
    "$bin" songs > out.txt 2> err.txt &
  fi
  stop_once_written $! "$QUORVELLE_DATA_DIR/library.db"
  rows=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" 'SELECT count(*) FROM charts')
  echo "$way: SIGTERM acted in $took ms; $rows of 12000 charts indexed"
  [ "$took" -lt 1500 ] || fail "$way: SIGTERM took $took ms to act"
  [ "$rows" -gt 0 ] && [ "$rows" -lt 12000 ] || fail "$way: $rows rows: the scan was not stopped mid-way"
  check=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" 'PRAGMA integrity_check')
  [ "$check" = ok ] || fail "$way: integrity_check: $check"
  if [ $way = scan ]; then
    [ "$status" -eq 1 ] || fail "scan: status $status"
    [[ "$(cat out.txt)" =~ ^[0-9]+\ charts\ found,\ $rows\ new,\ 0\ changed,\ 0\ removed,\ 0\ unreadable$ ]] ||
      fail "scan summary [$(cat out.txt)] does not count the $rows rows stored"
    grep -q '^Scan stopped' err.txt || fail "scan: no word of the stop: [$(cat err.txt)]"
  else
    [ "$status" -eq 0 ] || fail "window: status $status [$(tail -c 300 err.txt)]"
  fi
  # The next scan takes up where the stopped one left off.
  out=$(timeout -s KILL 120 "$bin" --scan songs 2>/dev/null)
  [ "$out" = "12000 charts found, $((12000 - rows)) new, 0 changed, 0 removed, 0 unreadable" ] ||
    fail "$way: the scan after the stop: [$out]"
done

rm -rf songs
echo "$failures failures"
[ "$failures" -eq 0 ]
