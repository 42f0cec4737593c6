/*
 * Stands in for the engine's own deepening loop: it builds the legal root list, resets the shared
 * search state and then calls search_root_position once for each iteration. The root list is
 * filled before the first iteration and not rebuilt afterwards; only the statuses are cleared each
 * time. The transposition and pawn tables are created on first use and kept for later calls.
 */
#include "search_fixture.h"
#include "test_support.h"

#include "board/make_move.h"
#include "board/movegen.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/root.h"
#include "search/search.h"
#include "search/time_check.h"

int fill_root_list(int wtm) {
  SearchContext* context = &main_context();
  PackedMove list[512];
  // The inner call writes the captures and returns their end, which is where the quiet moves go
  // on.
  PackedMove* end = produce_quiet_moves(context, 1, wtm, produce_capture_moves(context, 1, wtm, list));
  driver.root_move_count = 0;
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, 1, *m, wtm);
    // Read after the move is made, because a king move changes the square to test. A move that
    // leaves its own king attacked is dropped.
    int king = wtm ? context->position.white_king : context->position.black_king;
    if (!square_under_attack(context, king, !wtm)) driver.root_list[driver.root_move_count++] = {0, *m, 0};
    retract_move(context, 1, *m, wtm);
  }
  return driver.root_move_count;
}

FixedDepthResult search_to_fixed_depth(int wtm, int iterations) {
  SearchContext* context = &main_context();
  if (!hash_tables.transposition_table) prepare_transposition_table(14);
  if (!pawn_table.entries) allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  context->move_list_bounds[1] = context->move_list_bounds[2] = context->move_storage;
  context->nodes = 0;
  context->nodes_until_check = driver.nodes_between_checks;
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  // Cycles through 1 to 7 and skips 0: an age of 7 becomes 7 % 7 + 1 = 1.
  game.hash_age = game.hash_age % 7 + 1;
  stop_flags.stop_all_searches = 0;
  interface_state.analyzing = 1;  // no clock: only a node limit (sn) can stop it
  driver.time_abort_count = 0;
  driver.search_time_base = clock_centiseconds(options.use_elapsed_time);
  driver.progress_reprint_time = 1u << 30;
  search_globals.root_side = wtm;
  prepare_root_search_with_clearing(context, wtm);
  fill_root_list(wtm);
  FixedDepthResult result{0, 0, 0};
  for (int iteration = 1; iteration <= iterations; iteration++) {
    driver.iteration_depth = iteration;
    driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
    driver.root_beta = INFINITE_SCORE;
    for (int i = 0; i < driver.root_move_count; i++) driver.root_list[i].status = 0;
    result.value = search_root_position(context, -INFINITE_SCORE, INFINITE_SCORE, wtm, 60 * iteration + 30);
    // Leaves before the line is read, so the move is that of the last finished iteration, or 0 if
    // there was none.
    if (stop_flags.stop_all_searches) break;
    result.move = context->pv[0].path[1];
  }
  result.nodes = context->nodes;
  return result;
}
