#!/usr/bin/env bash
# Book building from a PGN whose move text is one long line (a game of knight
# moves back and forth), side by side with Debian's polyglot (run as a black
# box): the time must grow with the line's length, not with its square.
# Run by hand from the repository:
#   benchmarks/book_build_long_line.sh [build directory] [megabytes ...]
# (defaults: build, 1 4 16 40)
set -eu
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=${*:-1 4 16 40}
polyglot=$(command -v polyglot || echo /usr/games/polyglot)
work=$(mktemp -d "${TMPDIR:-/tmp}/pelkar-long-line-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%6.2f s", b - a }'; }

for mb in $sizes; do
  pgn="$work/long.pgn"
  unit='Nf3 Nf6 Ng1 Ng8 '
  {
    printf '[Event "long"]\n[Site "s"]\n[Result "*"]\n\n1. '
    yes "${unit% }" | tr '\n' ' ' | head -c $(((mb << 20) / ${#unit} * ${#unit}))
    printf '*\n'
  } >"$pgn"
  line="$mb MB line"

  if [ -x "$polyglot" ]; then
    start=$(date +%s.%N)
    "$polyglot" make-book -pgn "$pgn" -bin "$work/polyglot.bin" -max-ply 60 >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$line  polyglot make-book  $(seconds "$start" "$end")"
  fi

  rm -rf "$work/pelkar" && mkdir "$work/pelkar"
  start=$(date +%s.%N)
  (cd "$work/pelkar" && printf 'book create ../long.pgn 60\nquit\n' | "$build/pelkar" >build.out 2>&1)
  end=$(date +%s.%N)
  echo "$line  pelkar book create  $(seconds "$start" "$end")  (whole process)"
  grep -E "parsed|unique positions" "$work/pelkar/build.out" | sed 's/^/    /'
done
