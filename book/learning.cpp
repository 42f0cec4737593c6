#include "book/learning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "board/game_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/position.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "core/game_file.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/file_identity.h"

int book_learn_scores[LEARN_MOVES];
int book_learn_depths[LEARN_MOVES];

namespace {

// Plies of the game that learning reads back from the game file.
constexpr int LEARN_PLIES = 512;
constexpr int REPLAY_PLIES = 500;
// A book move whose learned value is at or below this is no longer a choice.
constexpr float VIABLE_LEARNED = -0.8f;

// Indexed by rating class + 5 (class -5 to 5, the engine's rating minus the opponent's over 200).
constexpr std::array<float, 11> LEARN_FACTORS_WON = {0.25f,  0.2f,   0.15f,  0.1f,   0.05f, 0.025f,
                                                     0.012f, 0.006f, 0.003f, 0.001f, 0.0f};
constexpr std::array<float, 11> LEARN_FACTORS_LOST = {0.00625f, 0.0125f, 0.025f, 0.05f, 0.075f, 0.1f,
                                                      0.15f,    0.2f,    0.25f,  0.3f,  0.35f};

BookPosition learning_position;

// The start text that `savepos *` stores for the standard array.
constexpr const char* STANDARD_START_TEXT = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";

struct DeferredLearning {
  bool pending;
  int value, depth, value_given, kind;
};
DeferredLearning deferred_learning = {};

// The start of the game on the main context, with the side to move of its start
// text for the set-up's checks; game moves then follow from White (a pass in slot 0
// hands Black the move).
void set_up_game_start_for_learning(SearchContext* context) {
  const char* side_field = std::strchr(start_fen_text, ' ');
  game.side_to_move = side_field && side_field[1] == 'b' ? BLACK : WHITE;
  set_start_position(&context->ply_state[0]);
  restart_repetition_list(context);
}

// Replays the game's own moves from its start (never slots past the game's
// end, left from before a take-back), calling visit(ply, side, move) on each
// position before its move is made. Stops at a slot that is no legal move.
template <typename Visit>
void walk_game_record(SearchContext* context, int max_plies, Visit visit) {
  set_up_game_start_for_learning(context);
  const int end = std::min(max_plies, game_record_end());
  int side = WHITE;
  for (int p = 0; p < end; p++) {
    char word[16];
    if (!read_game_slot(p, word, sizeof word)) break;
    if (!std::strcmp(word, "pass")) {
      side = 1 - side;
      continue;
    }
    PackedMove move = parse_move_algebraic(context, word, 0, side, 1, 0);
    if (!move) break;
    visit(p, side, move);
    apply_game_move(context, move, side);
    side = 1 - side;
  }
}

// Book moves of the context's ply-0 position whose learned value still makes them a choice.
int count_viable_book_moves(SearchContext* context, int side) {
  if (!read_book_position(book_files.main_book_stream, context->position.hash_key, &learning_position)) return 0;
  context->ply_state[1] = context->ply_state[0];
  PackedMove moves[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, 1, side, moves);
  end = produce_quiet_moves(context, 1, side, end);
  int count = 0;
  for (PackedMove* m = moves; m < end; m++) {
    u64 key = book_key_of_move(context, 1, *m, side);
    for (int i = 0; i < learning_position.count; i++)
      if (learning_position.records[i].key == key && learning_position.records[i].learn_value > VIABLE_LEARNED) count++;
  }
  return count;
}

// The moves of the game up to last_ply, then the value line, as book.lrn keeps them.
void append_book_learn_entry(int last_ply, int value, int depth) {
  FILE* log = book_files.book_learning_log;
  // A line replays from the standard start: a game begun from another
  // position cannot be written as one.
  if (!log || (start_fen_text[0] && std::strcmp(start_fen_text, STANDARD_START_TEXT))) return;
  char date[32];
  format_today_date(date, sizeof date);
  std::fprintf(log, "[White \"%s\"]\n[Black \"%s\"]\n[Date \"%s\"]\n", pgn_tags.white, pgn_tags.black, date);
  char line[128] = "";
  size_t length = 0;
  for (int p = 0; p <= last_ply && p < game_record_end(); p++) {
    char word[16];
    if (!read_game_slot(p, word, sizeof word)) break;
    length += size_t(std::snprintf(line + length, sizeof line - length, " %s", word));
    if (length > 60) {
      std::fprintf(log, "%s\n", line);
      line[0] = 0;
      length = 0;
    }
  }
  std::fprintf(log, "%s {%d %d %d}\n", line, value, depth, options.engine_rating - options.opponent_rating);
  std::fflush(log);
}

}  // namespace

// A read-only main book is said once (per file), and then simply not written.
bool main_book_writable() {
  FILE* book = book_files.main_book_stream;
  if (!book) return false;
  static bool reported_once = false;
  static FileIdentity reported = {0, 0, 0};
  if (stream_is_writable(book)) return true;
  FileIdentity identity = {0, 0, 0};
  identify_open_file(fileno(book), &identity);
  if (!reported_once || !same_unchanged_file(identity, reported)) {
    write_output_masked(DISPLAY_ALWAYS, "book file is read-only: learned values are not written to it.\n");
    reported_once = true;
    reported = identity;
  }
  return false;
}

int compute_learn_value(int value, int depth, int rating_difference, int value_negative) {
  depth = std::clamp(depth, 0, 19);
  const int rating_class = std::clamp(rating_difference / 200, -5, 5);
  value = std::clamp(value, -600, 600);
  const float factor = value_negative ? LEARN_FACTORS_LOST[size_t(rating_class + 5)]
                                      : LEARN_FACTORS_WON[size_t(rating_class + 5)];
  return int(float(depth) * factor * float(value));
}

void select_learn_value(int n, int depth, int* value, int* out_depth) {
  int best = book_learn_scores[0], worst = book_learn_scores[0], worst_at = 0;
  for (int i = 1; i < n; i++) {
    best = std::max(best, book_learn_scores[i]);
    if (book_learn_scores[i] < worst) {
      worst = book_learn_scores[i];
      worst_at = i;
    }
  }
  bool best_after_worst = false;
  for (int i = worst_at; i < n; i++) best_after_worst |= book_learn_scores[i] == best;
  *value = best_after_worst ? best : worst;
  *out_depth = depth;
  for (int i = 0; i < n; i++)
    if (book_learn_scores[i] == *value) *out_depth = std::max(*out_depth, book_learn_depths[i]);
}

bool spread_learn_value(int value, const int* viable_counts, int plies, float* shares) {
  int choices = 0;
  for (int p = 0; p < plies; p++) choices += viable_counts[p] > 1;
  // No ply offered a choice: there is nothing to share the value among.
  if (choices == 0) return false;
  int reached = 0;
  for (int p = 0; p < plies; p++) {
    reached += viable_counts[p] > 1;
    shares[p] = float(value) / 100.0f * float(reached) / float(choices);
  }
  return true;
}

float merge_learned_value(float stored, float share) {
  // A damaged record (not a number, infinite) counts as nothing learned.
  if (stored == 0.0f || !std::isfinite(stored)) return share;
  return (stored + share) * 0.5f;
}

void update_book_learn_value(SearchContext* context, int wtm, PackedMove move, float share) {
  FILE* book = book_files.main_book_stream;
  if (!book || !std::isfinite(share)) return;
  if (!read_book_position(book, context->position.hash_key, &learning_position)) return;
  const u64 key = book_key_of_move(context, 1, move, wtm);
  for (int i = 0; i < learning_position.count; i++) {
    BookMoveRecord& record = learning_position.records[i];
    if (record.key != key) continue;
    record.learn_value = merge_learned_value(record.learn_value, share);
    write_book_position(book, learning_position);
    return;
  }
}

void replay_game_history() {
  SearchContext* context = &main_context();
  walk_game_record(context, REPLAY_PLIES, [](int, int, PackedMove) {});
  update_game_phase();
}

void LearnBook(SearchContext* context, int value, int depth, int value_given, int kind) {
  if (!book_files.main_book_stream) return;
  // A search holds the game position (a `result` read while pondering): the
  // replays below would move the board under it, so the request waits.
  if (interface_state.search_on_own_time || interface_state.ponder_search_running || interface_state.analyzing) {
    deferred_learning = {true, value, depth, value_given, kind};
    return;
  }
  const int flag = kind == LEARN_KIND_RESULT ? RESULT_LEARNING : BOOK_LEARNING;
  if (!(options.learn & flag)) return;
  const int h = game.moves_since_book;
  if (kind == LEARN_KIND_RECORD) {
    if (h >= 1 && h <= LEARN_MOVES) {
      book_learn_scores[h - 1] = value;
      book_learn_depths[h - 1] = depth;
      return;
    }
    if (h != LEARN_MOVES + 1) return;
  } else if (h < 1) {
    return;
  }
  write_output_masked(DISPLAY_GENERAL, "LearnBook() executed\n");
  options.learn &= ~flag;
  const int n = std::min(h, LEARN_MOVES);
  if (n < 2) return;
  const bool writable = main_book_writable();

  int chosen, chosen_depth;
  select_learn_value(n, depth, &chosen, &chosen_depth);
  if (value_given) {
    chosen = value;
  } else {
    chosen = compute_learn_value(chosen, chosen_depth, options.engine_rating - options.opponent_rating, chosen < 0);
    if (game.engine_side == BLACK) chosen = -chosen;
  }

  // The replays below move the game position; the game's own side and number stay.
  const int side_to_move = game.side_to_move, move_number = game.game_move_number;
  std::array<int, LEARN_PLIES> viable = {};
  int last_ply = -1;
  walk_game_record(context, LEARN_PLIES, [&](int p, int side, PackedMove) {
    viable[size_t(p)] = count_viable_book_moves(context, side);
    if (viable[size_t(p)] > 0) last_ply = p;
  });
  std::array<float, LEARN_PLIES> shares = {};
  if (spread_learn_value(chosen, viable.data(), LEARN_PLIES, shares.data()) && writable) {
    walk_game_record(context, LEARN_PLIES, [&](int p, int side, PackedMove move) {
      context->ply_state[1] = context->ply_state[0];
      update_book_learn_value(context, side, move, shares[size_t(p)]);
    });
  }
  append_book_learn_entry(last_ply, chosen, chosen_depth);
  replay_game_history();
  game.side_to_move = side_to_move;
  game.game_move_number = move_number;
}

void learn_game_lost_by(SearchContext* context, int loser) {
  const int white_value = loser == WHITE ? -RESULT_LEARN_VALUE : RESULT_LEARN_VALUE;
  LearnBook(context, white_value, 0, LEARN_VALUE_GIVEN, LEARN_KIND_RESULT);
}

void run_deferred_learning() {
  if (!deferred_learning.pending) return;
  const DeferredLearning request = deferred_learning;
  deferred_learning.pending = false;
  LearnBook(&main_context(), request.value, request.depth, request.value_given, request.kind);
}
