#!/usr/bin/env bash
# A match under xboard (without its window, on a virtual display of its own) at a
# fast time control with pondering on, for a look at the engine in real play: the
# engine against a second instance of itself (in a working directory of its own),
# fairymax from the standard position, or stockfish through polyglot. Prints one
# line a game: the engine's colour, the result, xboard's reason, the clocks left
# at the end (seconds, White then Black, from the last time and otim xboard sent),
# and what went wrong: a loss on time, an illegal move, a `go` or opponent's move
# left unanswered (the clock ran out with the engine to move), a refused line.
# A sanitizer build's reports go where TSAN_OPTIONS="log_path=..." names.
# Run it inside run_contained, which ends and reaps everything it started:
#   build/tests/process_tools/run_contained 1800 benchmarks/xboard_match.sh \
#     build/pelkar self 20 0:10 "mt=4" [directory for the games]
# Usage: xboard_match.sh <pelkar> self|fairymax|stockfish <games> [time control,
#        minutes:seconds[+increment], or st=minutes:seconds for a fixed time per
#        move] [engine arguments] [directory the games and
#        debug file are copied to]
set -u

engine=$1
opponent=${2:-self}
games=${3:-10}
control=${4:-0:10}
increment=0
case $control in *+*) increment=${control#*+} control=${control%%+*} ;; esac
# "st=0:01" gives a fixed time per move instead of a time control.
clock=(-tc "$control" -inc "$increment")
case $control in st=*) control=${control#st=} clock=(-st "$control") ;; esac
arguments=${5:-}
keep=${6:-}
# The second instance's arguments, when they differ (OPPONENT_ARGUMENTS="mt=2").
opponent_arguments=${OPPONENT_ARGUMENTS:-$arguments}
. "$(dirname "$0")/../tests/xboard_tools.sh"
require_tools xboard Xvfb pgrep setsid

make_work_directory match
pgn=$work/games.pgn
debug=$work/debug.txt
output=$work/xboard.out
make_engine_directory "$work/tested" ''
make_engine_directory "$work/opponent" ''

case $opponent in
  self) second=(-scp "$engine xboard $opponent_arguments" -sd "$work/opponent" -sn opponent) ;;
  fairymax)
    require_tools fairymax
    second=(-scp "$fairymax" -sd "$work/opponent" -sn fairymax) ;;
  stockfish)
    require_tools stockfish polyglot
    printf '[PolyGlot]\nEngineCommand = %s\nEngineDir = %s\nLogFile = false\n[Engine]\nThreads = 1\nHash = 16\n' \
      "$stockfish" "$work/opponent" >"$work/opponent/stockfish.ini"
    second=(-scp "$polyglot $work/opponent/stockfish.ini" -sd "$work/opponent" -sn stockfish) ;;
  *) echo "unknown opponent $opponent"; exit 2 ;;
esac

start_display
start_xboard "$output" \
  -fcp "$engine xboard $arguments" -fd "$work/tested" -fn tested "${second[@]}" \
  -mg "$games" "${clock[@]}" -ponder -testClaims true -autoCallFlag true \
  -adjudicateDrawMoves 200 -sgf "$pgn" -debug -debugfile "$debug"

match_over() { grep -qE "final score|Failed to start|Error writing" "$output" 2>/dev/null || ! xboard_running; }
# No game outlasts both clocks (200 moves each at most, then adjudicated), however
# slow the engines run: the clock's own seconds and a minute more for each.
minutes=${control%%:*} seconds=${control#*:}
[ "$minutes" = "$control" ] && seconds=0
longest=$((2 * (10#$minutes * 60 + 10#${seconds:-0} + 200 * ${increment%%.*}) + 60))
# Under a fixed time per move: 200 moves each at that time.
[ "${clock[0]}" = -st ] && longest=$((400 * (10#$minutes * 60 + 10#${seconds:-0}) + 60))
wait_for $((games * longest + 60)) match_over || fail "the match did not finish"
end_xboard
wait_for 30 eval '! engine_running' || fail "the engine did not end when the interface closed"
end_everything

# The clocks xboard last sent to either engine in each game (centiseconds, the
# engine under test's then the opponent's); xboard names each game as it starts.
awk '
  /^New game \([0-9]+\)/ { if (game) print game, mine, theirs; game++; mine = theirs = "-" }
  / >first ?: time [0-9]+$/ || / >second ?: otim [0-9]+$/ { mine = $NF }
  / >first ?: otim [0-9]+$/ || / >second ?: time [0-9]+$/ { theirs = $NF }
  END { if (game) print game, mine, theirs }' "$debug" >"$work/clocks"

printf 'game\tengine\tresult\tclock W\tclock B\tnote\treason\n'
while read -r game outcome colour result reason; do
  read -r _ mine theirs < <(awk -v g="$game" '$1 == g' "$work/clocks")
  seconds() { [ "$1" = - ] && echo - || awk -v c="$1" 'BEGIN { printf "%.2f", c / 100 }'; }
  if [ "$colour" = white ]; then clock_white=$(seconds "${mine:--}") clock_black=$(seconds "${theirs:--}")
  else clock_white=$(seconds "${theirs:--}") clock_black=$(seconds "${mine:--}"); fi
  note=ok
  case $reason in
    *"on time"*) [ "$outcome" = lost ] && { note="ENGINE LOST ON TIME"; fail "game $game: $note"; } || note="opponent lost on time" ;;
    *[Ii]llegal*|*[Ff]alse*|*[Ff]orfeit*) [ "$outcome" = lost ] && { note="ENGINE LOST BY VERDICT"; fail "game $game: $reason"; } ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$game" "$colour" "$result" "$clock_white" "$clock_black" "$note" "$reason"
done < <(game_verdicts "$pgn" tested)

saved=$(grep -c '^\[Result ' "$pgn" 2>/dev/null)
[ "${saved:-0}" = "$games" ] || fail "${saved:-0} games saved instead of $games"
engine_lines "$debug" | grep -E "Illegal move|unrecognized|ERROR|command not legal" && fail "the engine refused xboard's lines"
grep -E "first chess program.*(died|exited)|exited unexpectedly.*first" "$debug" "$output" && fail "the engine died"
claims=$(grep -cE '<(first|second) ?: 1/2-1/2 \{.*[Rr]epetition' "$debug")
echo "repetition claims: $claims; hints: $(engine_lines "$debug" | grep -c 'Hint: ')"
if [ -n "$keep" ]; then
  mkdir -p "$keep" && cp "$pgn" "$debug" "$output" "$keep/"
fi
finish
