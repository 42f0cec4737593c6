#!/usr/bin/env bash
# The whole program with a book: a book built from a few thousand generated
# games, then a game under xboard (without its window, on a virtual display of
# its own) against a second instance of the engine. The engine's first moves must come from the book, and
# `savegame` on the continued game must show them.
# Usage: xboard_book_game.sh <path of pelkar> <path of generate_games>
set -u

engine=$1
generate=$2
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard Xvfb pgrep setsid

make_work_directory book-game
mkdir "$work/build"
# Depth limits keep the moves out of the book quick on any machine.
make_engine_directory "$work/engine" 'sd 4\n'
make_engine_directory "$work/opponent" 'sd 2\n'

"$generate" 3000 2026 "$work/build/games.pgn" || fail "no games generated"
(cd "$work/build" && printf 'book create games.pgn 24\nquit\n' | "$engine" >build.out 2>&1)
grep -q "book contains [1-9][0-9]* unique positions" "$work/build/build.out" || fail "the book was not built"
mv "$work/build/book.bin" "$work/engine/book.bin" 2>/dev/null

debug=$work/debug.txt
start_display
start_xboard "$work/xboard.out" \
  -fcp "$engine xboard" -fd "$work/engine" -scp "$engine xboard" -sd "$work/opponent" \
  -mg 1 -tc 10 -inc 5 -debug -debugfile "$debug"

# Four moves of the engine are enough to see the book at work.
four_moves() { [ "$(engine_move_count "$debug")" -ge 4 ] || ! xboard_running; }
wait_for 240 four_moves || fail "the engine sent fewer than 4 moves"
end_xboard
wait_for 30 eval '! engine_running'
stop_xboard

transcript=$work/engine/log.001
[ -s "$transcript" ] || fail "no transcript"
grep -q "book moves {" "$transcript" || fail "no book moves in the transcript"
# The first move the engine sent is the one its book line chose.
chosen=$(sed -n 's/^ *book   0\.0s *[0-9]*% *\([^ ]*\).*/\1/p' "$transcript" | head -1)
sent=$(engine_first_move "$debug")
[ -n "$chosen" ] || fail "no book choice line"
[ "$chosen" = "$sent" ] || fail "book chose $chosen but the engine sent $sent"

# The game continued from its files, saved as PGN, starts with that move.
(cd "$work/engine" && printf 'savegame saved.pgn\nquit\n' | "$engine" c >continue.out 2>&1)
grep -q "^1\. $chosen " "$work/engine/saved.pgn" 2>/dev/null || fail "savegame does not start with 1. $chosen"

[ "$failures" -gt 0 ] || echo "book move $chosen sent and saved"
finish
