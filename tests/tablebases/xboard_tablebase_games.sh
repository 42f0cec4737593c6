#!/usr/bin/env bash
# The engine, with the test tables on its tablebase path, plays KQK and KRK
# under xboard (without its window, on a virtual display of its own) against a
# second instance of itself without tables: each game must end in mate within
# the moves the table gives the start.
# Usage: xboard_tablebase_games.sh <path of pelkar> <tablebase directory>
set -u

engine=$1
tables=$2
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard Xvfb pgrep setsid

make_work_directory tablebase
start_display

# The moves to mate the table gives: the last move number of the tablebase line.
table_moves() {
  (cd "$work" && printf 'tbpath=%s\nsetboard %s\nquit\n' "$tables" "$1" | "$engine" 2>&1) |
    grep -oE '[0-9]+\. [^ ]+#' | tail -1 | cut -d. -f1
}

play() {
  local name=$1 fen=$2
  local dir=$work/$name
  mkdir -p "$dir"
  echo "$fen" >"$dir/start.fen"
  local limit
  limit=$(table_moves "$fen")
  [ -n "$limit" ] || { fail "$name: no tablebase line for the start"; return; }
  # The defender searches a fixed depth and never resigns; the tables guide the attacker.
  make_engine_directory "$dir/tested"
  make_engine_directory "$dir/opponent" 'sd 3\nresign 0\n'
  make_stubborn_opponent "$dir/opponent"
  PELKAR_TB_PATH=$tables start_xboard "$dir/xboard.out" \
    -fcp "$engine xboard egtb" -fd "$dir/tested" -fn tested \
    -scp "$dir/opponent/opponent.sh" -sd "$dir/opponent" -sn opponent \
    -lpf "$dir/start.fen" -mg 1 -tc 10 -inc 5 -sgf "$dir/game.pgn" \
    -debug -debugfile "$dir/debug.txt"
  game_over() { grep -qE "final score|Failed to start|Error writing" "$dir/xboard.out" 2>/dev/null || ! xboard_running; }
  local finished=0
  wait_for 300 game_over && grep -q "final score" "$dir/xboard.out" && finished=1
  stop_xboard
  [ "$finished" = 1 ] || { fail "$name: the game did not finish"; return; }
  grep -q '^\[Result "1-0"\]' "$dir/game.pgn" || fail "$name: not won: $(grep Result "$dir/game.pgn")"
  grep -qE '\{(White mates|Xboard adjudication: Checkmate)' "$dir/game.pgn" || grep -q '#' "$dir/game.pgn" ||
    fail "$name: the game did not end in mate"
  local moves
  # The last move number outside the comments (which hold scores like 327.66).
  moves=$(grep -v '^\[' "$dir/game.pgn" | tr '\n' ' ' | sed 's/{[^}]*}//g' | grep -oE '(^| )[0-9]+\.' | tail -1 | tr -d '. ')
  [ -n "$moves" ] && [ "$moves" -le "$limit" ] || fail "$name: mate at move $moves, the table gives $limit"
  echo "$name: mate at move $moves (table: $limit)"
}

play kqk "8/8/8/3k4/8/8/8/KQ6 w - - 0 1"
play krk "8/8/8/3k4/8/8/8/KR6 w - - 0 1"

finish
