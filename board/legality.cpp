/*
 * Judges a set-up from its 64 signed board codes alone, positive for White and negative for Black,
 * and returns the text of the first broken rule or nullptr. The count of men, kings and pawns
 * comes first, and the check test runs only on a board that passed it, because it relies on both
 * kings being present. Nothing is changed and no engine state is read, so it can be called before
 * the position is built.
 */
#include "board/legality.h"

#include "core/board.h"

namespace {

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Whether `by` (1 White, 0 Black) attacks `square`, read straight from the
// board codes: the derived sets are not built yet when a set-up is judged.
bool board_square_attacked(const int8_t board[64], int square, int by) {
  const int sign = by == WHITE ? 1 : -1;
  const int file = file_of(square), rank = rank_of(square);
  // The bounds test comes first, so callers may pass squares off the edge without reading outside
  // the board.
  auto holds = [&](int f, int r, int kind) { return on_board(f, r) && board[8 * r + f] == sign * kind; };
  // A white pawn attacks upwards, so it stands one rank below its target.
  const int pawn_rank = rank - sign;
  if (holds(file - 1, pawn_rank, PIECE_PAWN) || holds(file + 1, pawn_rank, PIECE_PAWN)) return true;
  constexpr int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  for (const auto& step : knight_steps)
    if (holds(file + step[0], rank + step[1], PIECE_KNIGHT)) return true;
  // The first four directions are straight and the last four diagonal, which is how d < 4 picks
  // the rook or the bishop below.
  constexpr int directions[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int d = 0; d < 8; d++) {
    const int slider = d < 4 ? PIECE_ROOK : PIECE_BISHOP;
    int f = file + directions[d][0], r = rank + directions[d][1];
    // A king attacks only the first square of each ray, so it is tested before the slide.
    if (holds(f, r, PIECE_KING)) return true;
    for (; on_board(f, r); f += directions[d][0], r += directions[d][1]) {
      int code = board[8 * r + f];
      // Empty squares let the ray run on; the first man met either attacks or blocks everything
      // behind it.
      if (!code) continue;
      if (code == sign * slider || code == sign * PIECE_QUEEN) return true;
      break;
    }
  }
  return false;
}

}  // namespace

const char* find_board_fault(const int8_t board[64]) {
  int count[2][8] = {};
  int men[2] = {0, 0};
  bool pawn_on_edge = false;
  for (int s = 0; s < 64; s++) {
    int code = board[s];
    if (!code) continue;
    int side = code > 0 ? WHITE : BLACK, kind = code > 0 ? code : -code;
    // Returning here also keeps kind within the eight columns of count, which is indexed next.
    if (kind > PIECE_QUEEN || kind == 4) return "ERROR-- a square holds no known man\n";
    count[side][kind]++;
    men[side]++;
    if (kind == PIECE_PAWN && (rank_of(s) == 0 || rank_of(s) == 7)) pawn_on_edge = true;
  }
  if (count[WHITE][PIECE_KING] != 1 || count[BLACK][PIECE_KING] != 1)
    return "ERROR-- each side must have exactly one king\n";
  if (pawn_on_edge) return "ERROR-- a pawn can not stand on the first or last rank\n";
  // The per-side counts and the move lists are sized for what a game can reach.
  for (int side = 0; side < 2; side++) {
    auto extra = [&](int kind, int start) { return count[side][kind] > start ? count[side][kind] - start : 0; };
    // Men beyond the starting set must be promoted pawns. Two queens and three knights make 2
    // promotions, which leaves room for at most 6 pawns.
    int promoted = extra(PIECE_QUEEN, 1) + extra(PIECE_ROOK, 2) + extra(PIECE_BISHOP, 2) + extra(PIECE_KNIGHT, 2);
    if (men[side] > 16 || count[side][PIECE_PAWN] + promoted > 8) return "ERROR-- more men than one side can have\n";
  }
  return nullptr;
}

const char* find_position_fault(const int8_t board[64], int side_to_move) {
  if (const char* fault = find_board_fault(board)) return fault;
  const int waiting_sign = side_to_move == WHITE ? -1 : 1;
  // The scan has no end test: it stops because find_board_fault has proved that this king is on
  // the board.
  int king_square = 0;
  while (board[king_square] != waiting_sign * PIECE_KING) king_square++;
  if (board_square_attacked(board, king_square, side_to_move)) return "ERROR side not on move is in check!\n";
  return nullptr;
}
