#!/usr/bin/env bash
# What --scan opens, under strace, in a library full of links that lead out
# of it: to the root folder, to /etc/passwd and /etc/shadow, to the standard
# input, to /proc. Nothing through them is opened, no folder out of the
# library is listed, and only the two charts inside are indexed (one through
# a link from one place of the library to another).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
need_commands strace sqlite3
strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
rm -rf "$scratch" && mkdir -p "$scratch/lib/in" && cd "$scratch" || exit 1
export QUORVELLE_DATA_DIR=$scratch/data
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '#TITLE Inside\n#00111:01\n' > lib/in/a.bms
ln -s / lib/everything
ln -s /etc/passwd lib/passwd.bms
ln -s /etc/shadow lib/shadow.bme
ln -s /dev/stdin lib/stdin.bml
ln -s /proc lib/proc
ln -s in/a.bms lib/linked.bms
out=$(echo '#00111:01' | timeout -s KILL 60 strace -f -qq -e trace=open,openat,openat2 -o trace.txt \
  "$bin" --scan lib 2> err.txt)
status=$?
[ "$status" -eq 0 ] || fail "status $status [$(tail -c 300 err.txt)]"
[ "$out" = "2 charts found, 2 new, 0 changed, 0 removed, 0 unreadable" ] || fail "summary [$out]"
through=$(grep -E 'lib/(everything|passwd|shadow|stdin|proc)' trace.txt | head -5)
[ -z "$through" ] || fail "opened through a link out of the library: $through"
out_of=$(grep -E '"/etc/(passwd|shadow)"|"/proc/[0-9]' trace.txt | head -5)
[ -z "$out_of" ] || fail "opened outside the library: $out_of"
paths=$(sqlite3 data/library.db "SELECT CAST(path AS TEXT) FROM charts ORDER BY path" | tr '\n' ' ')
[ "$paths" = "in/a.bms linked.bms " ] || fail "indexed [$paths]"
echo "$failures failures"
[ "$failures" -eq 0 ]
