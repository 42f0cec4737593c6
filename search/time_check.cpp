/*
 * Turns the game clock and the options into a target time and a hard limit for one search, then
 * decides during the search whether to end it. allocate_search_time leaves both limits in game, in
 * centiseconds, and decide_time_is_up weighs them against the time since driver.search_time_base,
 * so the base and the limits must be set before the first check. A time-up spreads through
 * stop_flags.stop_all_searches, raised between nodes by poll_time_and_input or inside a long
 * capture search.
 */
#include "search/time_check.h"

#include <algorithm>
#include <cstdio>

#include "board/output.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "platform/clock.h"
#include "search/hooks.h"
#include "search/memory.h"
#include "search/root.h"

uint32_t clock_centiseconds(int kind) {
  return kind == 0 ? main_thread_cpu_centiseconds() : wall_clock_milliseconds() / 10;
}

namespace {

// Seconds below a minute, minutes and seconds from then on; the seconds padded
// to `seconds_width` characters and the minutes to `minutes_width` (0: none).
const char* write_time_text(char* text, size_t size, uint32_t cs, int seconds_width, int minutes_width) {
  // 4523 cs gives 45.23 and 12345 cs gives 2:03, without hundredths. Hours are not split off:
  // 420000 cs reads 70:00.
  if (cs < CENTISECONDS_PER_MINUTE) std::snprintf(text, size, "%*.2f", seconds_width, cs / 100.0);
  else std::snprintf(text, size, "%*u:%02u", minutes_width, cs / CENTISECONDS_PER_MINUTE, (cs / 100) % 60);
  return text;
}

}  // namespace

const char* time_to_text(uint32_t cs) {
  // Both forms come out six characters wide up to 999 minutes, so columns of times line up.
  thread_local char text[32];
  return write_time_text(text, sizeof text, cs, 6, 3);
}

const char* format_clock(uint32_t cs) {
  thread_local char text[32];
  return write_time_text(text, sizeof text, cs, 0, 0);
}

std::atomic<bool> capture_search_watches_time{false};

bool hard_time_limit_passed() {
  if (!interface_state.search_on_own_time || interface_state.analyzing || interface_state.ponder_search_running)
    return false;
  return int(clock_centiseconds(options.use_elapsed_time) - driver.search_time_base) > game.hard_time_limit;
}

void stop_capture_search_out_of_time(SearchContext* context) {
  if (context->thread_index != 0) return;
  // Restarts the countdown before the clock is read; a setting of zero still leaves one node to
  // count.
  context->nodes_until_check = std::max(1, driver.nodes_between_checks);
  if (!hard_time_limit_passed()) return;
  driver.time_abort_count++;
  stop_flags.stop_all_searches = 1;
  context->stop.store(1, std::memory_order_relaxed);
}

namespace {

// A move sent at the fixed time per move reaches the interface too late: a
// tenth of it, 1 cs to 1 s, is left for stopping the threads and the line.
// An annotation, which nobody waits for move by move, takes the whole time.
int fixed_time_within_margin(int st) {
  // An st of 500 leaves 450, 5 leaves 4 and 20000 leaves 19900; an st of 1 stays 1.
  const int margin = std::clamp(st / 10, 1, 100);
  return std::max(1, st - margin);
}

}  // namespace

void allocate_search_time(int kind, bool report) {
  const int own = game.clock_engine, opponent = game.clock_opponent;
  const int moves = std::max(1, game.moves_to_go), increment = game.control_increment;
  const int reserve = options.operator_time * moves;
  int t, surplus = 0;
  if (game.control_type == 1) {
    if (increment) {
      // With 60000 cs left, no reserve and an increment of 500 this gives 1714 + 500 = 2214. Below
      // 30 s the move gets the increment alone, below 15 s half of it.
      t = (own - reserve) / 35 + increment;
      if (own < 3000) t = increment;
      if (own < 1500) t = increment / 2;
    } else {
      t = own / 40;
    }
  } else {
    int nominal = game.game_move_number > game.control_moves
                      ? (game.control_time_secondary - reserve) / std::max(1, game.control_moves_secondary)
                      : (game.control_time - reserve) / std::max(1, game.control_moves);
    // What the clock holds beyond the nominal pace. With 30000 left, 20 moves, a nominal 1200 and
    // no reserve or increment, surplus is 6000 and available 1500: t is 1200 while surplus is
    // below options.surplus, otherwise 1500.
    surplus = std::max(0, own - reserve - moves * nominal);
    int available = (own + moves * increment - reserve) / moves;
    t = surplus < options.surplus ? std::min(nominal, available) : int(std::min(2.0 * nominal, double(available)));
  }
  if (increment > 200 && game.moves_since_book < 2) t = int(t * 1.2);
  if (t <= 0) t = 5;
  // Set before the adjustments for usage, ponder and the opponent's clock, which change the target
  // alone. With t = 1200 in the example above the bounds are 8400, 11700 and 15000, so 8400 holds.
  game.hard_time_limit = std::min({7 * t, surplus / 2 + (own - reserve) / 4 + t, own / 2});
  if (options.usage) t = int(t * (1 + options.usage / 100.0));
  if (!options.ponder) t = 3 * t / 4;
  if (options.tournament != 1 && !options.computer) {
    const double factors[] = {32, 16, 8, 4, 2, 1.5};
    const int divisors[] = {96, 48, 24, 12, 6, 3};
    for (int i = 0; i < 6; i++) {
      // The factors fall, so the first match is the strongest cut that applies: 1000 against 5000
      // fails at 32, 16 and 8, matches at 4 and divides t by 12.
      if (own * factors[i] < opponent) {
        t /= divisors[i];
        if (report)
          write_output_masked(DISPLAY_GENERAL, "pelkar is behind %4.1f on time, reducing by 1/%d.\n", factors[i],
                              divisors[i]);
        break;
      }
    }
    if (!increment && own < opponent && own < 3000) {
      t /= 2;
      if (own < 2000) t /= 2;
      if (own < 1000) t = 1;
    }
  }
  game.target_time = t;
  if (options.st)
    game.target_time = game.hard_time_limit = interface_state.annotating ? options.st
                                                                         : fixed_time_within_margin(options.st);
  // Runs after the fixed time is set, so it shortens that too: a target of 1200 becomes 120, with
  // a hard limit of 360.
  if (kind == TIME_KIND_PONDER_CHOICE || interface_state.book_search_active) {
    game.target_time /= 10;
    game.hard_time_limit = 3 * game.target_time;
  }
  if (game.control_type == 0 && !options.st)
    game.target_time = std::min(game.target_time, 3 * game.control_time / std::max(1, game.control_moves));
  if (kind != TIME_KIND_PONDER_CHOICE && report) {
    if (game.control_type == 0)
      write_output_masked(DISPLAY_GENERAL, "              time surplus %s  ", time_to_text(uint32_t(surplus)));
    else write_output_masked(DISPLAY_GENERAL, "              ");
    write_output_masked(DISPLAY_GENERAL, "time limit %s", format_clock(uint32_t(game.target_time)));
    write_output_masked(DISPLAY_GENERAL, " (%s)", format_clock(uint32_t(game.hard_time_limit)));
    if (options.usage) write_output_masked(DISPLAY_GENERAL, "/(%d)", options.usage);
    if (driver.easy_move) write_output_masked(DISPLAY_GENERAL, " [easy move]");
    write_output_masked(DISPLAY_GENERAL, "\n");
  }
  if (game.target_time <= 1) {
    game.target_time = 1;
    if (report) options.usage = 0;
  }
}

namespace {

// The caller holds output_lock.
void print_progress_line(SearchContext* context, uint32_t elapsed) {
  std::printf(interface_state.ponder_search_running ? "               %2i   %s%7s?  " : "               %2i   %s%7s*  ",
              driver.iteration_depth, time_to_text(elapsed), context->root_move_number_text);
  if ((options.display & 0x60) == 0x60) {
    std::printf("%d. ", game.game_move_number);
    if (search_globals.root_side == BLACK) std::printf("... ");
  }
  // Ends in a carriage return without a newline, so the next line written covers this one.
  std::printf("%s      \r", context->root_move_text);
  std::fflush(stdout);
}

}  // namespace

// Returns 1 to stop and 0 to go on. from_root_picker is handed back where time and score leave the
// choice open, but counts as 1 once exactly one root move is searched. root_lock and output_lock
// are taken in turn, never nested.
int decide_time_is_up(SearchContext* context, int from_root_picker) {
  int answer = from_root_picker;
  // The node limit also ends pondering and analysis, because it is tested before they are let off.
  if (options.sn && context->nodes > uint64_t(options.sn)) return 1;
  if (driver.root_move_count == 1 && !interface_state.book_search_active && !interface_state.annotating &&
      !interface_state.ponder_search_running && driver.iteration_depth > 4)
    return 1;
  // Worker threads at a root split change the root state: read it once, under its lock.
  acquire_lock(root_lock);
  const int searched = count_root_entries_with(ROOT_SEARCHED);
  const int best = driver.root_best_value, last = driver.last_root_value, easy = driver.easy_move;
  const bool first_failed_low = driver.root_list[0].status & ROOT_FAILED_LOW;
  release_lock(root_lock);
  if (searched == 1) answer = 1;
  uint32_t elapsed = clock_centiseconds(options.use_elapsed_time) - driver.search_time_base;
  if (driver.iteration_depth <= 2) {
    // The first iterations run on so that a move is known; once one is, only
    // the hard limit ends them (a position thick with captures can take long).
    bool move_known = driver.iteration_depth == 2 || searched >= 1;
    return move_known && hard_time_limit_passed() ? 1 : 0;
  }
  if (context->nodes > uint64_t(options.noise) && (options.display & DISPLAY_MOVES)) {
    acquire_lock(output_lock);
    if (elapsed > driver.progress_reprint_time) {
      print_progress_line(context, elapsed);
      driver.progress_reprint_time = (elapsed / 1500) * 1500 + 1500;
    }
    release_lock(output_lock);
  }
  if (interface_state.ponder_search_running || interface_state.analyzing) return 0;
  const int e = int(elapsed), target = game.target_time, own = game.clock_engine;
  if (e > game.hard_time_limit) return 1;
  if (easy && !options.st && target > 100 && e >= target / 3) return 1;
  if (e < target) return 0;
  if (options.st) return 1;
  if (best == driver.root_alpha && !first_failed_low && searched == 1) return 1;
  // The score has held, or is high and fell by at most 50: answer decides up to twice the target,
  // and past that the search ends.
  if ((best >= last - 24 && !first_failed_low) || (best > 350 && best >= last - 50)) return e > 2 * target ? 1 : answer;
  // A worse score buys time while over 500 cs remain on the clock. With a target of 1000 the
  // search runs on to 2500, and to 7000 after a drop of more than 67 or a fail low, unless best is
  // above 550. The hard limit was tested first and still cuts this short.
  if (e < 2.5 * target && e + 500 < own) return 0;
  if ((best >= last - 67 && !first_failed_low) || best > 550) return answer;
  if (e < 7 * target && e + 500 < own) return 0;
  return 1;
}

bool poll_time_and_input(SearchContext* context, int ply, bool check_clock) {
  // Input is handled before context_lock is taken, and even when no clock check is due.
  if (search_hooks.input_pending()) search_hooks.handle_input_while_searching(ply);
  if (!check_clock) return false;
  acquire_lock(context->context_lock);  // helpers merging into this record add to its node count meanwhile
  int time_up = decide_time_is_up(context, 0);
  release_lock(context->context_lock);
  if (time_up) {
    driver.time_abort_count++;
    stop_flags.stop_all_searches = 1;
  }
  return time_up;
}
