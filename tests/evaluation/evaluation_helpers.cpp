/*
 * Turns FEN text into engine state and back, and walks the move tree, for the evaluation tests.
 * Setting up, scoring and walking share the single main context, so each new position replaces the
 * last; flipping colours works on text alone. Reading a position back as text also serves as the
 * check that a set-up took effect. Tables must be prepared before anything is scored.
 */
#include "evaluation_helpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/memory.h"
#include "test_support.h"

SearchContext* prepare_evaluation_tests(int pawn_log2) {
  SearchContext* main = prepare_engine_for_tests();
  // Reallocates only when the size differs (12 asks for 4096 entries), so repeated calls with one
  // size keep the same table.
  if (pawn_entry_count() != uint64_t(1) << pawn_log2) allocate_pawn_table(pawn_log2, 1);
  if (!hash_tables.transposition_table) allocate_transposition_table(10, 1);
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  return main;
}

void set_fen(const std::string& fen) {
  SearchContext* main = &main_context();
  set_up_fen(fen);
  // A refused set-up leaves the old position: catch test positions that are not legal.
  std::string placed = position_fen(main, 0, game.side_to_move);
  // Compares the board field only, and the failure is not fatal: the caller carries on with
  // whatever position is in place.
  EXPECT_EQ(placed.substr(0, placed.find(' ')), fen.substr(0, fen.find(' '))) << "set-up refused: " << fen;
}

std::string flip_colours(const std::string& fen) {
  std::istringstream in(fen);
  // Castling and en passant keep "-" when the text ends early; move counters after the fourth
  // field are dropped.
  std::string board, side, castling = "-", ep = "-", rest;
  in >> board >> side >> castling >> ep;
  std::vector<std::string> ranks;
  std::stringstream rows(board);
  std::string row;
  while (std::getline(rows, row, '/')) ranks.push_back(row);
  std::reverse(ranks.begin(), ranks.end());
  std::string flipped;
  for (size_t i = 0; i < ranks.size(); i++) {
    if (i) flipped += '/';
    for (char c : ranks[i])
      flipped += std::isalpha(static_cast<unsigned char>(c))
                     ? (std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c)))
                     : c;
  }
  std::string new_castling;
  for (char c : castling)
    if (c != '-')
      new_castling += std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
  // Swapping case turns KQkq into kqKQ, so the order has to be restored.
  std::sort(new_castling.begin(), new_castling.end(), [](char a, char b) {
    // Upper case first, king side first: KQkq.
    auto rank = [](char c) { return std::string("KQkq").find(c); };
    return rank(a) < rank(b);
  });
  if (new_castling.empty()) new_castling = "-";
  std::string new_ep = ep;
  // Mirrors the rank and keeps the file: e3 becomes e6, as '1' + ('8' - '3') is '6'.
  if (ep.size() == 2) new_ep[1] = char('1' + ('8' - ep[1]));
  return flipped + " " + (side == "w" ? "b" : "w") + " " + new_castling + " " + new_ep;
}

std::string position_fen(const SearchContext* context, int ply, int wtm) {
  const char* letters = "kqrbnpxPNBRQK";
  // Board codes -7..7 map through the kind: pawn 1, knight 2, king 3, bishop 5, rook 6, queen 7.
  auto letter = [](int code) {
    // Indexed by the absolute code, with 0 where no piece has that number: -5 gives 'B', then 'b'
    // for Black.
    static const char white[8] = {0, 'P', 'N', 'K', 0, 'B', 'R', 'Q'};
    char c = white[code < 0 ? -code : code];
    return code < 0 ? char(std::tolower(c)) : c;
  };
  (void)letters;
  std::string fen;
  for (int r = 7; r >= 0; r--) {
    int empty = 0;
    for (int f = 0; f < 8; f++) {
      int code = context->position.board[r * 8 + f];
      if (!code) {
        empty++;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += letter(code);
    }
    if (empty) fen += char('0' + empty);
    if (r) fen += '/';
  }
  const PlyState& s = context->ply_state[ply];
  std::string castling;
  // The sign test comes first because a negative value still has bits set: -1 would otherwise read
  // as both rights.
  if (s.white_castling > 0 && (s.white_castling & 1)) castling += 'K';
  if (s.white_castling > 0 && (s.white_castling & 2)) castling += 'Q';
  if (s.black_castling > 0 && (s.black_castling & 1)) castling += 'k';
  if (s.black_castling > 0 && (s.black_castling & 2)) castling += 'q';
  if (castling.empty()) castling = "-";
  std::string ep = "-";
  // Zero means no target. Square 20 gives file 4 and rank index 2, so e3.
  if (s.ep_target) ep = std::string(1, char('a' + (s.ep_target & 7))) + char('1' + (s.ep_target >> 3));
  return fen + (wtm ? " w " : " b ") + castling + " " + ep;
}

int evaluate_fen(const std::string& fen, int root_side) {
  set_fen(fen);
  SearchContext* main = &main_context();
  search_globals.root_side = root_side;
  prepare_root_search_with_clearing(main, root_side);
  // Keeps a pawn entry left by an earlier evaluation, perhaps for the other root side, from being
  // taken for this one.
  main->pawn_entry_copy.key = 0;
  return score_position(main, 1, game.side_to_move, -99999, 99999);
}

namespace {

// Visits a node before its children. The board is changed in place, so visit must leave it as
// found and copy what it wants to keep.
void walk(SearchContext* context, int ply, int wtm, int depth,
          const std::function<void(SearchContext*, int, int)>& visit) {
  visit(context, ply, wtm);
  if (depth == 0) return;
  PackedMove list[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, ply, wtm, list);
  end = produce_quiet_moves(context, ply, wtm, end);
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, wtm);
    const BoardState& p = context->position;
    // Generated moves may leave the mover's own king attacked. wtm still names the mover here, so
    // the attacker is 1 - wtm; such moves are skipped but still retracted.
    if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm))
      walk(context, ply + 1, 1 - wtm, depth - 1, visit);
    retract_move(context, ply, *m, wtm);
  }
}

}  // namespace

void walk_positions(int depth, const std::function<void(SearchContext*, int ply, int wtm)>& visit) {
  SearchContext* main = &main_context();
  // The walk starts at ply 1, which therefore needs the root's castling rights and en passant
  // target.
  main->ply_state[1] = main->ply_state[0];
  walk(main, 1, game.side_to_move, depth, visit);
}
