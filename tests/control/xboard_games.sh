#!/usr/bin/env bash
# Two short games under a real interface: xboard (without its window, on a
# virtual display) referees the engine against fairymax with pondering on.
# Fails on an illegal move, a false claim, a loss on time, an unanswered ping,
# a move line the engine could not read, an engine that does not end when the
# interface goes away, or saved games that pgn-extract does not accept.
# Usage: xboard_games.sh <path of pelkar>
set -u

engine=$1
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard fairymax pgn-extract xvfb-run

work=$(mktemp -d /tmp/pelkar-xboard-XXXXXX)
games=$work/games.pgn
debug=$work/debug.txt
output=$work/xboard.out

# Its own session, so that everything it starts can be ended by its id.
setsid "$xvfb_run" -a "$xboard" -noGUI \
  -fcp "$engine xboard" -fd "$work" -scp "$fairymax" -sd "$work" \
  -mg 2 -tc 0:10 -inc 0.5 -ponder -testClaims true -autoCallFlag true \
  -sgf "$games" -debug -debugfile "$debug" >"$output" 2>&1 &
session=$!

# xboard reports the match score but stays up afterwards: wait for the score.
finished=0
for _ in $(seq 1 400); do
  if grep -q "final score" "$output" 2>/dev/null; then
    finished=1
    break
  fi
  if ! kill -0 "$session" 2>/dev/null; then break; fi
  sleep 0.5
done
[ "$finished" = 1 ] || fail "the match did not finish"

# Closing the interface ends the engine through the end of its input.
referee=$(pgrep -s "$session" -x xboard)
[ -n "$referee" ] && kill "$referee"
ended=0
for _ in $(seq 1 20); do
  if ! pgrep -s "$session" -f "^$engine xboard" >/dev/null; then
    ended=1
    break
  fi
  sleep 0.5
done
[ "$ended" = 1 ] || fail "the engine did not end when the interface closed"
kill -- -"$session" 2>/dev/null
wait "$session" 2>/dev/null

if [ -s "$games" ]; then
  count=$(grep -c '^\[Result ' "$games")
  [ "$count" = 2 ] || fail "$count games saved instead of 2"
  grep -q '^\[Result "\*"\]' "$games" && fail "a game without a result"
  "$pgn_extract" -r -l"$work/pgn-extract.log" "$games" >/dev/null 2>&1
  grep -q "2 games matched out of 2" "$work/pgn-extract.log" || fail "pgn-extract rejects the saved games"
else
  fail "no games saved"
fi

if [ -s "$debug" ]; then
  # xboard's verdicts on either side's moves and claims, and time losses.
  grep -E "invalid move|Illegal move|False [a-z]+ claim|on time|[Ff]orfeit" "$debug" "$games" && fail "xboard's verdict"
  # Lines the engine printed because it could not take what xboard sent.
  grep -E "<first : (Illegal move|unrecognized|ERROR|command not legal)" "$debug" && fail "the engine refused xboard's lines"
  grep -E "exited unexpectedly|first chess program.*(died|exited)" "$debug" "$output" && fail "the engine died"
  # Every ping sent to the engine has its pong. xboard sends `quit` a moment
  # after its last ping and may stop listening before that answer comes, so
  # the answers are read from what the engine wrote: its transcripts.
  sent=$(grep -oE ">first : ping [0-9]+" "$debug" | awk '{print $NF}' | sort -n | tr '\n' ' ')
  answered=$(cat "$work"/log.[0-9][0-9][0-9] 2>/dev/null | grep -oE "pong [0-9]+" | awk '{print $NF}' | sort -n | tr '\n' ' ')
  [ -n "$sent" ] || fail "xboard sent no ping"
  [ "$sent" = "$answered" ] || fail "pings [$sent] answered by [$answered]"
  # Pondering was on: the engine must have had a predicted move at least once.
  grep -q "<first : Hint: " "$debug" || fail "the engine never pondered"
else
  fail "no debug file"
fi

if [ "$failures" -gt 0 ]; then
  echo "files kept in $work"
  exit 1
fi
sed -n 's/^\[Result \(.*\)\]$/result \1/p' "$games"
rm -rf "$work"
exit 0
