#!/usr/bin/env bash
# The scan under limits of the machine. Under a process limit of 1 to 6
# (prlimit --nproc, for user nobody of its own, since root is exempt) the
# scan carries on with the threads it could start, down to the calling one
# alone, and indexes every chart. Under an address-space limit (ulimit -v) a
# chart too big to read is counted unreadable and remembered as such, the
# others are indexed, and the song select started on that library does not
# end with the memory error either.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
need_commands prlimit sqlite3 setpriv
[ "$(id -u)" -eq 0 ] || skip "needs root to run the scan as user nobody"
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
chmod 755 "$scratch"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Other processes of nobody count against the limit too: they only make
# fewer threads possible, which the scan must bear all the same.

mkdir -p songs/a songs/b
for i in $(seq 1 40); do printf '#TITLE %d\n#BPM 120\n#00111:01\n' "$i" > "songs/$(( i % 2 ))$i.bms"; done
mv songs/0*.bms songs/a/ && mv songs/1*.bms songs/b/
chmod -R a+rwX "$scratch"

# Threads: the process itself counts as one of the limit.
for n in 1 2 3 6; do
  export QUORVELLE_DATA_DIR=$scratch/data-nproc-$n
  out=$(timeout -s KILL 60 "${as_nobody[@]}" prlimit --nproc=$n "$bin" --scan songs 2> err.txt)
  status=$?
  [ "$status" -eq 0 ] || fail "--nproc=$n: status $status [$(tail -c 300 err.txt)]"
  [ "$out" = "40 charts found, 40 new, 0 changed, 0 removed, 0 unreadable" ] || fail "--nproc=$n: [$out]"
done

# Memory: a chart of 4 million notes (8 MB; the reader needs about 200 MB
# for it) under an address-space limit 80 MB above what the program needs
# to start, which the small charts fit in and that one does not.
export QUORVELLE_DATA_DIR=$scratch/data-memory
python3 - <<'PY'
with open("songs/b/huge.bms", "w") as f:
    f.write("#TITLE Huge\n#BPM 120\n")
    for m in range(1000):
        f.write("#%03d11:%s\n" % (m, "01" * 4000))
PY
base=""
for lim in $(seq 100000 20000 1500000); do
  (ulimit -v $lim && "$bin" --version > /dev/null 2>&1) && { base=$lim; break; }
done
# A build under AddressSanitizer reserves terabytes of address space and
# cannot start under any such limit.
[ -n "$base" ] || skip "the program cannot start under ulimit -v (a sanitizer build)"
limit=$((base + 80000))
echo "the program starts under ulimit -v $base; the scan runs under $limit"
out=$( (ulimit -v $limit && exec timeout -s KILL 60 "$bin" --scan songs) 2> err.txt)
status=$?
[ "$status" -eq 0 ] || fail "ulimit -v: status $status [$(tail -c 300 err.txt)]"
[ "$out" = "41 charts found, 40 new, 0 changed, 0 removed, 1 unreadable" ] || fail "ulimit -v: [$out]"
bad=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" "SELECT path FROM unreadable")
[ "$bad" = b/huge.bms ] || fail "the huge chart is not remembered as unreadable: [$bad]"
out=$( (ulimit -v $limit && exec timeout -s KILL 60 "$bin" --scan songs) 2> err.txt)
[ "$out" = "41 charts found, 0 new, 0 changed, 0 removed, 1 unreadable" ] || fail "ulimit -v, again: [$out]"

# The song select scans the same library in its window on a fresh data
# folder, under a limit with room for its window and fonts besides; SIGTERM
# (as closing the window) then ends it. A chart memory ran out for while
# others were read is read again alone: every chart is accounted for.
export QUORVELLE_DATA_DIR=$scratch/data-select
(ulimit -v $((limit + 40000)) && exec "$bin" songs) > out.txt 2> err.txt &
pid=$!
for _ in $(seq 1 200); do
  n=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" \
    'SELECT (SELECT count(*) FROM charts) + (SELECT count(*) FROM unreadable)' 2>/dev/null || echo 0)
  [ "${n:-0}" -gt 0 ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
[ "$status" -eq 0 ] || fail "song select under ulimit -v: status $status [$(tail -c 300 err.txt)]"
! grep -q 'memory error' err.txt || fail "the song select ended with the memory error"
n=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" 'SELECT count(*) FROM charts WHERE path NOT LIKE "%huge%"')
[ "$n" = 40 ] || fail "song select under ulimit -v indexed $n of the 40 small charts [$(tail -c 300 err.txt)]"
n=$(sqlite3 "$QUORVELLE_DATA_DIR/library.db" \
  'SELECT (SELECT count(*) FROM charts) + (SELECT count(*) FROM unreadable)')
[ "$n" = 41 ] || fail "song select under ulimit -v: $n of 41 charts indexed or remembered unreadable"

rm -f songs/b/huge.bms
echo "$failures failures"
[ "$failures" -eq 0 ]
