#!/usr/bin/env bash
# A data folder on a full filesystem (a 1 MiB tmpfs the test mounts in a
# mount namespace of its own, so the mount goes with the test): a play goes
# on and ends with status 0, its record failing with a warning, scores.db
# still sound and unchanged, never called damaged; once there is room again
# the next play is recorded. A scan that runs out of room fails with status
# 1 naming library.db, and its summary counts exactly the rows stored.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
if [ -z "${FULL_DISK_INNER:-}" ]; then
  command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a mount namespace here (needs root)"
  FULL_DISK_INNER=1 exec unshare -m --propagation private bash "$0" "$@"
fi
bin=$(realpath "$1") scratch=$(realpath -m "$3")
need_commands sqlite3
rm -rf "$scratch" && mkdir -p "$scratch/data" && cd "$scratch" || exit 1
mount -t tmpfs -o size=1m,mode=0700 tmpfs "$scratch/data" || skip "cannot mount a tmpfs here"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY= QUORVELLE_DATA_DIR=$scratch/data
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
plays() { sqlite3 data/scores.db 'SELECT count(*) FROM plays'; }
fill() { cat /dev/zero > data/filler 2>/dev/null; sync; }

# One note, a quarter of a second into the play.
printf '#TITLE Quick\n#BPM 960\n#00111:01\n' > quick.bms
timeout -s KILL 30 "$bin" -w quick.bms > /dev/null 2> err.txt
[ "$(plays)" = 1 ] || fail "the first play was not recorded [$(tail -c 300 err.txt)]"

fill
before=$(md5sum < data/scores.db)
timeout -s KILL 30 "$bin" -w quick.bms > out.txt 2> err.txt
status=$?
[ "$status" -eq 0 ] || fail "play on a full disk: status $status [$(tail -c 300 err.txt)]"
grep -q '^\*\*\* Warning: .*scores.db' err.txt || fail "no warning about the record: [$(tail -c 300 err.txt)]"
! grep -q 'damaged' err.txt || fail "a full disk was taken for a damaged file: $(grep damaged err.txt)"
grep -q "CLEARED\|FAILED" out.txt || fail "the play did not end with its results: [$(head -c 300 out.txt)]"
[ "$(md5sum < data/scores.db)" = "$before" ] || fail "scores.db changed on a full disk"

rm -f data/filler  # sqlite3 too needs room to read it
[ "$(sqlite3 data/scores.db 'PRAGMA integrity_check')" = ok ] || fail "scores.db fails integrity_check"
[ "$(plays)" = 1 ] || fail "plays after the full-disk play: $(plays)"
timeout -s KILL 30 "$bin" -w quick.bms > /dev/null 2> err.txt
[ "$(plays)" = 2 ] || fail "the play after room was made is not recorded [$(tail -c 300 err.txt)]"

# The scan: 3000 charts, with room in the data folder for a few hundred rows.
mkdir songs
for i in $(seq 1 3000); do printf '#TITLE Chart %d\n#BPM 120\n#00111:01\n' "$i" > "songs/c$i.bms"; done
avail=$(df --output=avail -k data | tail -1)
head -c $(( (avail - 400) * 1024 )) /dev/zero > data/filler
out=$(timeout -s KILL 60 "$bin" --scan songs 2> err.txt)
status=$?
rm -f data/filler
rows=$(sqlite3 data/library.db 'SELECT count(*) FROM charts')
echo "scan on a nearly full disk: [$out], $rows rows stored"
[ "$status" -eq 1 ] || fail "scan: status $status"
grep -q "^Couldn't write the song library $scratch/data/library.db" err.txt ||
  fail "scan: no message naming library.db: [$(tail -c 300 err.txt)]"
[[ "$out" =~ ^[0-9]+\ charts\ found,\ ${rows:-x}\ new, ]] || fail "the summary [$out] does not count the $rows rows stored"
[ "${rows:-0}" -gt 0 ] && [ "${rows:-0}" -lt 3000 ] || fail "$rows rows: the disk was not full mid-way"

umount "$scratch/data"
echo "$failures failures"
[ "$failures" -eq 0 ]
