#!/usr/bin/env bash
# The rooms' floors: the shell is the top and only calls down, and every room
# includes only the rooms below it.
# Usage: layering.sh PROGRAM SOURCE_DIR SCRATCH_DIR
set -u
src="$2/src"
fail=0

# includes ROOM: every room ROOM's files include, one per line.
includes() { grep -rhoE '^#include "[a-z_]+/' "$src/$1" | sed -E 's/^#include "//; s#/$##' | sort -u; }

# Nothing but the program entry and the shell itself names a shell header.
up=$(grep -rlE '^#include "shell/' "$src" | grep -vE "^$src/(shell/|main\.cpp$)")
if [ -n "$up" ]; then
  echo "These files below the shell include it:"; echo "$up"; fail=1
fi

# A room and the rooms it may use.
check_floor() {
  local room=$1 allowed=$2 dep
  for dep in $(includes "$room"); do
    case " $room $allowed " in
      *" $dep "*) ;;
      *) echo "src/$room includes src/$dep, a room above it"; fail=1 ;;
    esac
  done
}
# Every room, from the top down, with what each may use besides the rooms
# below it in this list. config and text use nothing; platform reads both.
rooms=(shell screens game tables library replay resources gfx input chart platform text config)
for i in "${!rooms[@]}"; do
  check_floor "${rooms[$i]}" "${rooms[*]:$((i + 1))}"
done
[ "$(ls "$src" | grep -vE '\.(cpp|h)$' | sort | tr '\n' ' ')" = "$(printf '%s\n' "${rooms[@]}" | sort | tr '\n' ' ')" ] ||
  { echo "a room is missing from the list of rooms: $(ls "$src")"; fail=1; }

[ $fail -eq 0 ] && echo "rooms in order"
exit $fail
