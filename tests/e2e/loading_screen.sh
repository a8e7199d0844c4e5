#!/usr/bin/env bash
# The loading screen in the real program: autoplay over a stage image found
# through the fallback extensions, the same quiet (-q), and stage images that
# are missing or not images at all. Each run (side by side, in a directory of
# its own) shows the screen for its three seconds and ends with status 0 and
# nothing on the standard output. A Shift-JIS title is drawn in the font
# fontconfig finds without a word, and with QUORVELLE_FONT naming no font, in
# boxes after one warning.
set -u
bin=$1 src=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() { # name stagefile options...
  local dir=$1 stage=$2
  shift 2
  mkdir -p "$dir" && cd "$dir" || return
  cp "$src/tests/fixtures/stage/stage.png" stage.png
  echo "not an image" > broken.png
  local title="A title long enough that the loading screen has to cut it at its end"
  case $dir in
    japanese) title=$'\x96\xe9\x96\xbe\x82\xaf\x82\xcc\x83\x5c\x83\x69\x83\x5e' ;; # 夜明けのソナタ in Shift-JIS
    nofont) title=$'\x96\xe9\x96\xbe\x82\xaf'; export QUORVELLE_FONT=/nonexistent/font.ttf ;;
  esac
  printf '#TITLE %s\n#ARTIST Nobody\n#GENRE TEST\n#BPM 240\n#STAGEFILE %s\n' "$title" "$stage" > song.bms
  local start=$(date +%s%N)
  timeout -s KILL 30 "$bin" -v -w "$@" song.bms > out.txt 2> err.txt
  echo $? > status
  echo $((($(date +%s%N) - start) / 1000000)) > took
}

cases=("fallback stage.bmp" "quiet stage.png -q" "broken broken.png" "missing missing.png -q"
       "japanese stage.png" "nofont stage.png")
for c in "${cases[@]}"; do
  (run $c) &
done
wait

for c in "${cases[@]}"; do
  set -- $c
  [ "$(cat "$1/status")" -eq 0 ] || fail "$1: status $(cat "$1/status")"
  [ ! -s "$1/out.txt" ] || fail "$1: printed [$(cat "$1/out.txt")]"
  [ "$(cat "$1/took")" -ge 3000 ] || fail "$1: loading screen left after $(cat "$1/took") ms"
done
grep -q "Warning" japanese/err.txt && fail "japanese: warned [$(cat japanese/err.txt)]"
[ "$(grep -c "Warning" nofont/err.txt)" -eq 1 ] || fail "nofont: warnings [$(cat nofont/err.txt)]"
grep -qx "\*\*\* Warning: cannot open the font /nonexistent/font.ttf; characters beyond ASCII show as boxes" \
  nofont/err.txt || fail "nofont: [$(cat nofont/err.txt)]"

[ "$failures" -eq 0 ] && echo "all loading screen runs passed"
exit $((failures > 0))
