# The toolkit of the tests that run the engine under xboard. Sourced by each
# script, which CTest runs inside run_contained (its own session, its own time
# limit, and everything it started killed and reaped at the end).
#
#   require_tools xboard Xvfb ...     finds each tool (also in /usr/games) as $xboard,
#                                     $Xvfb, ...; skips the test (status 77) if one is missing
#   make_work_directory NAME          $work: a fresh directory, removed when the script
#                                     ends with no failure, kept (and named) otherwise
#   make_engine_directory DIR [RC]    a working directory for one engine, with the
#                                     start-up file RC (one command a line)
#   make_stubborn_opponent DIR        DIR/opponent.sh: the engine, deaf to `computer`,
#                                     so that `resign 0` in its start-up file holds
#   start_display                     a virtual display of its own as $DISPLAY
#   start_xboard OUT ARGS...          xboard without its window, on that display, in a
#                                     process group of its own; sets $xboard_group
#   wait_for SECONDS TEST ARGS...     runs TEST until it succeeds (0) or the time is up (1)
#   end_xboard                        ends xboard as a person would (SIGTERM), so that
#                                     its engines meet the end of their input
#   stop_xboard                       SIGKILL to xboard's group, reaped; the display stays
#   end_everything                    SIGKILL to every group started here, then reaps
#                                     them; runs by itself on every way out
#   engine_lines DEBUG                the lines the engine under test (xboard's first
#                                     engine) sent, from xboard's debug file
#   fail TEXT                         counts a failure; finish ends the script by them
#
# The opponent is a second instance of the engine itself, in a working directory of
# its own: it takes `setboard` and does not crash, and with a depth limit in its
# start-up file it plays the same moves however loaded the machine is. Time controls
# are generous, so that a time loss means the engine under test is at fault.

find_tool() { command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }; }

require_tools() {
  local tool path missing=()
  for tool in "$@"; do
    path=$(find_tool "$tool")
    [ -n "$path" ] || missing+=("$tool")
    printf -v "${tool//-/_}" '%s' "$path"
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: ${missing[*]} needed"
    exit 77
  fi
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

started_groups=()
display_group=
work=

end_everything() {
  local group
  for group in "${started_groups[@]}"; do
    [ "$group" = "${display_group:-}" ] || kill -KILL -- "-$group" 2>/dev/null
  done
  # The display last and gently first: Xvfb removes its lock file and socket
  # under /tmp when it ends on SIGTERM, not on SIGKILL.
  if [ -n "${display_group:-}" ]; then
    kill -TERM "$display_group" 2>/dev/null
    wait_for 10 eval '! kill -0 "$display_group" 2>/dev/null || case $(ps -o stat= -p "$display_group") in Z*) true ;; *) false ;; esac'
    kill -KILL -- "-$display_group" 2>/dev/null
  fi
  for group in "${started_groups[@]}"; do
    wait "$group" 2>/dev/null
  done
  started_groups=()
  display_group=
}

finish_on_exit() {
  local status=$?
  end_everything
  if [ -n "$work" ] && [ -d "$work" ]; then
    if [ "$status" -eq 0 ] && [ "$failures" -eq 0 ]; then
      rm -rf "$work"
    else
      echo "files kept in $work"
    fi
  fi
}
trap finish_on_exit EXIT
# A stop from outside still ends and reaps what was started.
trap 'exit 1' TERM INT HUP

make_work_directory() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/pelkar-$1-XXXXXX") || { echo "FAIL: no temporary directory"; exit 1; }
}

make_engine_directory() {
  mkdir -p "$1"
  printf '%b' "${2:-}" >"$1/pelkar.rc"
}

# Writes DIR/opponent.sh, the engine as an opponent that keeps its start-up
# file's settings: xboard's `computer` (which sets the resign threshold again)
# never reaches it, so with `resign 0` it plays on to the mate.
make_stubborn_opponent() {
  printf '#!/bin/sh\nsed -u "/^computer\\$/d" | exec "%s" xboard\n' "$engine" >"$1/opponent.sh"
  chmod +x "$1/opponent.sh"
}

# Starts "$@" in a process group of its own, in the background; sets $started.
start_group() {
  setsid "$@" &
  started=$!
  started_groups+=("$started")
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.25
  done
}

# Xvfb picks a free display itself and names it once it takes connections, so no
# two tests (nor any other program) can be handed the same one.
start_display() {
  local named=$work/display.number
  : >"$named"
  start_group "$Xvfb" -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$named" 2>"$work/xvfb.log"
  display_group=$started
  display_named() { [ -s "$named" ] || ! kill -0 "$display_group" 2>/dev/null; }
  wait_for 60 display_named
  local number
  number=$(tr -dc '0-9' <"$named")
  if [ -z "$number" ]; then
    echo "FAIL: the virtual display did not start"
    cat "$work/xvfb.log"
    exit 1
  fi
  export DISPLAY=:$number
}

# xboard saves its settings in the user's ~/.xboardrc when it ends: a test keeps
# them, so that it neither overwrites the user's settings nor races another test.
start_xboard() {
  local out=$1
  shift
  start_group "$xboard" -noGUI -saveSettingsOnExit false "$@" >>"$out" 2>&1
  xboard_group=$started
}

xboard_running() { kill -0 "$xboard_group" 2>/dev/null; }

# SIGKILL to xboard's group (xboard and its engines), which is then reaped; the
# display stays for the next game.
stop_xboard() {
  local group kept=()
  kill -KILL -- "-$xboard_group" 2>/dev/null
  wait "$xboard_group" 2>/dev/null
  for group in "${started_groups[@]}"; do
    [ "$group" = "$xboard_group" ] || kept+=("$group")
  done
  started_groups=("${kept[@]}")
}

end_xboard() {
  local referee
  referee=$(pgrep -g "$xboard_group" -x xboard)
  [ -n "$referee" ] && kill "$referee" 2>/dev/null
}

# True while a process of xboard's group runs the engine's command line.
engine_running() { pgrep -g "$xboard_group" -f "^$engine xboard" >/dev/null; }

engine_lines() { grep -E '^[0-9 ]*<first ?:' "$1" 2>/dev/null; }

# The moves the engine under test sent.
engine_move_count() {
  local count
  count=$(grep -cE '<first ?: move ' "$1" 2>/dev/null)
  echo "${count:-0}"
}
engine_first_move() { grep -m1 -oE '<first ?: move [^ ]*' "$1" | awk '{print $NF}'; }

# One line a game of a PGN file of xboard's: the game's number, "won", "lost" or
# "drawn" for the player whose PGN name holds NAME, that player's colour, the
# result, and the game's last comment (xboard's reason for the end).
game_verdicts() {
  awk -v name="$2" '
    function flush() {
      if (!game) return
      outcome = "drawn"
      if ((result == "1-0" && white ~ name) || (result == "0-1" && black ~ name)) outcome = "won"
      if ((result == "0-1" && white ~ name) || (result == "1-0" && black ~ name)) outcome = "lost"
      print game, outcome, (white ~ name ? "white" : "black"), result, last
    }
    /^\[Event / { flush(); game++; last = ""; next }
    /^\[White / { white = $0; next }
    /^\[Black / { black = $0; next }
    /^\[Result / { result = $2; gsub(/[]"]/, "", result); next }
    { text = $0; while (match(text, /\{[^}]*\}/)) { last = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH) } }
    END { flush() }' "$1"
}

finish() {
  if [ "$failures" -gt 0 ]; then
    exit 1
  fi
  exit 0
}
