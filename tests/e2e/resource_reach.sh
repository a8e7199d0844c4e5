#!/usr/bin/env bash
# Resource names that reach out of the chart's package, under strace: a play
# and the song select given ../../(...)/etc/passwd, /etc/passwd and a link to
# it as sounds, images, stage file, banner and preview never open it;
# each name is refused with one warning; a FIFO named as a sound is never
# opened (the play does not hang on it).
# Usage: resource_reach.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$(realpath "$1")
scratch=$(realpath -m "$3")
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
need_commands strace
rm -rf "$scratch" && mkdir -p "$scratch/lib/pkg/a" && cd "$scratch" || exit 1
export QUORVELLE_DATA_DIR=$scratch/data
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Enough levels to reach the root from any scratch folder.
far=../../../../../../../../../../../../../../../../etc/passwd
preview=../../../../../../../../../../../../../../../../etc//passwd
cat > lib/pkg/a/chart.bms <<CHART
#TITLE Reach
#BPM 240
#BANNER $far
#PREVIEW $preview
#STAGEFILE /etc/passwd
#WAV01 $far
#WAV02 fifo.wav
#BMP01 $far
#BMP02 leak.png
#00111:0102
#00104:0102
CHART
ln -s /etc/passwd lib/pkg/a/leak.png
mkfifo lib/pkg/a/fifo.wav

# Only what the program does counts: a shell started without HOME reads the
# password file itself before it execs the program.
opens_passwd() {
  sed -n "\|execve(\"$bin\"|,\$p" "$1" | grep -E '(open|openat|openat2|execve)\(.*etc/+passwd'
}

# A play in a window (images and the stage file are loaded).
timeout -s KILL 60 strace -f -qq -e trace=%file -o trace.play "$bin" -w lib/pkg/a/chart.bms > out.play 2> err.play
status=$?
[ "$status" -eq 0 ] || fail "play: status $status: $(cat err.play)"
opens_passwd trace.play && fail "the play opened /etc/passwd"
grep -E 'open.*fifo\.wav' trace.play && fail "the play opened the FIFO"
[ "$(grep -cF "resource $far lies outside the chart's folder: not opened" err.play)" -eq 1 ] ||
  fail "play: not one warning for $far: $(cat err.play)"
[ "$(grep -c "resource /etc/passwd lies outside" err.play)" -eq 1 ] || fail "play: not one warning for /etc/passwd"
grep -q "resource lib/pkg/a/leak.png lies outside" err.play || fail "play: the link out is not refused: $(cat err.play)"

# The song select shows the first chart's banner and plays its preview: both
# asked for, both refused.
# SDL takes SIGTERM as the window closed; the shell's pid is the program's.
timeout -s KILL 60 strace -f -qq -e trace=%file -o trace.select \
  bash -c 'echo $$ > select.pid; exec "$0" lib' "$bin" > out.select 2> err.select &
tracer=$!
for _ in $(seq 300); do
  grep -qF "$far lies" err.select && grep -qF "$preview lies" err.select && break
  sleep 0.1
done
sleep 0.3
kill -TERM "$(cat select.pid)"
wait "$tracer"
status=$?
[ "$status" -eq 0 ] || fail "select: status $status: $(cat err.select)"
opens_passwd trace.select && fail "the song select opened /etc/passwd"
[ "$(grep -cF "resource $far lies outside the chart's folder: not opened" err.select)" -eq 1 ] ||
  fail "select: not one warning for the banner: $(cat err.select)"
[ "$(grep -cF "resource $preview lies outside the chart's folder: not opened" err.select)" -eq 1 ] ||
  fail "select: not one warning for the preview: $(cat err.select)"

[ "$failures" -eq 0 ] && echo "PASS: resource names stay in their package"
exit $((failures > 0))
