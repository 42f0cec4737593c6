// Every term of the evaluation, for a position and its colour-flipped twin: a slip
// in one colour's copy of a rule shows as a term that no longer mirrors.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "board/tables.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/king_safety.h"
#include "evaluation/pawns.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation_helpers.h"
#include "test_support.h"

namespace {

// What one evaluation shows. `sided` terms are per colour ([BLACK], [WHITE]) and
// swap in the twin; `balance` terms are White minus Black and change sign.
struct TermView {
  std::map<std::string, std::array<int, 2>> sided;
  std::map<std::string, int> balance;
  int total = 0;  // score_position for the side to move
  // How far the twin's total may stray: terms that treat the colours apart on purpose.
  int allowed = 0;
  bool rook_pawn_rule = false;
  int trojan_pattern = 0;  // for either king, so the same in the twin
};

bool only_rook_pawns(u64 pawns, int pieces) {
  return pawns && !(pawns & ~(file_mask[0] | file_mask[7])) && pieces <= 3;
}

// The outside-passer flags name a colour in each bit pair.
int swap_outside_flags(int f) { return ((f & 0x03) << 2) | ((f & 0x0C) >> 2) | ((f & 0x10) << 1) | ((f & 0x20) >> 1); }

TermView view_terms(const std::string& fen, int root_side) {
  TermView v;
  v.total = evaluate_fen(fen, root_side);
  SearchContext* main = &main_context();
  const BoardState& p = main->position;
  int wtm = game.side_to_move;

  v.balance["material"] = score_material_imbalance(main);
  v.trojan_pattern = find_trojan_pattern(p);
  if (!(p.w_pawn | p.b_pawn)) v.balance["mating drive"] = score_mating_drive(main);
  v.sided["king area covered"] = {black_king_area_covered(main, 0), white_king_area_covered(main, 0)};

  main->all_pawns = p.w_pawn | p.b_pawn;
  main->pawn_entry_copy.key = 0;
  if (main->all_pawns) {
    v.balance["pawn structure"] = evaluate_pawn_structure_probed(main);
    const PawnTableEntry& e = main->pawn_entry_copy;
    v.sided["pawn files"] = {e.black_pawn_files, e.white_pawn_files};
    v.sided["passed files"] = {e.black_passed_files, e.white_passed_files};
    v.sided["candidate files"] = {e.black_candidate_files, e.white_candidate_files};
    v.sided["kingside defects"] = {e.black_kingside_defects, e.white_kingside_defects};
    v.sided["queenside defects"] = {e.black_queenside_defects, e.white_queenside_defects};
    v.sided["open files"] = {e.open_files, e.open_files};
    v.sided["outside passers"] = {e.outside_passer_flags, swap_outside_flags(e.outside_passer_flags)};
    v.balance["passed pawns"] = score_passed_pawns(main);
    v.balance["pawn races"] = score_pawn_races(main, wtm);
  }

  // King safety and the castling prospects read the pawn entry, so run only with pawns.
  if (main->all_pawns) {
    int* scratch = main->evaluation_scratch;
    scratch[WHITE_KING_TARGET] = p.white_king;
    scratch[BLACK_KING_TARGET] = p.black_king;
    scratch[WHITE_KING_DEFECTS] = scratch[BLACK_KING_DEFECTS] = 0;
    v.balance["king safety"] = score_king_safety(main, 1);
    v.sided["king defects"] = {scratch[BLACK_KING_DEFECTS], scratch[WHITE_KING_DEFECTS]};
    // Targets in the side's own view: Black's squares read with the ranks mirrored.
    v.sided["king target"] = {scratch[BLACK_KING_TARGET] ^ 56, scratch[WHITE_KING_TARGET]};
    v.sided["castling prospects"] = {-score_castling_prospects_black(main, 1), score_castling_prospects_white(main, 1)};

    // The piece terms, from the king targets and defect counts just left in the scratch words.
    scratch[ENDGAME_EVALUATION] = (p.white_pieces > 14 && p.black_pieces > 14) ? 0 : 1;
    PieceTerms black = score_piece_terms(main, BLACK), white = score_piece_terms(main, WHITE);
    v.sided["king placement"] = {black.king, white.king};
    v.sided["knights"] = {black.knights, white.knights};
    v.sided["bishops"] = {black.bishops, white.bishops};
    v.sided["bishop pair, bad bishop, fianchetto"] = {black.bishop_setting, white.bishop_setting};
    v.sided["rooks"] = {black.rooks, white.rooks};
    v.sided["queens"] = {black.queens, white.queens};
    v.sided["tropism"] = {black.tropism, white.tropism};
  }

  // The rook-pawn rule reads the game's side to move as a tempo, added for
  // Black's pawns and subtracted for White's, so its verdict need not mirror.
  v.rook_pawn_rule = p.white_pieces <= 12 && p.black_pieces <= 12 &&
                     (only_rook_pawns(p.w_pawn, p.white_pieces) || only_rook_pawns(p.b_pawn, p.black_pieces));
  // The pawnless quartering and the opposite-bishop halving shift right, which
  // rounds a negative value down: one point.
  bool opposite_bishops = p.white_pieces <= 11 && p.black_pieces <= 11 && count_bits(p.w_bishop) == 1 &&
                          count_bits(p.b_bishop) == 1;
  if (!(p.w_pawn | p.b_pawn) || opposite_bishops) v.allowed = 1;
  return v;
}

std::vector<std::string> positions_with_their_children(const std::vector<std::string>& roots) {
  std::vector<std::string> fens;
  for (size_t i = 0; i < roots.size(); i++) {
    set_fen(roots[i]);
    // Every eighth root two plies deep, for positions further into a game.
    walk_positions(i % 8 == 0 ? 2 : 1,
                   [&](SearchContext* context, int ply, int wtm) { fens.push_back(position_fen(context, ply, wtm)); });
  }
  return fens;
}

std::vector<std::string> term_test_positions() {
  std::vector<std::string> roots = perft_suite_fens();
  for (const std::string& line : read_test_data_lines("evaluation_terms.epd"))
    roots.push_back(line.substr(0, line.find(';')));
  // Promotions beyond the tables' material counts.
  roots.insert(roots.end(), {"4k3/8/8/8/8/8/p6p/QQQQKQQQ w - -", "qqqqkqqq/P6P/8/8/8/8/8/4K3 b - -",
                             "RRBBNNQ1/QQQQQQ2/8/8/8/8/p5pp/k1K5 w - -"});
  return positions_with_their_children(roots);
}

}  // namespace

TEST(ColourFlip, EveryTermMirrors) {
  prepare_evaluation_tests();
  EngineOptions saved_options = options;
  SearchGlobals saved_globals = search_globals;
  options.display = 0;
  // A term that is zero in every position is compared in none: its slips would pass.
  std::map<std::string, bool> reached;

  for (const std::string& fen : term_test_positions()) {
    const std::string twin = flip_colours(fen);
    for (int root : {WHITE, BLACK}) {
      TermView a = view_terms(fen, root);
      TermView b = view_terms(twin, 1 - root);
      const std::string where = fen + " / " + twin + (root == WHITE ? " (root White)" : " (root Black)");

      for (const auto& [name, sides] : a.sided) {
        reached[name] = reached[name] || sides[WHITE] || sides[BLACK];
        ASSERT_TRUE(b.sided.count(name)) << name << ": " << where;
        EXPECT_EQ(sides[WHITE], b.sided[name][BLACK]) << "White's " << name << ": " << where;
        EXPECT_EQ(sides[BLACK], b.sided[name][WHITE]) << "Black's " << name << ": " << where;
      }
      EXPECT_EQ(a.trojan_pattern, b.trojan_pattern) << "trojan pattern: " << where;
      int race_tempo = 0;
      for (const auto& [name, value] : a.balance) {
        reached[name] = reached[name] || value;
        ASSERT_TRUE(b.balance.count(name)) << name << ": " << where;
        int twin_value = b.balance[name];
        if (name == "pawn races" && value != -twin_value) {
          // With runners on both sides and Black to move, a Black win is scored
          // from Black's count after its tempo: ten points more than White's.
          race_tempo = std::abs(value + twin_value);
          EXPECT_EQ(race_tempo, 10) << name << ": " << where;
          continue;
        }
        EXPECT_EQ(value, -twin_value) << name << ": " << where;
      }
      if (a.rook_pawn_rule || b.rook_pawn_rule) continue;
      int allowed = std::max(a.allowed, b.allowed) + race_tempo * options.ppscale / 100;
      EXPECT_LE(std::abs(a.total - b.total), allowed) << "total: " << where;
    }
  }
  for (const auto& [name, nonzero] : reached) EXPECT_TRUE(nonzero) << name << " is zero in every position";
  options = saved_options;
  search_globals = saved_globals;
}
