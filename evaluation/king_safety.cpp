/*
 * Scores how exposed each king is and how well each side stands with castling. score_king_safety
 * adds up a defect count per king from its square, the stored pawn shelter counts and the open
 * central files, then looks the count up in a danger table to get points. The two castling
 * functions judge one side each and compare the wing it chose with the one it gave up. All three
 * read context->pawn_entry_copy, so the pawn evaluation must have filled it for this position
 * first.
 */
#include "evaluation/king_safety.h"

#include <algorithm>

#include "board/tables.h"
#include "core/state.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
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

int score_king_safety(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  u64 all_pawns = context->all_pawns;
  int wk = p.white_king, bk = p.black_king;
  int* scratch = context->evaluation_scratch;

  // The root side's king on files e to h, a pawnless h-file and an enemy rook and queen together
  // cost a flat amount that bypasses the danger tables.
  int trojan = 0;
  if (game.trojan_flag) {
    if (search_globals.root_side == WHITE && file_of(wk) >= 4 && !(all_pawns & file_mask[7]) && p.b_rook && p.b_queen)
      trojan = -TROJAN_PENALTY;
    if (search_globals.root_side == BLACK && file_of(bk) >= 4 && !(all_pawns & file_mask[7]) && p.w_rook && p.w_queen)
      trojan = TROJAN_PENALTY;
  }

  int w = king_square_danger[WHITE][wk];
  int c = context->ply_state[ply].white_castling;
  // While castling is possible, a single remaining right (1 or 2) counts half of that wing's
  // defects. A value of 3 adds neither wing, just the central files.
  if (c > 0) {
    if (c == 1) w += e.white_kingside_defects / 2;
    if (c == 2) w += e.white_queenside_defects / 2;
    w += central_file_defects(all_pawns, 3);
  } else if (file_of(wk) >= 4) {
    // The target is written only for a king on an edge file, as h1 gives g1; otherwise the scratch
    // entry keeps its earlier value.
    if (file_of(wk) == 7) scratch[WHITE_KING_TARGET] = wk - 1;
    w += e.white_kingside_defects;
    if (search_globals.root_side_terms && search_globals.root_side == WHITE && file_of(bk) <= 3) w += 3;
    // With g2 empty of its pawn, a black pawn or bishop on f3 supports a queen landing there,
    // hence the test for the queen.
    if (!has(p.w_pawn, 14) && has(p.b_pawn | p.b_bishop, 21) && p.b_queen) w += 3;
    if (file_of(wk) == 4) w += central_file_defects(all_pawns, 3);
  } else {
    if (file_of(wk) == 0) scratch[WHITE_KING_TARGET] = wk + 1;
    w += e.white_queenside_defects;
    if (search_globals.root_side_terms && search_globals.root_side == WHITE && file_of(bk) >= 4) w += 3;
    if (!has(p.w_pawn, 9) && has(p.b_pawn | p.b_bishop, 18) && p.b_queen) w += 3;
    if (file_of(wk) == 3) w += central_file_defects(all_pawns, 2);
  }

  int b = king_square_danger[BLACK][bk];
  c = context->ply_state[ply].black_castling;
  if (c > 0) {
    if (c == 1) b += e.black_kingside_defects / 2;
    if (c == 2) b += e.black_queenside_defects / 2;
    b += central_file_defects(all_pawns, 3);
  } else if (file_of(bk) >= 4) {
    if (file_of(bk) == 7) scratch[BLACK_KING_TARGET] = bk - 1;
    b += e.black_kingside_defects;
    if (search_globals.root_side_terms && search_globals.root_side == BLACK && file_of(wk) <= 3) b += 3;
    if (!has(p.b_pawn, 54) && has(p.w_pawn | p.w_bishop, 45) && p.w_queen) b += 3;
    if (file_of(bk) == 4) b += central_file_defects(all_pawns, 3);
  } else {
    if (file_of(bk) == 0) scratch[BLACK_KING_TARGET] = bk + 1;
    b += e.black_queenside_defects;
    if (search_globals.root_side_terms && search_globals.root_side == BLACK && file_of(wk) >= 4) b += 3;
    if (!has(p.b_pawn, 49) && has(p.w_pawn | p.w_bishop, 42) && p.w_queen) b += 3;
    if (file_of(bk) == 3) b += central_file_defects(all_pawns, 2);
  }

  // Halving follows all additions and precedes the clamp, so it shrinks the whole count: 13
  // becomes 6. Each king's count depends on the enemy queen.
  if (!p.w_queen) b >>= 1;
  if (!p.b_queen) w >>= 1;
  w = danger_index(w);
  b = danger_index(b);
  // Stored after halving and clamping, so readers get a value from 0 to 63.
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

}  // namespace

int score_castling_prospects_white(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  int r = 0;
  // With pawns on d4 and c2 but none on e4, a piece on c3 stands in the way of the c-pawn.
  if (!has(p.w_pawn, 28) && has(p.w_pawn, 27) && has(p.w_pawn, 10) && has(p.w_knight | p.w_bishop, 18)) r = -6;
  // Any man of either colour on d3 or e3 blocks the pawn behind it; both blocked still cost 12
  // once.
  if ((has(p.w_pawn, 11) && p.board[19]) || (has(p.w_pawn, 12) && p.board[20])) r -= 12;
  int f = context->ply_state[ply].white_castling;
  if (f > 0 && !has(p.w_queen, 3)) r -= 12;
  // Wings are compared only if both rights stood at ply 1. Nine defects on the chosen wing against
  // five on the other read entry 2 * 4 = 8; an equal or better choice costs nothing.
  if (context->ply_state[1].white_castling == 3) {
    int wing = chosen_wing(f, p.white_king);
    if (wing) {
      int chosen = wing == 1 ? e.white_kingside_defects : e.white_queenside_defects;
      int other = wing == 1 ? e.white_queenside_defects : e.white_kingside_defects;
      if (other < chosen) r -= white_king_danger_values[danger_index(2 * (chosen - other))];
    }
  }
  int queens = p.b_queen ? 2 : 1;
  // Zero is the worst case: facing a queen, White loses 80 as the root side and 40 otherwise.
  if (f == 0)
    r -= (search_globals.root_side == WHITE ? 40 : 20) * queens;
  else if (f < 0)
    r += castling_reward(f);
  else
    r -= 30;
  return r;
}

// Mirrors White's function with the signs turned, so faults add to r and a completed choice of
// wing subtracts from it.
int score_castling_prospects_black(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  int r = 0;
  if (!has(p.b_pawn, 36) && has(p.b_pawn, 35) && has(p.b_pawn, 50) && has(p.b_knight | p.b_bishop, 42)) r = 6;
  if ((has(p.b_pawn, 51) && p.board[43]) || (has(p.b_pawn, 52) && p.board[44])) r += 12;
  int f = context->ply_state[ply].black_castling;
  if (f > 0 && !has(p.b_queen, 59)) r += 12;
  if (context->ply_state[1].black_castling == 3) {
    int wing = chosen_wing(f, p.black_king);
    if (wing) {
      int chosen = wing == 1 ? e.black_kingside_defects : e.black_queenside_defects;
      int other = wing == 1 ? e.black_queenside_defects : e.black_kingside_defects;
      if (other < chosen) r += black_king_danger_values[danger_index(2 * (chosen - other))];
    }
  }
  int queens = p.w_queen ? 2 : 1;
  if (f == 0)
    r += (search_globals.root_side == WHITE ? 20 : 40) * queens;
  else if (f < 0)
    r -= castling_reward(f);
  else
    r += 30;
  return r;
}
