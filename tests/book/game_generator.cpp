/*
 * Plays random but plausible games on the engine's main context and returns them as PGN text. At
 * each ply the generated moves that leave their own king attacked are dropped; the rest are
 * scored, sorted and picked from near the top. Scoring, move choice, game length and results draw
 * from one random generator, so an added or removed draw changes what follows. The game stays at
 * ply 1 of the context: each played move's state is copied back there.
 */
#include "game_generator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "control/game_record.h"
#include "core/state.h"
#include "search/exchange.h"

namespace {

// Xorshift: a state of zero would stay zero, so it must start nonzero.
struct Random {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 32);
  }
  // Gives 0 to n - 1; n must be positive.
  int below(int n) { return int(next() % uint32_t(n)); }
};

struct Candidate {
  PackedMove move;
  int score;
};

// Captures by what the exchange wins, development and the centre early,
// castling liked, early king and queen walks disliked, plus noise.
int plausibility(SearchContext* context, PackedMove move, int wtm, int ply, Random& random) {
  const int from = move_from(move), to = move_to(move), piece = move_piece(move);
  // The noise is 0 to 59. A knight from g1 to f3 at ply 0 adds 15 + 30, giving 45 to 104.
  int score = random.below(60);
  if (move_captured(move)) score += estimate_exchange_gain(context, from, to, wtm);
  if (move_promotion(move) == PIECE_QUEEN) score += 800;
  const int file = file_of(to), rank = rank_of(to);
  if (file >= 2 && file <= 5 && rank >= 2 && rank <= 5) score += 15;
  if (ply < 16) {
    const int home_rank = wtm ? 0 : 7;
    // Minor pieces out towards the centre; the rim knight and early flank pawns less so.
    if ((piece == PIECE_KNIGHT || piece == PIECE_BISHOP) && rank_of(from) == home_rank && file >= 2 && file <= 5)
      score += 30;
    if (piece == PIECE_PAWN && (file <= 1 || file >= 6)) score -= 15;
    if (piece == PIECE_QUEEN) score -= 25;
  }
  // Only castling moves a king two squares along its rank.
  if (piece == PIECE_KING) score += (to - from == 2 || from - to == 2) ? 60 : -40;
  return score;
}

const char* choose_result(Random& random) {
  int r = random.below(10);
  return r < 4 ? "1-0" : r < 7 ? "0-1" : "1/2-1/2";
}

void append_move_text(std::string& game_text, std::string& line, const std::string& word) {
  // The 1 is the joining space: 74 + 4 + 1 = 79 still fits. The last line stays in `line` for the
  // caller to add.
  if (line.size() + word.size() + 1 > 79) {
    game_text += line + "\n";
    line.clear();
  }
  if (!line.empty()) line += ' ';
  line += word;
}

}  // namespace

std::string generate_pgn_games(int games, uint32_t seed) {
  SearchContext* context = &main_context();
  // The 32-bit seed leaves the upper half of the constant alone, so the state cannot be zero.
  Random random{0x9E3779B97F4A7C15ull ^ seed};
  random.next();
  std::string pgn;
  PackedMove list[MAX_POSITION_MOVES];
  for (int g = 1; g <= games; g++) {
    start_fen_text[0] = 0;
    reset_game_state(context, RESET_FOR_START, set_start_position(&context->ply_state[1]));
    int wtm = WHITE;
    const int plies = 40 + random.below(90);
    std::string moves, line;
    const char* result = nullptr;
    for (int ply = 0; ply < plies; ply++) {
      PackedMove* end = produce_capture_moves(context, 1, wtm, list);
      end = produce_quiet_moves(context, 1, wtm, end);
      std::vector<Candidate> legal;
      for (PackedMove* m = list; m < end; m++) {
        // The king is looked up after the move, since it may be what moved. The move is taken back
        // before scoring, which needs the position it starts from.
        apply_move(context, 1, *m, wtm);
        const BoardState& p = context->position;
        bool exposed = square_under_attack(context, wtm ? p.white_king : p.black_king, wtm ^ 1);
        retract_move(context, 1, *m, wtm);
        if (!exposed) legal.push_back({*m, plausibility(context, *m, wtm, ply, random)});
      }
      if (legal.empty()) {
        const BoardState& p = context->position;
        bool mated = square_under_attack(context, wtm ? p.white_king : p.black_king, wtm ^ 1);
        result = !mated ? "1/2-1/2" : wtm ? "0-1" : "1-0";
        break;
      }
      // Stable, so equal scores keep the generator's order.
      std::stable_sort(legal.begin(), legal.end(),
                       [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
      // Mostly the best few, so that openings repeat as they do in real games.
      size_t k = 0;
      while (k + 1 < legal.size() && random.below(100) < 35) k++;
      // The best move is taken in 65% of cases, the second in about 23%.
      const PackedMove move = legal[k].move;
      std::string word;
      if (wtm) word = std::to_string(ply / 2 + 1) + ". ";
      word += format_move_algebraic(context, move, 1, wtm).text;
      append_move_text(moves, line, word);
      apply_move(context, 1, move, wtm);
      // apply_move at ply 1 leaves the new state at ply 2; without this copy the next move would
      // start from the old state.
      context->ply_state[1] = context->ply_state[2];
      wtm ^= 1;
    }
    if (!result) result = choose_result(random);
    append_move_text(moves, line, result);
    moves += line + "\n";
    char tags[512];
    std::snprintf(tags, sizeof tags,
                  "[Event \"Generated game\"]\n[Site \"Test bench\"]\n[Date \"2026.01.01\"]\n[Round \"%d\"]\n"
                  "[White \"Player %d\"]\n[Black \"Player %d\"]\n[Result \"%s\"]\n\n",
                  g, random.below(50), random.below(50), result);
    pgn += tags + moves + "\n";
  }
  start_fen_text[0] = 0;
  reset_game_state(context, RESET_FOR_START, set_start_position(&context->ply_state[0]));
  return pgn;
}
