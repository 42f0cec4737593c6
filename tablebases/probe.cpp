/*
 * Turns table values into search scores and prints the best line from the current position. The
 * line is played out on the context's own board: at each step the legal moves are made in turn,
 * the reply is probed and the move is taken back, then the best one is made for good. Line moves
 * are made at ply 1 and replies probed at ply 2, however long the line grows. At the end the steps
 * are unwound, so the board is again as it was on entry.
 */
#include "tablebases/probe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "core/score.h"
#include "core/state.h"
#include "tablebases/block_cache.h"
#include "tablebases/tablebases.h"

namespace {

constexpr int LINE_STEP_LIMIT = 1024;
constexpr size_t PRINT_WIDTH = 72;

// Table values count distances from 32766: a win in n moves is stored as
// 32767 - n, a loss in n moves (0: mated now) as n - 32766.
constexpr int TB_WIN_IN_ONE = 32766;

// Doubling turns moves into plies: 32764 is a win in 3 and gives ply 6, -32764 a loss in 2 and
// gives ply 4.
int score_of_value(int value, int wtm) {
  if (value > 0) return mate_at_ply(2 * (TB_WIN_IN_ONE + 1 - value));
  if (value < 0) return mated_at_ply(2 * (value + TB_WIN_IN_ONE));
  return game.draw_value_by_side[wtm];
}

bool castling_left(const PlyState& state) { return state.white_castling + state.black_castling != 0; }

struct LineStep {
  PackedMove move;
  int wtm;
  u64 hash_key;
  u64 pawn_hash_key;
  PlyState state;
};

// The text in pieces of at most 72 characters, cut at the first blank among
// characters 65 to 80.
void print_wrapped(std::string text) {
  while (text.size() > PRINT_WIDTH) {
    // The blank at the cut is dropped. When none lies in the range, the loop ends and the rest
    // goes out as one line.
    size_t cut = text.find(' ', 64);
    if (cut == std::string::npos || cut > 79) break;
    std::printf("%s\n", text.substr(0, cut).c_str());
    text.erase(0, cut + 1);
  }
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

// Returns 0 and leaves *score untouched when there is no entry or no value. Castling rights are
// not tested here; show_tablebase_line does that before it probes.
int probe_tablebase(SearchContext* context, int ply, int wtm, int* score) {
  TablebaseEntry entry;
  if (!find_tablebase_entry(context->position, wtm, context->ply_state[ply].ep_target, entry)) return 0;
  int value = read_tablebase_value(entry.table_id, entry.table_side, entry.index);
  if (value == TB_NO_VALUE) return 0;
  *score = score_of_value(value, wtm);
  return 1;
}

void show_tablebase_line(SearchContext* context, int wtm) {
  if (!interface_state.egtb_ready) return;
  // Working on a copy leaves the state at ply 0 untouched while the line is played.
  context->ply_state[1] = context->ply_state[0];
  if (castling_left(context->ply_state[1])) return;
  int score;
  if (!probe_tablebase(context, 1, wtm, &score)) return;

  const bool numbers = (options.display & DISPLAY_MOVENUM) != 0;
  std::string text;
  char piece[64];
  int move_number = game.game_move_number;
  if (numbers) {
    std::snprintf(piece, sizeof piece, "%d.%s", move_number, wtm == BLACK ? " ..." : "");
    text = piece;
  }
  static LineStep steps[LINE_STEP_LIMIT];
  int made = 0;
  PackedMove moves[MAX_MOVES_PER_PLY];
  while (made < LINE_STEP_LIMIT) {
    BoardState& position = context->position;
    const u64 step_key = position.hash_key;
    PackedMove* end = produce_capture_moves(context, 1, wtm, moves);
    end = produce_quiet_moves(context, 1, wtm, end);
    int legal = 0, best_score = 0;
    PackedMove best = 0;
    bool unique = false;
    for (PackedMove* m = moves; m < end; ++m) {
      apply_move(context, 1, *m, wtm);
      if (square_under_attack(context, wtm == WHITE ? position.white_king : position.black_king, 1 - wtm)) {
        retract_move(context, 1, *m, wtm);
        continue;
      }
      legal += 1;
      int candidate;
      bool answered = true;
      if (position.TotalPieces == 2) {  // only the kings: a draw
        candidate = game.draw_value_by_side[wtm];
      } else {
        int reply;
        answered = probe_tablebase(context, 2, 1 - wtm, &reply) != 0;
        candidate = -reply;
      }
      retract_move(context, 1, *m, wtm);
      // This test follows the retraction so that the board is restored either way; the move still
      // counts in legal.
      if (!answered) continue;
      // Of equal moves the first is kept. Scores 10, 12, 12 choose the second move with unique
      // false; a later 15 would make it true again.
      if (best == 0 || candidate > best_score) {
        best = *m;
        best_score = candidate;
        unique = true;
      } else if (candidate == best_score) {
        unique = false;
      }
    }
    if (best == 0) break;
    if (numbers && made > 0 && wtm == WHITE) {
      std::snprintf(piece, sizeof piece, " %d.", move_number);
      text += piece;
    }
    text += " ";
    text += format_move_algebraic(context, best, 1, wtm).text;
    if (text.find('#') == std::string::npos && legal > 1 && unique) text += "!";

    // The record must be taken before the move is made, since the unwinding needs the keys and
    // state from before it.
    steps[made] = {best, wtm, position.hash_key, position.pawn_hash_key, context->ply_state[1]};
    apply_move(context, 1, best, wtm);
    // The state after the move becomes the new ply 1, from which the next step starts.
    context->ply_state[1] = context->ply_state[2];
    if (wtm == BLACK) move_number += 1;
    wtm = 1 - wtm;
    made += 1;
    // The same position with the same side to move came before: the line repeats.
    bool repeated = false;
    // The current step is at made - 1, so made - 3 is the last earlier one with the same side to
    // move. With made at 5, step 4 is compared with steps 2 and 0.
    for (int back = made - 3; back >= 0; back -= 2)
      if (steps[back].hash_key == step_key) repeated = true;
    if (repeated || text.find('#') != std::string::npos) break;
  }
  for (int i = made - 1; i >= 0; --i) {
    // The steps shared the single slot at ply 1, so each one's keys and state are put back before
    // its move is retracted, newest first.
    context->saved_hash_keys[1] = steps[i].hash_key;
    context->saved_pawn_hash_keys[1] = steps[i].pawn_hash_key;
    context->ply_state[1] = steps[i].state;
    retract_move(context, 1, steps[i].move, steps[i].wtm);
  }
  if (made > 0) print_wrapped(text);
}
