/*
 * Keeps the evaluation's phase flags and its rescaled weight tables, all of them plain globals.
 * prepare_root_search updates the phase first, then refills the tables from their constant sources
 * and the current options. It then compares root side, pattern flag and phase with
 * last_search_setup and returns the clearing bits that follow; the clearing itself is left to the
 * caller.
 */
#include "evaluation/phase.h"

#include "board/output.h"
#include "board/tables.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/pawns.h"
#include "evaluation/search_globals.h"
#include "evaluation/side_view.h"

namespace {

// The values pawn_squares holds until the first search rebuilds it.
constexpr SquareTable initial_pawn_squares = [] {
  SquareTable t{};
  t[27] = t[28] = 3;             // d4 e4
  t[34] = 2, t[35] = t[36] = 3;  // c5 d5 e5
  t[42] = t[43] = t[44] = 2;     // c6 d6 e6
  return t;
}();

// Each rank from 2 to 7 adds 3, and each file step toward the centre adds 3 more: e4 (i = 2, f =
// 4) gets 6 + 9 = 15. Ranks 1 and 8 stay zero.
constexpr SquareTable rebuilt_pawn_squares = [] {
  constexpr int8_t steps[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  SquareTable t{};
  for (int i = 0; i < 6; i++)
    for (int f = 0; f < 8; f++) t[(i + 1) * 8 + f] = int8_t(3 * i + 3 * steps[f]);
  // Ranks 6 and 7 gain another 10, so e7 ends at 15 + 9 + 10 = 34.
  for (int f = 0; f < 8; f++) {
    t[40 + f] = int8_t(t[40 + f] + 10);
    t[48 + f] = int8_t(t[48 + f] + 10);
  }
  // d2 and e2 drop from 9 to -7, which makes leaving the start square worth more for the centre
  // pawns.
  t[11] = int8_t(t[11] - 16);
  t[12] = int8_t(t[12] - 16);
  return t;
}();

// Danger tables as the default settings make them for an engine playing White.
std::array<int32_t, 64> scaled_danger(int own) {
  std::array<int32_t, 64> t{};
  for (int i = 0; i < 64; i++) {
    int d = king_danger_source[i];
    // Integer division truncates toward zero: 175 becomes 175 - 70 = 105, and 4 becomes 4 - 1 = 3.
    t[i] = own ? d : d + -40 * d / 100;
  }
  return t;
}

bool has(u64 set, int square) { return (set & square_mask[square]) != 0; }

}  // namespace

SearchGlobals search_globals;
SidedSquareTable pawn_squares = sided(initial_pawn_squares);
std::array<int32_t, 64> white_king_danger_values = scaled_danger(1);
std::array<int32_t, 64> black_king_danger_values = scaled_danger(0);
// Starts as the unscaled source, the same as a setting of 100 percent.
std::array<int32_t, 128> tropism_values = tropism_source;
std::array<int32_t, 9> blocked_pawn_values = blocked_pawn_source;
SearchSetup last_search_setup = {};

namespace {

// Against the side's king on g1/h1 (b1/a1): an enemy minor on g4 (b4) with the
// side's pawn on h3 (a3) and the enemy's on h5 (a5), the enemy queen and rook behind.
template <int side>
bool trojan_pattern_against(const BoardState& p) {
  constexpr int enemy = ENEMY<side>;
  // It is enough that the enemy has a queen and a rook somewhere; their squares are not tested.
  if (!queens_of<enemy>(p) || !rooks_of<enemy>(p)) return false;
  auto at = [](int square) { return relative_square<side>(square); };
  const u64 enemy_minors = knights_of<enemy>(p) | bishops_of<enemy>(p), own = pawns_of<side>(p),
            theirs = pawns_of<enemy>(p);
  // Folding the king's square into the side's own view lets one set of numbers serve both colours:
  // 6 is g1 for White and g8 for Black, and at(30) is g4 or g5.
  const int king = relative_square<side>(king_of<side>(p));
  if ((king == 6 || king == 7) && has(enemy_minors, at(30)) && has(own, at(23)) && has(theirs, at(39))) return true;
  return (king == 0 || king == 1) && has(enemy_minors, at(25)) && has(own, at(16)) && has(theirs, at(32));
}

}  // namespace

int find_trojan_pattern(const BoardState& p) {
  return trojan_pattern_against<WHITE>(p) || trojan_pattern_against<BLACK>(p) ? 1 : 0;
}

int prepare_root_search(SearchContext* context, int root_side) {
  // Must run before the comparison below, which reads the phase flags it may change.
  update_game_phase();

  pawn_squares = sided(rebuilt_pawn_squares);

  for (int i = 0; i < 64; i++) {
    int d = king_danger_source[i];
    // With asymmetry at -40, a source value of 90 gives own 90 and other 90 - 36 = 54; kscale is
    // applied to both afterwards.
    int own = d, other = d + options.asymmetry * d / 100;
    own = own * options.kscale / 100;
    other = other * options.kscale / 100;
    white_king_danger_values[i] = root_side ? own : other;
    black_king_danger_values[i] = root_side ? other : own;
  }
  // Scaling starts from the constant source each time, so repeated set-ups do not compound.
  for (int i = 0; i < 128; i++) tropism_values[i] = options.tropism * tropism_source[i] / 100;
  for (int k = 0; k < 9; k++) blocked_pawn_values[k] = options.bscale * blocked_pawn_source[k] / 100;

  int flag = find_trojan_pattern(context->position);
  game.trojan_flag = flag;

  SearchSetup& last = last_search_setup;
  bool changed = last.root_side != root_side || last.trojan_flag != flag ||
                 last.in_opening != search_globals.in_opening || last.in_middlegame != search_globals.in_middlegame ||
                 last.in_endgame != search_globals.in_endgame;
  int clearing = CLEAR_NOTHING;
  // In a batch run a change sets no clearing bit, yet it is still recorded below, so the next
  // set-up does not see it as new.
  if (changed && !search_globals.batch_run) {
    if (flag) write_output_masked(DISPLAY_GENERAL, "              trojan check enabled\n");
    clearing |= CLEAR_FOR_NEW_TERMS;
    last.move_number = game.game_move_number;
  }

  int reversible = context->ply_state[0].reversible_count;
  // If the last recorded clearing was at move 30, a count of 60 sets the bit from move 41 on. A
  // change handled just above has set move_number to the current move, so then only a count above
  // 90 adds this bit.
  if (reversible > 50 && (game.game_move_number - 10 > last.move_number || reversible > 90))
    clearing |= CLEAR_FOR_FIFTY_MOVES;

  last.root_side = root_side;
  last.trojan_flag = flag;
  last.in_opening = search_globals.in_opening;
  last.in_middlegame = search_globals.in_middlegame;
  last.in_endgame = search_globals.in_endgame;
  return clearing;
}

void reset_game_phase(bool opening) {
  search_globals.lazy_margin = 200;
  search_globals.max_positional_gap = 300;
  search_globals.in_opening = opening;
  search_globals.in_middlegame = !opening;
  search_globals.in_endgame = 0;
}

void update_game_phase() {
  SearchContext& main = main_context();
  SearchGlobals& g = search_globals;
  // Saved before the updates so that a phase is announced on entry and not again on later calls.
  int was_middlegame = g.in_middlegame, was_endgame = g.in_endgame;
  if (g.in_opening && (game.game_move_number >= 26 ||
                       (main.ply_state[1].white_castling <= 0 && main.ply_state[1].black_castling <= 0))) {
    g.in_middlegame = 1;
    g.in_opening = 0;
    g.in_endgame = 0;
  }
  // Tested after the opening rule so that it overrides it: a game can pass from opening to endgame
  // in one call, with just the endgame message. Nothing here clears in_endgame once set;
  // reset_game_phase does that.
  if (main.position.white_pieces <= 14 && main.position.black_pieces <= 14) {
    g.in_endgame = 1;
    g.in_opening = 0;
    g.in_middlegame = 0;
  }
  if (g.in_endgame && !was_endgame) write_output_masked(DISPLAY_GENERAL, "end-game phase\n");
  else if (g.in_middlegame && !was_middlegame) write_output_masked(DISPLAY_GENERAL, "middle-game phase\n");
}
