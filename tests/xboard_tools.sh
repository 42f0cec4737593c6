# Shared by the tests that run the engine under xboard: finds the tools (also
# in /usr/games), skips the test with status 77 when one is missing, and counts
# failures. Sourced: require_tools xboard fairymax xvfb-run sets $xboard,
# $fairymax and $xvfb_run.

find_tool() { command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }; }

require_tools() {
  local tool path missing=0
  for tool in "$@"; do
    path=$(find_tool "$tool")
    [ -n "$path" ] || missing=1
    printf -v "${tool//-/_}" '%s' "$path"
  done
  if [ "$missing" -ne 0 ]; then
    echo "SKIPPED: $* are needed"
    exit 77
  fi
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
