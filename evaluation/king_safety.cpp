#include "evaluation/king_safety.h"

#include <algorithm>

#include "board/tables.h"
#include "core/state.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation/side_view.h"
#include "evaluation/square_tables.h"

namespace {

constexpr int TROJAN_PENALTY = 600;

inline bool has(u64 set, int square) { return (set & square_mask[square]) != 0; }

// Open central files near a king that has not settled on a wing.
int central_file_defects(u64 all_pawns, int left_file) {
  // The middle file weighs most: with left_file 3 a pawnless e-file adds 4 and the d- and f-files
  // 2 each, so the result runs from 0 to 8.
  int w = 0;
  if (!(all_pawns & file_mask[left_file])) w += 2;
  if (!(all_pawns & file_mask[left_file + 1])) w += 4;
  if (!(all_pawns & file_mask[left_file + 2])) w += 2;
  return w;
}

// Shelter differences can exceed the tables; the last entry stands for more.
inline int danger_index(int count) { return std::clamp(count, 0, 63); }

}  // namespace

namespace {

template <int side>
inline int kingside_defects_of(const PawnTableEntry& e) {
  return side == WHITE ? e.white_kingside_defects : e.black_kingside_defects;
}
template <int side>
inline int queenside_defects_of(const PawnTableEntry& e) {
  return side == WHITE ? e.white_queenside_defects : e.black_queenside_defects;
}
template <int side>
inline int castling_of(const PlyState& state) {
  return side == WHITE ? state.white_castling : state.black_castling;
}
template <int side>
inline const std::array<int32_t, 64>& king_danger_values_of() {
  return side == WHITE ? white_king_danger_values : black_king_danger_values;
}

// The trojan threat against the engine's own king when it plays this side.
template <int side>
int trojan_penalty(const BoardState& p, u64 all_pawns) {
  constexpr int enemy = ENEMY<side>;
  if (search_globals.root_side == side && file_of(king_of<side>(p)) >= 4 && !(all_pawns & file_mask[7]) &&
      rooks_of<enemy>(p) && queens_of<enemy>(p))
    return TROJAN_PENALTY;
  return 0;
}

// The side's king defect count, before halving; may move the side's tropism target
// off the edge file.
template <int side>
int count_king_defects(SearchContext* context, int ply) {
  constexpr int enemy = ENEMY<side>;
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  const u64 all_pawns = context->all_pawns;
  const int king = king_of<side>(p), enemy_king = king_of<enemy>(p);
  int& target = context->evaluation_scratch[side == WHITE ? WHITE_KING_TARGET : BLACK_KING_TARGET];

  int w = king_square_danger[side][king];
  int c = castling_of<side>(context->ply_state[ply]);
  if (c > 0) {
    if (c == 1) w += kingside_defects_of<side>(e) / 2;
    if (c == 2) w += queenside_defects_of<side>(e) / 2;
    w += central_file_defects(all_pawns, 3);
  } else if (file_of(king) >= 4) {
    if (file_of(king) == 7) target = king - 1;
    w += kingside_defects_of<side>(e);
    if (search_globals.root_side_terms && search_globals.root_side == side && file_of(enemy_king) <= 3) w += 3;
    // The g-pawn gone and an enemy pawn or bishop on the hole in front of the king.
    if (!has(pawns_of<side>(p), relative_square<side>(14)) &&
        has(pawns_of<enemy>(p) | bishops_of<enemy>(p), relative_square<side>(21)) && queens_of<enemy>(p))
      w += 3;
    if (file_of(king) == 4) w += central_file_defects(all_pawns, 3);
  } else {
    if (file_of(king) == 0) target = king + 1;
    w += queenside_defects_of<side>(e);
    if (search_globals.root_side_terms && search_globals.root_side == side && file_of(enemy_king) >= 4) w += 3;
    if (!has(pawns_of<side>(p), relative_square<side>(9)) &&
        has(pawns_of<enemy>(p) | bishops_of<enemy>(p), relative_square<side>(18)) && queens_of<enemy>(p))
      w += 3;
    if (file_of(king) == 3) w += central_file_defects(all_pawns, 2);
  }
  return w;
}

}  // namespace

int score_king_safety(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  int* scratch = context->evaluation_scratch;
  int trojan = 0;
  if (game.trojan_flag)
    trojan = trojan_penalty<BLACK>(p, context->all_pawns) - trojan_penalty<WHITE>(p, context->all_pawns);

  int w = count_king_defects<WHITE>(context, ply);
  int b = count_king_defects<BLACK>(context, ply);
  // Without the enemy queen a weak shelter matters half as much.
  if (!p.w_queen) b >>= 1;
  if (!p.b_queen) w >>= 1;
  w = danger_index(w);
  b = danger_index(b);
  scratch[WHITE_KING_DEFECTS] = w;
  scratch[BLACK_KING_DEFECTS] = b;
  return trojan - white_king_danger_values[w] + black_king_danger_values[b];
}

namespace {

// Which wing a side's king has chosen: 1 king side, 2 queen side, 0 none yet.
int chosen_wing(int castling, int king) {
  if (castling < 0) return file_of(king) >= 4 ? 1 : 2;
  if (castling == 1 || castling == 2) return castling;
  return 0;
}

// Expects a negative value and fades in steps of four: -1 to -3 give 20, -4 to -7 give 10, -8 to
// -11 give 6.
int castling_reward(int castling) { return 20 / ((-castling >> 2) + 1); }

// The side's development and castling prospects, for the side.
template <int side>
int score_castling_prospects(SearchContext* context, int ply) {
  constexpr int enemy = ENEMY<side>;
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  const u64 own_pawns = pawns_of<side>(p);
  auto at = [](int square) { return relative_square<side>(square); };
  int r = 0;
  // The c-pawn blocked by a minor on c3 in a d4 opening without e4.
  if (!has(own_pawns, at(28)) && has(own_pawns, at(27)) && has(own_pawns, at(10)) &&
      has(knights_of<side>(p) | bishops_of<side>(p), at(18)))
    r = -6;
  // A centre pawn on its home square with a man in front of it.
  if ((has(own_pawns, at(11)) && p.board[at(19)]) || (has(own_pawns, at(12)) && p.board[at(20)])) r -= 12;
  int f = castling_of<side>(context->ply_state[ply]);
  if (f > 0 && !has(queens_of<side>(p), at(3))) r -= 12;
  if (castling_of<side>(context->ply_state[1]) == 3) {
    int wing = chosen_wing(f, king_of<side>(p));
    if (wing) {
      int chosen = wing == 1 ? kingside_defects_of<side>(e) : queenside_defects_of<side>(e);
      int other = wing == 1 ? queenside_defects_of<side>(e) : kingside_defects_of<side>(e);
      if (other < chosen) r -= king_danger_values_of<side>()[danger_index(2 * (chosen - other))];
    }
  }
  int queens = queens_of<enemy>(p) ? 2 : 1;
  if (f == 0) r -= (search_globals.root_side == side ? 40 : 20) * queens;
  else if (f < 0) r += castling_reward(f);
  else r -= 30;
  return r;
}

}  // namespace

int score_castling_prospects_white(SearchContext* context, int ply) {
  return score_castling_prospects<WHITE>(context, ply);
}

int score_castling_prospects_black(SearchContext* context, int ply) {
  return -score_castling_prospects<BLACK>(context, ply);
}
