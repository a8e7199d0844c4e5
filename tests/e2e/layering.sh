#!/usr/bin/env bash
# The rooms' floors: the shell is the top and only calls down, and the rooms
# at the bottom (config, text, platform) include nothing above them.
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

# The bottom rooms, each with the rooms it may use.
check_floor() {
  local room=$1 allowed=$2 dep
  for dep in $(includes "$room"); do
    case " $room $allowed " in
      *" $dep "*) ;;
      *) echo "src/$room includes src/$dep, a room above it"; fail=1 ;;
    esac
  done
}
check_floor config ""
check_floor text ""
check_floor platform "config text"

[ $fail -eq 0 ] && echo "rooms in order"
exit $fail
