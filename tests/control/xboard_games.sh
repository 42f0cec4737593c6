#!/usr/bin/env bash
# Two games under a real interface: xboard (without its window, on a virtual
# display of its own) referees the engine against a second instance of itself,
# with pondering on. Fails on an illegal move or a false claim by the engine, a
# loss on time by it, an unanswered ping, a line of xboard's that the engine
# could not take, an engine that does not end when the interface goes away, or
# saved games that pgn-extract does not accept.
# Usage: xboard_games.sh <path of pelkar>
set -u

engine=$1
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard Xvfb pgn-extract pgrep setsid

make_work_directory xboard
games=$work/games.pgn
debug=$work/debug.txt
output=$work/xboard.out
# Depth limits keep the games short and the same on any machine.
make_engine_directory "$work/tested" 'sd 4\n'
make_engine_directory "$work/opponent" 'sd 2\nponder off\n'

start_display
start_xboard "$output" \
  -fcp "$engine xboard" -fd "$work/tested" -fn tested \
  -scp "$engine xboard" -sd "$work/opponent" -sn opponent \
  -mg 2 -tc 10 -inc 5 -ponder -testClaims true -autoCallFlag true \
  -adjudicateDrawMoves 150 -sgf "$games" -debug -debugfile "$debug"

# xboard reports the match score but stays up afterwards: wait for the score.
match_over() { grep -qE "final score|Failed to start|Error writing" "$output" 2>/dev/null || ! xboard_running; }
wait_for 500 match_over
grep -q "final score" "$output" || fail "the match did not finish"

# Closing the interface ends the engine through the end of its input.
end_xboard
wait_for 30 eval '! engine_running' || fail "the engine did not end when the interface closed"
end_everything

if [ -s "$games" ]; then
  count=$(grep -c '^\[Result ' "$games")
  [ "$count" = 2 ] || fail "$count games saved instead of 2"
  grep -q '^\[Result "\*"\]' "$games" && fail "a game without a result"
  "$pgn_extract" -r -l"$work/pgn-extract.log" "$games" >/dev/null 2>&1
  grep -q "2 games matched out of 2" "$work/pgn-extract.log" || fail "pgn-extract rejects the saved games"
  # A game the engine under test lost by xboard's verdict (a move or claim it
  # refused, the clock): the side it had, the result and the game's last comment.
  lost=$(game_verdicts "$games" tested | awk '$2 == "lost" && /on time|[Ii]llegal|False|[Ff]orfeit|[Ff]lag/')
  [ -z "$lost" ] || fail "the engine lost by a verdict: $lost"
else
  fail "no games saved"
fi

if [ -s "$debug" ]; then
  # Lines the engine printed because it could not take what xboard sent.
  engine_lines "$debug" | grep -E "Illegal move|unrecognized|ERROR|command not legal" && fail "the engine refused xboard's lines"
  grep -E "first chess program.*(died|exited)|exited unexpectedly.*first" "$debug" "$output" && fail "the engine died"
  # Every ping sent to the engine has its pong. xboard sends `quit` a moment
  # after its last ping and may stop listening before that answer comes, so
  # the answers are read from what the engine wrote: its transcripts.
  sent=$(grep -oE ">first ?: ping [0-9]+" "$debug" | awk '{print $NF}' | sort -n | tr '\n' ' ')
  answered=$(cat "$work"/tested/log.[0-9][0-9][0-9] 2>/dev/null | grep -oE "pong [0-9]+" | awk '{print $NF}' | sort -n | tr '\n' ' ')
  [ -n "$sent" ] || fail "xboard sent no ping"
  [ "$sent" = "$answered" ] || fail "pings [$sent] answered by [$answered]"
  # Pondering was on: the engine must have had a predicted move at least once.
  engine_lines "$debug" | grep -q "Hint: " || fail "the engine never pondered"
else
  fail "no debug file"
fi

[ "$failures" -gt 0 ] || sed -n 's/^\[Result \(.*\)\]$/result \1/p' "$games"
finish
