# Sourced by the scripts that drive a Python test in a real window (with
# skip.bash, for need_commands): run_in_xvfb SECONDS SCRIPT BIN SRC SCRATCH
# runs tests/e2e/SCRIPT.py BIN SCRATCH under a private Xvfb server, in a fresh
# scratch folder, killed after SECONDS; its status is the test's.
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
run_in_xvfb() {
  local seconds=$1 script=$2 bin src scratch
  bin=$(realpath "$3") src=$(realpath "$4") scratch=$(realpath -m "$5")
  rm -rf "$scratch" && mkdir -p "$scratch" || return 1
  # The unit tests' headless settings would keep SDL off the X server.
  unset SDL_VIDEODRIVER
  timeout -s KILL "$seconds" xvfb-run -a -s '-screen 0 1024x768x24' \
    python3 "$src/tests/e2e/$script.py" "$bin" "$scratch"
}
