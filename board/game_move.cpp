#include "board/game_move.h"

#include <cstring>

#include "board/make_move.h"
#include "core/state.h"

void restart_repetition_list(SearchContext* context) {
  context->repetition_count = 0;
  context->repetition_list[0] = context->position.hash_key;
}

void apply_game_move(SearchContext* context, PackedMove move, int side) {
  apply_move(context, 0, move, side);
  PlyState& after = context->ply_state[1];
  if (after.white_castling < 0) after.white_castling = 0;
  if (after.black_castling < 0) after.black_castling = 0;
  if (context->repetition_count < 0) {
    // A rebuilt position (the start array, flip, flop) left the list empty:
    // the position before the move is its first entry.
    context->repetition_count = 0;
    context->repetition_list[0] = context->saved_hash_keys[0];
  }
  if (after.reversible_count == 0) {
    restart_repetition_list(context);
  } else {
    // A list this long holds only reversible moves; its oldest pair goes.
    if (context->repetition_count >= REPETITION_LIST_SIZE - 1) {
      std::memmove(context->repetition_list, context->repetition_list + 2, sizeof(u64) * (REPETITION_LIST_SIZE - 2));
      context->repetition_count -= 2;
    }
    context->repetition_list[++context->repetition_count] = context->position.hash_key;
  }
  context->ply_state[0] = after;
  interface_state.game_has_moves = 1;
}
