#include "board/position.h"

#include <cstring>

#include "board/make_move.h"
#include "control/state.h"

void set_start_position(PlyState* state) {
  // The stored start text, when set, is replayed by the set-up of that text.
  SearchContext& main = main_context();
  constexpr int8_t back_rank[8] = {PIECE_ROOK, PIECE_KNIGHT, PIECE_BISHOP, PIECE_QUEEN,
                                   PIECE_KING, PIECE_BISHOP, PIECE_KNIGHT, PIECE_ROOK};
  std::memset(main.position.board, 0, sizeof main.position.board);
  for (int f = 0; f < 8; f++) {
    main.position.board[f] = back_rank[f];
    main.position.board[8 + f] = PIECE_PAWN;
    main.position.board[48 + f] = -PIECE_PAWN;
    main.position.board[56 + f] = int8_t(-back_rank[f]);
  }
  search_globals.lazy_margin = 200;
  search_globals.max_positional_gap = 300;
  search_globals.in_opening = 1;
  search_globals.in_middlegame = search_globals.in_endgame = 0;
  game.side_to_move = 1;
  state->white_castling = state->black_castling = 3;
  state->reversible_count = 0;
  state->ep_target = 0;
  rebuild_board_state(state);
}
