#!/usr/bin/env bash
# Book building speed side by side with Debian's polyglot (run as a black box)
# on one PGN of generated games, then the book lookup benchmark on the result.
# Run by hand from the repository:
#   benchmarks/book_build_vs_polyglot.sh [build directory] [games] [maxply]
# (defaults: build, 30000 games, 60 plies)
set -eu
build=$(cd "${1:-build}" && pwd)
games=${2:-30000}
maxply=${3:-60}
polyglot=$(command -v polyglot || echo /usr/games/polyglot)
work=$(mktemp -d /tmp/pelkar-book-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/tests/book/tools/generate_games" "$games" 1 "$work/games.pgn"
echo "$games games, $(du -h "$work/games.pgn" | cut -f1) of PGN, $maxply plies"

rate() { awk -v g="$games" -v s="$1" 'BEGIN { printf "%8.2f s  %8.0f games/s", s, g / s }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }

if [ -x "$polyglot" ]; then
  start=$(date +%s.%N)
  "$polyglot" make-book -pgn "$work/games.pgn" -bin "$work/polyglot.bin" -max-ply "$maxply" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "polyglot make-book  $(rate "$(seconds "$start" "$end")")"
fi

mkdir "$work/pelkar"
start=$(date +%s.%N)
(cd "$work/pelkar" && printf 'book create ../games.pgn %s\nquit\n' "$maxply" | "$build/pelkar" >build.out 2>&1)
end=$(date +%s.%N)
echo "pelkar book create  $(rate "$(seconds "$start" "$end")")"
grep -E "unique positions|time used" "$work/pelkar/build.out" | sed 's/^/    /'

if [ -x "$build/book_lookup_benchmark" ]; then
  PELKAR_BOOK="$work/pelkar/book.bin" "$build/book_lookup_benchmark"
fi
