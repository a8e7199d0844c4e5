# Sourced by the end-to-end scripts: how a test that cannot run here says so.
# skip prints the reason and exits with the code CTest counts as skipped
# (SKIP_RETURN_CODE, set for every script in tests/CMakeLists.txt), never as
# passed. Under QUORVELLE_CI_NO_SKIP=1 (CI, which installs every package and
# runs as root) a skip is a failure: the test was meant to run there.
E2E_SKIP_CODE=77
skip() {
  echo "SKIP: $*"
  if [ "${QUORVELLE_CI_NO_SKIP:-}" = 1 ]; then
    echo "FAIL: skipped where every test must run (QUORVELLE_CI_NO_SKIP=1)"
    exit 1
  fi
  exit "$E2E_SKIP_CODE"
}
# Skips unless every command named is on the PATH.
need_commands() {
  local cmd
  for cmd; do
    command -v "$cmd" >/dev/null || skip "$cmd is not installed (scripts/install-deps.sh installs it)"
  done
}
