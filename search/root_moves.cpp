/*
 * Hands out the root moves one at a time and keeps the root list in order. A search takes a move
 * with select_unsearched_root_move, which marks it searched at once, then makes and searches it
 * and reports its node count and, if it raised alpha, its value. A new best move goes to the front
 * of the list and its line is copied to the main context. The list lives in driver under
 * root_lock; record_new_root_best does not take that lock itself and relies on its caller to hold
 * it.
 */
#include <cstdio>
#include <cstdlib>

#include "board/make_move.h"
#include "board/notation.h"
#include "board/output.h"
#include "core/score.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "search/iterate.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/time_check.h"

namespace {

// The move now being searched, overwritten in place on the console.
void print_root_move_progress(SearchContext* owner, SearchContext* searcher, int wtm, int index) {
  // The caller still holds root_lock here, so the lock order is root_lock first, output_lock
  // second.
  acquire_lock(output_lock);
  std::snprintf(searcher->root_move_number_text, sizeof searcher->root_move_number_text, "%d/%d", index + 1,
                driver.root_move_count);
  driver.last_clock_reading = clock_centiseconds(options.use_elapsed_time);
  std::printf(interface_state.ponder_search_running ? "               %2i   %s%7s?  " : "               %2i   %s%7s*  ",
              driver.iteration_depth, time_to_text(driver.last_clock_reading - driver.search_time_base),
              searcher->root_move_number_text);
  if ((options.display & DISPLAY_MOVENUM) && (options.display & DISPLAY_MOVES)) {
    std::printf("%d. ", game.game_move_number);
    if (!wtm) std::printf("... ");
  }
  MoveText text = format_move_algebraic(owner, owner->current_move[1], 1, wtm);
  copy_bounded(searcher->root_move_text, sizeof searcher->root_move_text, text.text);
  std::printf("%s      \r", text.text);
  std::fflush(stdout);
  release_lock(output_lock);
}

}  // namespace

int select_unsearched_root_move(SearchContext* owner, SearchContext* searcher, int wtm) {
  int time_up = decide_time_is_up(owner, 1);
  // A count above zero makes search_root_position return 0 at its end instead of taking the early
  // end of the list for a result.
  driver.time_abort_count += time_up;
  if (time_up) return 0;
  // A forced move needs no deeper search.
  if (!interface_state.annotating && !interface_state.ponder_search_running && !interface_state.book_search_active &&
      driver.root_move_count == 1 && driver.iteration_depth > 4) {
    stop_flags.stop_all_searches = 1;
    return 0;
  }
  // Threads at a root split pick while others reorder the list: one lock for all of it.
  acquire_lock(root_lock);
  int searched = 0, last_searched = -1;
  for (int i = 0; i < driver.root_move_count; i++)
    if (driver.root_list[i].status & ROOT_SEARCHED) {
      searched++;
      last_searched = i;
    }
  // The first move failed low: the driver re-searches with a lower alpha.
  if (searched == 1 && last_searched == 0 && driver.root_best_value == driver.root_alpha &&
      !(driver.root_list[0].status & ROOT_FAILED_HIGH)) {
    release_lock(root_lock);
    return 0;
  }
  // A positive value leaves one move to search, a negative one leaves out the move it negates, and
  // 0 restricts nothing. Skipped moves are marked searched as well, so root_split_allowed counts
  // them as done.
  int only = game.search_only_move;
  for (int i = 0; i < driver.root_move_count; i++) {
    RootListEntry& entry = driver.root_list[i];
    if (entry.status & ROOT_SEARCHED) continue;
    if ((only > 0 && entry.move != PackedMove(only)) || (only < 0 && entry.move == PackedMove(-only))) {
      entry.status |= ROOT_SEARCHED;
      continue;
    }
    owner->current_move[1] = entry.move;
    owner->root_move_index = i;
    // Marked before the lock is released, so no other thread can pick the same move.
    entry.status |= ROOT_SEARCHED;
    if (owner->nodes > uint64_t(options.noise) && (options.display & DISPLAY_MOVES))
      print_root_move_progress(owner, searcher, wtm, i);
    release_lock(root_lock);
    return PHASE_ROOT_LIST;
  }
  release_lock(root_lock);
  return 0;
}

namespace {

// Entries move while a root split runs, so they are found by move.
RootListEntry* find_root_entry(PackedMove move) {
  for (int i = 0; i < driver.root_move_count; i++)
    if (driver.root_list[i].move == move) return &driver.root_list[i];
  return nullptr;
}

}  // namespace

// The count replaces the entry's earlier one and is not added to it; a move that is not in the
// list is ignored.
void credit_root_move_nodes(PackedMove move, uint64_t nodes) {
  acquire_lock(root_lock);
  if (RootListEntry* entry = find_root_entry(move)) entry->nodes = nodes;
  release_lock(root_lock);
}

void reopen_root_move(PackedMove move) {
  acquire_lock(root_lock);
  if (RootListEntry* entry = find_root_entry(move)) entry->status &= uint8_t(~ROOT_SEARCHED);
  release_lock(root_lock);
}

void record_new_root_best(SearchContext* context, int value, int beta) {
  if (!driver.noise_passed)
    driver.noise_passed = context->nodes > u64(options.noise) || std::abs(value) > MATE_THRESHOLD;
  if (stop_flags.stop_all_searches) return;
  PackedMove move = context->current_move[1];
  for (int i = 1; i < driver.root_move_count; i++) {
    if (driver.root_list[i].move != move) continue;
    RootListEntry best = driver.root_list[i];
    // The moves ahead of the new best slide back one place and keep their order: if C is best in A
    // B C D, the list becomes C A B D.
    for (int j = i; j > 0; j--) driver.root_list[j] = driver.root_list[j - 1];
    driver.root_list[0] = best;
    driver.easy_move = 0;
    break;
  }
  driver.last_clock_reading = clock_centiseconds(options.use_elapsed_time);
  if (value < beta) {
    // The line is printed from the root position.
    int side = search_globals.root_side;
    retract_move(context, 1, move, side);
    print_principal_line(context, COMMENTARY_NEW_BEST, side, driver.last_clock_reading - driver.search_time_base, value,
                         &context->pv[1]);
    apply_move(context, 1, move, side);
  } else if (context->pv[1].path[1] != move) {
    // On a fail high no line was backed up from below, so pv[1] may still belong to another move;
    // it is cut to this move alone.
    context->pv[1].path[1] = move;
    context->pv[1].pathl = 1;
    context->pv[1].end_kind = LINE_NORMAL;
    context->pv[1].pathd = uint8_t(driver.iteration_depth);
  }
  context->pv[0] = context->pv[1];
  main_context().pv[0] = context->pv[1];
}

int root_split_allowed() {
  int i = 0;
  while (i < driver.root_move_count && (driver.root_list[i].status & ROOT_SEARCHED)) i++;
  if (i < driver.root_move_count && (driver.root_list[i].status & ROOT_BIG_TREE)) return 0;
  // With a last value of 50 a split is allowed from 17 upward. Below that, more than a third of
  // the list must be done: with 30 moves, at least 11 leading ones.
  return driver.root_best_value >= driver.last_root_value - 33 || i > driver.root_move_count / 3;
}
