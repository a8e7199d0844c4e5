#!/usr/bin/env bash
# Installation and packaging end to end, from the already built tree:
# `cmake --install` into a scratch prefix puts the player, its manual page, the
# desktop entry, the chart file types and the icon in place, and each passes
# its own checker; with the types installed, xdg-mime names song.BME and picks
# the desktop entry for it, and launching the entry on a chart plays it;
# the manual page and the README document every option and variable;
# `cpack -G DEB` wraps the same files in a .deb whose dependencies come from
# the libraries the player links. (One script, since both the install and
# cpack write the build tree's install manifest.)
# Usage: install.sh <quorvelle binary> <source dir> <scratch dir>
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
scratch=$3
build=$(dirname "$bin")
rm -rf "$scratch" && mkdir -p "$scratch"
scratch=$(realpath "$scratch")
export QUORVELLE_DATA_DIR=${QUORVELLE_DATA_DIR:-$scratch/data}  # normal plays record scores: never at home
prefix="$scratch/prefix"
share="$prefix/share"
failures=0
passes=0

fail() {
    echo "FAIL: $what: $*"
    failures=$((failures + 1))
}
pass() { passes=$((passes + 1)); }
# check <description> <command...>: the command must succeed.
check() {
    what=$1
    shift
    if "$@"; then pass; else fail "$*"; fi
}
# quiet <description> <command...>: the command must succeed and print nothing.
quiet() {
    what=$1
    shift
    local out
    out=$("$@" 2>&1)
    local status=$?
    if [ "$status" -ne 0 ] || [ -n "$out" ]; then fail "status $status, output: $out"; else pass; fi
}

# --- the installed files
what="cmake --install"
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then pass
else fail "$(cat "$scratch/install.log")"; fi

man_page="$share/man/man6/quorvelle.6"
desktop="$share/applications/quorvelle.desktop"
mime_xml="$share/mime/packages/quorvelle.xml"
icon="$share/icons/hicolor/scalable/apps/quorvelle.svg"
check "the player" test -x "$prefix/bin/quorvelle"
what="the installed player runs"
[ "$("$prefix/bin/quorvelle" -V)" = "Quorvelle 2.0.0 alpha 2" ] && pass || fail "-V printed something else"
for f in "$man_page" "$desktop" "$mime_xml" "$icon"; do check "installed $f" test -s "$f"; done

# --- the manual page: no warning from groff or man
quiet "groff -ww" groff -ww -man -z "$man_page"
what="man --warnings"
out=$(man --warnings -l "$man_page" 2>&1 >/dev/null)
[ -z "$out" ] && pass || fail "$out"
what="man renders the sections"
page=$(MANWIDTH=100 man -l "$man_page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "KEY BINDINGS" ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$page" || fail "no $section section"
done
pass

# Every option the parser knows (its table of long options and the usage
# text's short ones), and every variable, in both the manual page and README.
# (--calibrate, which the usage text leaves out, is checked in the page alone.)
long_options=$(grep -o '"[ a-zA-Z]--[a-z-]*"' "$src/src/shell/options.cpp" | cut -c3- | tr -d '"' |
               grep -vx -- --calibrate | sort -u)
short_options="h V a v x X w q m s S r R k K B M j"
variables="QUORVELLE_1P_KEYS QUORVELLE_2P_KEYS QUORVELLE_PMS_KEYS QUORVELLE_SPEED_KEYS
  QUORVELLE_AUDIO_BUFFER QUORVELLE_OFFSET QUORVELLE_FPS QUORVELLE_FONT QUORVELLE_SOUND_BUDGET QUORVELLE_IMAGE_BUDGET"
# The page as plain text, unhyphenated, in long lines.
roff=$(groff -man -Tascii -rHY=0 -rLL=250n -P-cbou "$man_page" 2>/dev/null)
readme="$src/README.md"
what="the documented options"
[ "$(wc -w <<<"$long_options")" -ge 23 ] || fail "read only $(wc -w <<<"$long_options") long options"
for o in $long_options; do
    grep -q -- "$o\\b" <<<"$roff" || fail "$o is not in the manual page"
    grep -q -- "\`$o\\b" "$readme" || fail "$o is not in README"
done
for o in $short_options; do
    grep -Eq -- "-$o([^a-zA-Z]|$)" <<<"$roff" || fail "-$o is not in the manual page"
    grep -Eq -- "\`-$o([^a-zA-Z]|$)" "$readme" || fail "-$o is not in README"
done
for v in $variables QUORVELLE_XXy_KEY; do
    grep -q "$v" <<<"$roff" || fail "$v is not in the manual page"
done
grep -q -- "--calibrate" <<<"$roff" || fail "--calibrate is not in the manual page"
grep -q "QUORVELLE_AUDIO_BUFFER" "$readme" || fail "QUORVELLE_AUDIO_BUFFER is not in README"
grep -q "QUORVELLE_FONT" "$readme" || fail "QUORVELLE_FONT is not in README"
pass

# --- the desktop entry
quiet "desktop-file-validate" desktop-file-validate "$desktop"
what="the desktop entry's fields"
grep -qx 'Exec=quorvelle -- %f' "$desktop" || fail "Exec is not 'quorvelle -- %f'"
grep -qx 'Icon=quorvelle' "$desktop" || fail "Icon is not the installed icon's name"
entry_types=$(grep '^MimeType=' "$desktop" | cut -d= -f2 | tr ';' '\n' | sed '/^$/d' | sort)
xml_types=$(grep -o '<mime-type type="[^"]*"' "$mime_xml" | cut -d'"' -f2 | sort)
[ "$entry_types" = "$(printf 'application/x-bmson\ntext/x-bme\ntext/x-bml\ntext/x-bms\ntext/x-pms')" ] ||
    fail "MimeType lists: $entry_types"
[ "$entry_types" = "$xml_types" ] || fail "the entry's types differ from the types defined: $xml_types"
pass

# --- the icon: a drawing that renders
what="the icon renders"
if rsvg-convert -w 48 -h 48 "$icon" -o "$scratch/icon.png" 2>"$scratch/rsvg.log"; then
    file "$scratch/icon.png" | grep -q 'PNG image data, 48 x 48' && pass || fail "$(file "$scratch/icon.png")"
else
    fail "$(cat "$scratch/rsvg.log")"
fi

# --- the file types, as a desktop sees them. xdg-mime asks the desktop's own
# tool: with GNOME named it uses gio, which reads the shared MIME database of
# XDG_DATA_HOME and XDG_DATA_DIRS (without a desktop it would ask file(1),
# which knows no installed types).
desk_env=(env XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share"
          XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/config")
quiet "update-mime-database" "${desk_env[@]}" update-mime-database "$share/mime"
quiet "update-desktop-database" "${desk_env[@]}" update-desktop-database "$share/applications"
mkdir -p "$scratch/charts"
what="xdg-mime query filetype"
for name in song.BME song.bme SONG.BMS a.Bml b.PMS c.pms; do
    ext=$(tr '[:upper:]' '[:lower:]' <<<"${name##*.}")
    printf '#PLAYER 1\n#BPM 120\n' >"$scratch/charts/$name"
    type=$("${desk_env[@]}" xdg-mime query filetype "$scratch/charts/$name" 2>&1)
    [ "$type" = "text/x-$ext" ] || fail "$name is '$type', wanted text/x-$ext"
done
for name in song.bmson SONG.BMSON; do
    printf '{"info": {"init_bpm": 120}}\n' >"$scratch/charts/$name"
    type=$("${desk_env[@]}" xdg-mime query filetype "$scratch/charts/$name" 2>&1)
    [ "$type" = "application/x-bmson" ] || fail "$name is '$type', wanted application/x-bmson"
done
pass
what="xdg-mime query default"
app=$("${desk_env[@]}" xdg-mime query default text/x-bme 2>&1)
[ "$app" = "quorvelle.desktop" ] && pass || fail "the default for text/x-bme is '$app'"

# Launching the entry on a chart, as a file manager does on a double click: a
# stand-in first on PATH records the arguments and runs the installed player
# headless on them. The chart's name begins with a dash: "--" keeps it a path.
what="launching the desktop entry"
mkdir -p "$scratch/launch"
cat >"$scratch/launch/quorvelle" <<EOF
#!/bin/sh
printf '[%s]\\n' "\$@" >"$scratch/launch/args"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY= timeout -s KILL 30 \\
    "$prefix/bin/quorvelle" "\$@" >"$scratch/launch/out" 2>"$scratch/launch/err" </dev/null
echo \$? >"$scratch/launch/status.tmp" && mv "$scratch/launch/status.tmp" "$scratch/launch/status"
EOF
chmod +x "$scratch/launch/quorvelle"
chart="$scratch/charts/-short SONG.BME"
printf '#PLAYER 1\n#TITLE launched\n#BPM 480\n#00111:01\n' >"$chart"
PATH="$scratch/launch:$PATH" "${desk_env[@]}" gio launch "$desktop" "$chart" >"$scratch/launch/gio.log" 2>&1 ||
    fail "gio launch: $(cat "$scratch/launch/gio.log")"
for _ in $(seq 300); do [ -e "$scratch/launch/status" ] && break; sleep 0.1; done
if [ ! -e "$scratch/launch/status" ]; then
    fail "the player did not finish"
elif [ "$(cat "$scratch/launch/args")" != "$(printf '[--]\n[%s]' "$chart")" ]; then
    fail "launched with: $(cat "$scratch/launch/args")"
elif [ "$(cat "$scratch/launch/status")" != 0 ] || ! grep -q "SCORE" "$scratch/launch/out"; then
    fail "status $(cat "$scratch/launch/status"); stdout: $(cat "$scratch/launch/out"); stderr: $(head -c 500 "$scratch/launch/err")"
else
    pass
fi

# --- the Debian package, made from the same build tree into the scratch dir
what="cpack -G DEB"
if (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb") >"$scratch/cpack.log" 2>&1; then pass
else fail "$(tail -n 20 "$scratch/cpack.log")"; fi
deb=$(ls "$scratch"/deb/quorvelle_*.deb 2>/dev/null | head -n 1)
what="the package's control fields"
if [ -z "$deb" ]; then
    fail "no .deb was made"
else
    info=$(dpkg-deb --info "$deb")
    grep -q '^ Package: quorvelle$' <<<"$info" || fail "no package name"
    grep -q '^ Version: 2\.0\.0~alpha2$' <<<"$info" || fail "version: $(grep Version <<<"$info")"
    grep -q '^ Section: games$' <<<"$info" || fail "section: $(grep Section <<<"$info")"
    # dpkg-shlibdeps names the packages of the libraries the player links.
    depends=$(grep '^ Depends:' <<<"$info")
    for lib in libc6 libstdc++6 libsdl1.2debian libsdl-mixer1.2 libpng16-16 libjpeg62-turbo libgif7 libsndfile1 libsamplerate0; do
        grep -q "[ ,]$lib\\( (\\|,\\|$\\)" <<<"$depends" || fail "Depends lacks $lib: $depends"
    done
    pass
    what="the package's contents"
    contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
    for f in ./usr/bin/quorvelle ./usr/share/man/man6/quorvelle.6 ./usr/share/applications/quorvelle.desktop \
             ./usr/share/mime/packages/quorvelle.xml ./usr/share/icons/hicolor/scalable/apps/quorvelle.svg; do
        grep -qx -- "$f" <<<"$contents" || fail "no $f"
    done
    dpkg-deb -x "$deb" "$scratch/unpacked"
    [ "$("$scratch/unpacked/usr/bin/quorvelle" -V)" = "Quorvelle 2.0.0 alpha 2" ] || fail "the packaged player does not run"
    pass
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
