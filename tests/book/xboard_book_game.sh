#!/usr/bin/env bash
# The whole program with a book: a book built from a few thousand generated
# games, then a game under xboard (without its window, on a virtual display)
# against fairymax. The engine's first moves must come from the book, and
# `savegame` on the continued game must show them.
# Usage: xboard_book_game.sh <path of pelkar> <path of generate_games>
set -u

engine=$1
generate=$2
. "$(dirname "$0")/../xboard_tools.sh"
require_tools xboard fairymax xvfb-run

work=$(mktemp -d /tmp/pelkar-book-game-XXXXXX)
mkdir "$work/build" "$work/engine"

"$generate" 3000 2026 "$work/build/games.pgn" || fail "no games generated"
(cd "$work/build" && printf 'book create games.pgn 24\nquit\n' | "$engine" >build.out 2>&1)
grep -q "book contains [1-9][0-9]* unique positions" "$work/build/build.out" || fail "the book was not built"
mv "$work/build/book.bin" "$work/engine/book.bin" 2>/dev/null

# Its own session, so that everything it starts can be ended by its id.
debug=$work/debug.txt
setsid "$xvfb_run" -a "$xboard" -noGUI \
  -fcp "$engine xboard" -fd "$work/engine" -scp "$fairymax" -sd "$work" \
  -mg 1 -tc 0:30 -inc 0 -debug -debugfile "$debug" >"$work/xboard.out" 2>&1 &
session=$!

# Four moves of the engine are enough to see the book at work.
for _ in $(seq 1 120); do
  moves=$(grep -c "<first : move " "$debug" 2>/dev/null)
  [ "${moves:-0}" -ge 4 ] && break
  if ! kill -0 "$session" 2>/dev/null; then break; fi
  sleep 0.25
done
referee=$(pgrep -s "$session" -x xboard)
[ -n "$referee" ] && kill "$referee"
for _ in $(seq 1 20); do
  pgrep -s "$session" -f "^$engine xboard" >/dev/null || break
  sleep 0.25
done
kill -- -"$session" 2>/dev/null
wait "$session" 2>/dev/null

transcript=$work/engine/log.001
[ -s "$transcript" ] || fail "no transcript"
grep -q "book moves {" "$transcript" || fail "no book moves in the transcript"
# The first move the engine sent is the one its book line chose.
chosen=$(sed -n 's/^ *book   0\.0s *[0-9]*% *\([^ ]*\).*/\1/p' "$transcript" | head -1)
sent=$(grep -m1 -o "<first : move [^ ]*" "$debug" | awk '{print $NF}')
[ -n "$chosen" ] || fail "no book choice line"
[ "$chosen" = "$sent" ] || fail "book chose $chosen but the engine sent $sent"

# The game continued from its files, saved as PGN, starts with that move.
(cd "$work/engine" && printf 'savegame saved.pgn\nquit\n' | "$engine" c >continue.out 2>&1)
grep -q "^1\. $chosen " "$work/engine/saved.pgn" 2>/dev/null || fail "savegame does not start with 1. $chosen"

if [ "$failures" -gt 0 ]; then
  echo "files kept in $work"
  exit 1
fi
echo "book move $chosen sent and saved"
rm -rf "$work"
exit 0
