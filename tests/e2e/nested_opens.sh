#!/usr/bin/env bash
# Files that name further files or addresses, given to the player as movies
# (.mpg, .mkv, .mp4) and as sounds (.wav, .mp3): an ffconcat list naming a
# movie beside the current directory, DASH manifests whose base URL is a
# file:// path outside the package or an http:// address on this machine, and
# an SDP session that would bind UDP ports and wait for RTP. Each runs alone
# under strace from a current directory other than the chart's; the player
# may open the chart, its directory, the named file, and what every run of it
# opens (libraries, fonts, devices, /proc and /sys, its home, and SDL_mixer's
# MIDI settings "timidity.cfg" in the current directory), and must make
# no connect and no bind. Each file is warned about as failing to load.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
bin=$(realpath "$1") scratch=$(realpath -m "$3")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
command -v strace >/dev/null || skip "strace is not installed (scripts/install-deps.sh installs it)"
strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
command -v ffmpeg >/dev/null || skip "ffmpeg makes the movie the lists point at"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A fresh home, so the font cache and settings the player reads are its own.
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/home/.cache XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME" run elsewhere
# What the lists point at: real media beside the current directory and
# outside the package, which a player that follows them would open.
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=s=64x64:r=25:d=1 \
  -c:v mpeg1video -f mpeg run/secret.mpg || exit 1
cp run/secret.mpg elsewhere/secret.mpg
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=s=64x64:r=25:d=1 \
  -c:v mpeg4 elsewhere/secret.mp4 || exit 1
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=d=1 run/secret.wav || exit 1

write_concat() {
  printf 'ffconcat version 1.0\nfile secret.mpg\nfile secret.wav\nfile %s/elsewhere/secret.mpg\n' "$scratch"
}
write_dash() { # base URL
  cat <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"
     type="static" mediaPresentationDuration="PT1S" minBufferTime="PT1S">
  <BaseURL>$1</BaseURL>
  <Period>
    <AdaptationSet mimeType="video/mp4" segmentAlignment="true">
      <Representation id="v" bandwidth="100000" codecs="mp4v.20.9" width="64" height="64">
        <BaseURL>$1</BaseURL>
        <SegmentBase indexRange="0-100"><Initialization range="0-100"/></SegmentBase>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4">
      <Representation id="a" bandwidth="64000" codecs="mp4a.40.2" audioSamplingRate="44100">
        <BaseURL>$1</BaseURL>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
MPD
}
write_sdp() {
  printf 'v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=session\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n'
  printf 'm=audio 25004 RTP/AVP 97\r\na=rtpmap:97 L16/44100/2\r\n'
  printf 'm=video 25006 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n'
}

#        kind        how to write it
kinds=(
  "concat     write_concat"
  "dash-file  write_dash file://$scratch/elsewhere/secret.mp4"
  "dash-http  write_dash http://127.0.0.1:25080/secret.mp4"
  "sdp        write_sdp"
)
# Each kind of file is named five times in one chart: three movies on the
# base layer and two sounds in the background.
names=(m.mpg m.mkv m.mp4 k.wav k.mp3)
cases=()
for k in "${kinds[@]}"; do
  read -r kind how <<<"$k"
  mkdir -p "pkg/$kind"
  for name in "${names[@]}"; do $how > "pkg/$kind/$name"; done
  printf '#TITLE Nested\n#BPM 240\n#BMP01 m.mpg\n#BMP02 m.mkv\n#BMP03 m.mp4\n#WAV01 k.wav\n#WAV02 k.mp3\n' > "pkg/$kind/c.bms"
  printf '#00004:010203\n#00001:0102\n#00211:01\n' >> "pkg/$kind/c.bms"
  cases+=("$kind")
done

run_one() { # case
  cd "$scratch/run" || exit 1
  timeout -s KILL 60 strace -f -qq -e trace=open,openat,openat2,connect,bind -o "$scratch/$1.trace" \
    "$bin" -v -w "$scratch/pkg/$1/c.bms" > "$scratch/$1.out" 2> "$scratch/$1.err"
  echo $? > "$scratch/$1.status"
}
export -f run_one
export bin scratch
printf '%s\n' "${cases[@]}" | xargs -P 4 -I{} bash -c 'run_one {}'

# The opens every run may make: the system's files and the player's home.
allowed_prefix='^(/usr/|/lib|/etc/|/proc/|/sys/|/dev/|/run/|/var/cache/fontconfig|/var/lib/|'"$HOME"'/)'
for c in "${cases[@]}"; do
  pkg=$scratch/pkg/$c
  status=$(cat "$c.status" 2>/dev/null || echo missing)
  [ "$status" = 0 ] || fail "$c: status $status"
  trace=$c.trace
  [ -s "$trace" ] || { fail "$c: no trace"; continue; }
  allowed=(-e "$pkg" -e "$pkg/" -e "$pkg/c.bms" -e "$bin" -e "$scratch/run/timidity.cfg")
  for name in "${names[@]}"; do
    grep -q "failed to load .*($name)" "$c.err" || fail "$c: no warning about $name [$(head -c 300 "$c.err")]"
    grep -qF "\"$pkg/$name\"" "$trace" || fail "$c: the trace does not show $name being opened"
    allowed+=(-e "$pkg/$name")
  done
  # Every path opened, made absolute against the current directory.
  reached=$(grep -E '(open|openat|openat2)\(' "$trace" |
    sed -nE 's/.*open(at2?)?\((AT_FDCWD, )?"([^"]*)".*/\3/p' |
    while IFS= read -r path; do
      case $path in /*) ;; *) path=$scratch/run/$path ;; esac
      printf '%s\n' "$path"
    done |
    grep -vE "$allowed_prefix" | grep -vxF "${allowed[@]}" | sort -u || true)
  [ -z "$reached" ] || fail "$c: opened beyond the package: $(tr '\n' ' ' <<<"$reached")"
  net=$(grep -E '(connect|bind)\(' "$trace" || true)
  [ -z "$net" ] || fail "$c: network calls: $(head -c 300 <<<"$net")"
done
echo "${#cases[@]} kinds of file, each as ${#names[@]} names, $failures failures"
[ "$failures" -eq 0 ]
