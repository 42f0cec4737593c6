#include "board/make_move.h"

#include "board/tables.h"
#include "control/state.h"

void rebuild_board_state(PlyState* state) {
  SearchContext& main = main_context();
  BoardState& p = main.position;
  u64* white_sets[8] = {nullptr, &p.w_pawn, &p.w_knight, nullptr, nullptr, &p.w_bishop, &p.w_rook, &p.w_queen};
  u64* black_sets[8] = {nullptr, &p.b_pawn, &p.b_knight, nullptr, nullptr, &p.b_bishop, &p.b_rook, &p.b_queen};
  p.w_pawn = p.w_knight = p.w_bishop = p.w_rook = p.w_queen = 0;
  p.b_pawn = p.b_knight = p.b_bishop = p.b_rook = p.b_queen = 0;
  p.white_occupied = p.black_occupied = 0;
  p.occupied_rotated_left90 = p.occupied_rotated_left45 = p.occupied_rotated_right45 = 0;
  p.hash_key = p.pawn_hash_key = 0;
  p.material_evaluation = 0;
  p.white_pieces = p.white_minors = p.white_majors = p.white_pawns = 0;
  p.black_pieces = p.black_minors = p.black_majors = p.black_pawns = 0;
  constexpr int units[8] = {0, 0, 3, 0, 0, 3, 5, 9};
  constexpr int majors[8] = {0, 0, 0, 0, 0, 0, 1, 2};
  constexpr int values[8] = {0, 100, 300, 0, 0, 300, 500, 900};
  for (int s = 0; s < 64; s++) {
    int code = p.board[s];
    if (code == 0) continue;
    int side = code > 0 ? WHITE : BLACK, kind = code > 0 ? code : -code;
    (side ? p.white_occupied : p.black_occupied) |= square_mask[s];
    p.occupied_rotated_left90 |= square_mask_rl90[s];
    p.occupied_rotated_left45 |= square_mask_rl45[s];
    p.occupied_rotated_right45 |= square_mask_rr45[s];
    p.hash_key ^= piece_keys[side][kind][s];
    if (kind == PIECE_KING) {
      (side ? p.white_king : p.black_king) = int8_t(s);
      continue;
    }
    *(side ? white_sets : black_sets)[kind] |= square_mask[s];
    p.material_evaluation += side ? values[kind] : -values[kind];
    if (kind == PIECE_PAWN) {
      p.pawn_hash_key ^= piece_keys[side][kind][s];
      (side ? p.white_pawns : p.black_pawns)++;
    } else {
      (side ? p.white_pieces : p.black_pieces) += int8_t(units[kind]);
      (side ? p.white_majors : p.black_majors) += int8_t(majors[kind]);
      if (kind == PIECE_KNIGHT || kind == PIECE_BISHOP) (side ? p.white_minors : p.black_minors)++;
    }
  }
  p.bishops_queens = p.w_bishop | p.w_queen | p.b_bishop | p.b_queen;
  p.rooks_queens = p.w_rook | p.w_queen | p.b_rook | p.b_queen;
  if (state->ep_target) p.hash_key ^= ep_keys[state->ep_target];
  if (!(state->white_castling & 1)) p.hash_key ^= castle_key(WHITE, 1);
  if (!(state->white_castling & 2)) p.hash_key ^= castle_key(WHITE, 2);
  if (!(state->black_castling & 1)) p.hash_key ^= castle_key(BLACK, 1);
  if (!(state->black_castling & 2)) p.hash_key ^= castle_key(BLACK, 2);
  p.TotalPieces = int8_t(count_bits(p.white_occupied | p.black_occupied));
  if (state == &main.ply_state[0]) main.repetition_count = -1;
}
