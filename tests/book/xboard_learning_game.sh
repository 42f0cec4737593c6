#!/usr/bin/env bash
# Book learning in the whole program: from a lost position the book offers a3
# (played 20 times) and b3 (5 times). Under xboard (without its window, on a
# virtual display of its own) against a second instance of itself, which
# searches a fixed depth, the engine plays a3 from its book and loses;
# the learned value of a3 must then be negative in the book file, read back by
# the tests' own reader, and a new session from the same position must play b3.
# book.lrn gets no line of these games, which did not begin at the standard start.
# Usage: xboard_learning_game.sh <path of pelkar> <path of book_learned_values>
set -u

engine=$1
learned_values=$2
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard Xvfb pgrep setsid

make_work_directory learning-game
mkdir "$work/build" "$work/engine"
make_engine_directory "$work/opponent" 'sd 4\n'

# White is a queen and two rooks down, whatever it plays.
fen="r2q1rk1/5ppp/8/8/8/8/PP3PP1/6K1 w - - 0 1"
echo "$fen" >"$work/position.fen"
for move in a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 a3 b3 b3 b3 b3 b3; do
  printf '[Site "s"]\n[Result "1-0"]\n[FEN "%s"]\n[SetUp "1"]\n\n1. %s 1-0\n\n' "$fen" "$move"
done >"$work/build/games.pgn"
(cd "$work/build" && printf 'book create games.pgn 10\nquit\n' | "$engine" >build.out 2>&1)
grep -q "book contains 2 unique positions" "$work/build/build.out" || fail "the book was not built"
mv "$work/build/book.bin" "$work/engine/book.bin" 2>/dev/null
# The most played book move only, and quick searches.
printf 'book width 1\nsd 5\n' >"$work/engine/pelkar.rc"

# One game from the position; waits until xboard reports the result or the
# engine has sent `moves` moves, then ends xboard (which sends quit) and the engine.
play_session() {
  local debug=$1 moves=$2
  start_xboard "$work/xboard.out" \
    -fcp "$engine xboard" -fd "$work/engine" -scp "$engine xboard" -sd "$work/opponent" \
    -mg 1 -tc 10 -inc 5 -lpf "$work/position.fen" -debug -debugfile "$debug"
  session_over() {
    grep -qE ">first ?: result" "$debug" 2>/dev/null || [ "$(engine_move_count "$debug")" -ge "$moves" ] ||
      ! xboard_running
  }
  wait_for 300 session_over || fail "$debug: no result and fewer than $moves moves"
  end_xboard
  wait_for 30 eval '! engine_running'
  stop_xboard
}
first_move() { engine_first_move "$1"; }

start_display

play_session "$work/debug1.txt" 12
[ "$(first_move "$work/debug1.txt")" = a3 ] || fail "first game: the book move was not a3"
# The game began from a set-up: book.lrn, whose lines replay from the standard
# start, gets no line of it.
grep -q " a3 {" "$work/engine/book.lrn" 2>/dev/null && fail "first game: book.lrn holds a line of a set-up game"
values=$("$learned_values" "$work/engine/book.bin" "$fen" a3 b3)
a3=$(echo "$values" | awk '$1 == "a3" {print $2}')
b3=$(echo "$values" | awk '$1 == "b3" {print $2}')
case "$a3" in -[0-9]*) ;; *) fail "the learned value of a3 is '$a3', not negative" ;; esac
[ "$b3" = "0.0000" ] || fail "the learned value of b3 is '$b3', not 0"

play_session "$work/debug2.txt" 1
second=$(first_move "$work/debug2.txt")
[ "$second" = b3 ] || fail "second game: played '$second', not b3"

[ "$failures" -gt 0 ] || echo "lost with a3 (learned $a3), then played b3"
finish
