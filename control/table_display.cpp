/*
 * Prints the piece-square tables whose piece names match a typed word, a white and a black board
 * for each table.
 */
#include "control/table_display.h"

#include <cstdio>

#include "control/interface_settings.h"
#include "core/words.h"
#include "evaluation/phase.h"
#include "evaluation/square_tables.h"

void print_piece_square_tables(const char* typed) {
  auto show = [](const SidedSquareTable& t) { print_two_boards(t[WHITE].data(), t[BLACK].data()); };
  // Separate tests, not an else chain, so a word matching several names prints them all. The king
  // has three tables, chosen by where the pawns stand.
  if (text_starts_with("pawn", typed)) show(pawn_squares);
  if (text_starts_with("knight", typed)) show(knight_squares);
  if (text_starts_with("bishop", typed)) show(bishop_squares);
  if (text_starts_with("rook", typed)) show(rook_squares);
  if (text_starts_with("queen", typed)) show(queen_squares);
  if (text_starts_with("king", typed)) {
    std::printf("kings with pawns on both wings\n");
    show(king_squares_both);
    std::printf("kings with pawns on kingside\n");
    show(king_squares_kingside);
    std::printf("kings with pawns on queenside\n");
    show(king_squares_queenside);
  }
}
