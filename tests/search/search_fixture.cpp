/*
 * Turns FEN text into the root state of the main context and prepares a wiped transposition table.
 * The board is written first, then castling, en passant and the move clock, and the derived data
 * is rebuilt from these before ply 1 and the repetition list take their copies. Both functions
 * make the engine ready if need be, so a test may start with either.
 */
#include "search_fixture.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "board/make_move.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "search/memory.h"
#include "search/root.h"
#include "test_support.h"

int load_test_position(const std::string& fen) {
  SearchContext* context = prepare_engine_for_tests();
  std::istringstream words(fen);
  // Text that stops after the side field leaves no castling rights, no en passant square and a
  // clock of 0.
  std::string placement, side, castling = "-", ep = "-";
  int halfmove = 0;
  words >> placement >> side >> castling >> ep >> halfmove;
  BoardState& p = context->position;
  std::memset(p.board, 0, sizeof p.board);
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      rank--;
      file = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      file += c - '0';
    } else {
      int kind = 0;
      switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'p': kind = PIECE_PAWN; break;
        case 'n': kind = PIECE_KNIGHT; break;
        case 'b': kind = PIECE_BISHOP; break;
        case 'r': kind = PIECE_ROOK; break;
        case 'q': kind = PIECE_QUEEN; break;
        case 'k': kind = PIECE_KING; break;
      }
      // White's men are positive and Black's negative. The text starts at a8, index 7 * 8 + 0 =
      // 56.
      p.board[rank * 8 + file] = int8_t(std::isupper(static_cast<unsigned char>(c)) ? kind : -kind);
      file++;
    }
  }
  PlyState& state = context->ply_state[0];
  state = PlyState{};
  for (char c : castling) {
    if (c == 'K') state.white_castling |= 1;
    if (c == 'Q') state.white_castling |= 2;
    if (c == 'k') state.black_castling |= 1;
    if (c == 'q') state.black_castling |= 2;
  }
  // e3 becomes (3 - 1) * 8 + 4 = 20.
  if (ep != "-") state.ep_target = uint8_t((ep[1] - '1') * 8 + (ep[0] - 'a'));
  state.reversible_count = uint8_t(halfmove);
  // Has to follow the board and state fields, and to come before the copy to ply 1 and the read of
  // hash_key.
  rebuild_board_state(&state);
  context->ply_state[1] = state;
  context->repetition_count = 0;
  context->repetition_list[0] = p.hash_key;
  int wtm = side == "b" ? 0 : 1;
  game.side_to_move = wtm;
  return wtm;
}

void prepare_transposition_table(int log2) {
  if (!context_pool[0]) prepare_engine_for_tests();  // never resets a loaded position
  allocate_transposition_table(log2, 1);
  wipe_transposition_tables();
  game.hash_age = 1;
}
