/*
 * Keeps the two game clocks and turns the time-related commands into settings for the search. The
 * command handlers take their arguments from the shared word list, check the numbers and then
 * store them in `game` or `options`, where time allocation finds them. A handler that meets a bad
 * argument reports it and still returns COMMAND_DONE; COMMAND_BUSY is returned by the handlers
 * that refuse to change the clocks while a search is running. Clocks are set outright by the
 * commands and charged move by move through update_clock_after_move, which also carries the game
 * into its secondary control.
 */
#include "control/time_control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/numbers.h"
#include "board/output.h"
#include "control/commands.h"
#include "control/input.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "search/time_check.h"

namespace {

// A word past the end of the command reads as an empty string, so callers can compare or parse it
// without testing the count first.
const char* word(int i) { return i < word_count ? word_vector[i] : ""; }

void print_usage(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

// Does nothing when no transcript is open. The flush puts the line in the file at once instead of
// leaving it in the buffer.
void log_remaining_time(const char* whose, int cs) {
  if (!interface_state.transcript_file) return;
  std::fprintf(interface_state.transcript_file, "time remaining: %s (%s).\n", time_to_text(uint32_t(cs)), whose);
  std::fflush(interface_state.transcript_file);
}

void print_primary_and_secondary(int moves, int minutes, int secondary_moves, int secondary_minutes) {
  write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes primary time control\n", moves, minutes);
  write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes secondary time control\n", secondary_moves,
                      secondary_minutes);
}

// The hash sizes that `level` derives from the time it expects to use per move.
void size_tables_for_level() {
  // The allocation leaves its estimate for one move in game.target_time, in centiseconds, so the
  // clocks and move counts of the new control must already be stored when this runs.
  allocate_search_time(1);
  int seconds = game.target_time / 100;
  game.target_time = seconds;
  // Two bytes for each node expected in one move: 5 seconds at 1000000 nodes per second ask for
  // 10000000 bytes. The arithmetic is 64-bit because the product can pass the int range.
  long long hash = 2LL * seconds * options.adaptive_nps;
  hash -= hash % 32;
  hash = std::max<long long>(hash, options.adaptive_hash_min);
  // The upper limit is applied last, so it wins over both the estimate and the lower limit.
  hash = std::min<long long>(hash, options.adaptive_hash_max);
  char command[64];
  std::snprintf(command, sizeof command, "hash=%lld\n", hash);
  execute_command_text(&main_context(), command);
  double span = double(options.adaptive_hash_max) - options.adaptive_hash_min;
  // The share comes from the table as it stands after the hash command, not from the size
  // requested. It tells how far that table lies between the adaptive limits: with limits of 100
  // and 300 MB, a 200 MB table gives 0.5 and the pawn hash lands halfway in its own range. Equal
  // limits would divide by zero, so they give a share of 0.
  double share = span > 0
                     ? (double(int64_t(transposition_bucket_count()) * BUCKET_BYTES) - options.adaptive_hash_min) / span
                     : 0;
  long long pawn = options.adaptive_pawn_hash_min +
                   (long long)(share * (options.adaptive_pawn_hash_max - options.adaptive_pawn_hash_min));
  // A main table smaller than its adaptive minimum makes the share negative; this keeps the pawn
  // hash from dropping below its own minimum.
  pawn = std::max<long long>(pawn, options.adaptive_pawn_hash_min);
  std::snprintf(command, sizeof command, "hashp=%lld\n", pawn);
  execute_command_text(&main_context(), command);
}

}  // namespace

// Charges one move to a clock and adds the increment. The charge is capped at what the clock
// holds, so an overrun leaves zero before the increment: 300 left, 500 used and an increment of
// 200 give 200. Only the engine's branch counts moves towards the control.
void update_clock_after_move(int used, int whose) {
  if (whose == 0) {
    int moves_left = game.moves_to_go - 1;
    int charge = used < game.clock_engine ? used : game.clock_engine;
    int clock = game.clock_engine - charge;
    if (moves_left == 0) {
      // Type 2 is a move control followed by the rest of the game, so once the first control is
      // met it becomes type 1. Types 0 and 1 stay as they are.
      if (game.control_type == 2) game.control_type = 1;
      game.moves_to_go = game.control_moves_secondary;
      game.clock_engine = clamp_clock((long long)clock + game.control_time_secondary);
      // The opponent's branch counts no moves, so the opponent's time for the new control is
      // credited here, together with the engine's. The sum is widened so that it cannot overflow
      // before it is clamped.
      game.clock_opponent = clamp_clock((long long)game.clock_opponent + game.control_time_secondary);
      write_output_masked(DISPLAY_ALWAYS, "time control reached\n");
    } else {
      game.moves_to_go = moves_left;
      game.clock_engine = clock;
    }
    game.clock_engine = clamp_clock((long long)game.clock_engine + game.control_increment);
  } else {
    int charge = used < game.clock_opponent ? used : game.clock_opponent;
    game.clock_opponent = clamp_clock((long long)game.clock_opponent - charge + game.control_increment);
  }
}

// The unit is that of the last part, and the caller decides what it means: "1:30" gives 1 * 60 +
// 30 = 90, which is minutes for `clock` and `settc` but seconds for `operator`. An empty string
// gives 0.
int parse_clock_time(const char* text) {
  // Each part stops growing past any clock the commands accept, so a long
  // string of digits reads as too large instead of overflowing.
  constexpr long long CEILING = 100000000;
  long long before = 0, value = 0;
  for (const char* p = text; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      value = std::min(CEILING, value * 10 + (*p - '0'));
    } else if (*p == ':') {
      // Even at the ceiling, multiplying by 60 stays far inside 64 bits, and the ceiling itself
      // fits the int returned.
      before = std::min(CEILING, before * 60 + value);
      value = 0;
    } else {
      write_output_masked(DISPLAY_ALWAYS, "illegal character in time, please re-enter\n");
    }
  }
  return int(std::min(CEILING, before * 60 + value));
}

// Drops the seconds: 573000 centiseconds print as 1:35. The text lives in one buffer per thread
// that the next call overwrites, so two results cannot be used in the same print call;
// command_clock prints its two clocks separately for that reason.
const char* format_hours_minutes(int cs) {
  thread_local char text[32];
  std::snprintf(text, sizeof text, "%3u:%02u", unsigned(cs) / 360000, (unsigned(cs) / 6000) % 60);
  return text;
}

// Reads all its arguments before touching the game, so a refused number leaves the old control
// whole. "40 5:30 2" sets 40 moves in 5 * 6000 + 30 * 100 = 33000 centiseconds with an increment
// of 200, and the same control repeats afterwards.
int command_level(SearchContext*) {
  if (word_count < 4) {
    print_usage("usage:  level <nmoves> <stime> <inc>\n");
    return COMMAND_DONE;
  }
  // GUIs send the base time as minutes or minutes:seconds and a decimal increment.
  long long moves_read, minutes_read, seconds = 0;
  double increment_seconds;
  // "5:30" is read as its two numbers, each a whole word of its own.
  char minutes_text[WORD_SIZE];
  // Works on a copy because the colon is overwritten to cut the text in two.
  std::snprintf(minutes_text, sizeof minutes_text, "%s", word(2));
  char* colon = std::strchr(minutes_text, ':');
  if (colon) *colon = 0;
  if (!read_number_in_range(word(1), 0, MAX_CONTROL_MOVES, "the number of moves", &moves_read) ||
      !read_number_in_range(minutes_text, 0, MAX_MINUTES, "the minutes", &minutes_read))
    return COMMAND_DONE;
  if (colon && !read_number_in_range(colon + 1, 0, 59, "the seconds", &seconds)) return COMMAND_DONE;
  if (!read_decimal_in_range(word(3), 0, 3600, "the increment in seconds", &increment_seconds)) return COMMAND_DONE;
  int moves = int(moves_read), minutes = int(minutes_read);
  int base = minutes * CENTISECONDS_PER_MINUTE + int(seconds) * 100;
  // Adding a half rounds to the nearest centisecond, so a decimal that falls just under a whole
  // number in binary is not cut down by one.
  game.control_increment = int(increment_seconds * 100 + 0.5);
  // Zero moves means the whole game on one clock. The count becomes 1000, more moves than a game
  // is expected to last, so that the move countdown still has a number to work with.
  if (moves == 0) {
    game.control_type = 1;
    moves = 1000;
    write_output_masked(DISPLAY_GENERAL, " game/%d minutes primary time control\n", minutes);
  } else {
    game.control_type = 0;
    print_primary_and_secondary(moves, minutes, moves, minutes);
  }
  if (game.control_increment)
    write_output_masked(DISPLAY_GENERAL, "increment %d seconds.\n", game.control_increment / 100);
  game.control_moves = game.control_moves_secondary = game.moves_to_go = moves;
  game.control_time = game.control_time_secondary = game.clock_engine = game.clock_opponent = base;
  // Runs last because the table sizes are derived from the clocks and move counts stored just
  // above.
  if (options.adaptive_nps) size_tables_for_level();
  return COMMAND_DONE;
}

// Has two meanings. Under a GUI or chess server it sets the engine's clock in centiseconds, even
// while a search runs; otherwise it chooses the timing method or sets a whole time control, and is
// refused during a search. With no arguments at the console it sets 60 moves in 30 minutes.
int command_time(SearchContext*) {
  if (interface_state.xboard_mode || interface_state.ics_mode) {
    long long clock;
    if (!read_number_in_range(word(1), -MAX_CENTISECONDS, MAX_CENTISECONDS, "time", &clock)) return COMMAND_DONE;
    game.clock_engine = std::max(0, int(clock));  // a GUI's clock can run below zero
    // Logs only when the target for a move is at least 100, which keeps very fast games from
    // writing a line at every move.
    if (game.target_time > 99) log_remaining_time("pelkar", game.clock_engine);
    return COMMAND_DONE;
  }
  if (interface_state.search_on_own_time || interface_state.ponder_search_running) return COMMAND_BUSY;
  if (word_count == 2) {
    if (!std::strcmp(word(1), "cpu")) {
      options.use_elapsed_time = 0;
      write_output_masked(DISPLAY_GENERAL, "using cpu time\n");
    } else if (!std::strcmp(word(1), "elapsed")) {
      options.use_elapsed_time = 1;
      write_output_masked(DISPLAY_GENERAL, "using elapsed time\n");
    } else {
      print_usage("usage:  time cpu|elapsed|<controls>\n");
    }
    return COMMAND_DONE;
  }
  int moves = 60, minutes = 30, type = 0, increment = 0;
  // Narrows to int only after the range check and leaves `out` untouched on failure. The targets
  // are locals, so a refusal part way through changes nothing in the game.
  auto read_in = [](int i, long long high, const char* name, int* out) {
    long long value;
    if (!read_number_in_range(word(i), 0, high, name, &value)) return false;
    *out = int(value);
    return true;
  };
  if (!std::strcmp(word(1), "sd")) {
    type = 1;
    moves = 1000;
  }
  if (word_count >= 3) {
    if (std::strcmp(word(1), "sd") && !read_in(1, MAX_CONTROL_MOVES, "the number of moves", &moves))
      return COMMAND_DONE;
    if (!read_in(2, MAX_MINUTES, "the minutes", &minutes)) return COMMAND_DONE;
  }
  // The secondary control repeats the primary one unless later words replace it.
  int secondary_moves = moves, secondary_minutes = minutes;
  // "40 120 sd 30" is 40 moves in 120 minutes, then 30 minutes for the rest of the game. Without
  // the last number the secondary time equals the primary.
  if (word_count >= 4 && !std::strcmp(word(3), "sd")) {
    type = 2;
    secondary_moves = 1000;
  }
  if (word_count >= 5) {
    if (std::strcmp(word(3), "sd") && !read_in(3, MAX_CONTROL_MOVES, "the number of moves", &secondary_moves))
      return COMMAND_DONE;
    if (!read_in(4, MAX_MINUTES, "the minutes", &secondary_minutes)) return COMMAND_DONE;
  }
  if (word_count >= 6) {
    if (!read_in(5, 3600, "the increment in seconds", &increment)) return COMMAND_DONE;
    increment *= 100;
  }
  game.control_type = type;
  game.control_increment = increment;
  game.control_moves = game.moves_to_go = moves;
  game.control_time = game.clock_engine = game.clock_opponent = minutes * CENTISECONDS_PER_MINUTE;
  game.control_moves_secondary = secondary_moves;
  game.control_time_secondary = secondary_minutes * CENTISECONDS_PER_MINUTE;
  if (type == 0) {
    print_primary_and_secondary(moves, minutes, secondary_moves, secondary_minutes);
  } else if (type == 1) {
    write_output_masked(DISPLAY_GENERAL, " game/%d minutes primary time control\n", minutes);
  } else {
    write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes primary time control\n", moves, minutes);
    write_output_masked(DISPLAY_GENERAL, "game/%d minutes secondary time control\n", secondary_minutes);
  }
  if (increment) write_output_masked(DISPLAY_GENERAL, "increment %d seconds.\n", increment / 100);
  // One sixth of the primary time: 30 minutes is 180000 centiseconds and gives a surplus of 30000,
  // or 5 minutes. This replaces any value set earlier with `surplus`.
  options.surplus = game.control_time / 6;
  return COMMAND_DONE;
}

int command_otime(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  otime <time(unit=.01 secs))>\n");
    return COMMAND_DONE;
  }
  long long clock;
  if (!read_number_in_range(word(1), -MAX_CENTISECONDS, MAX_CENTISECONDS, "otime", &clock)) return COMMAND_DONE;
  // A clock below zero is accepted from the GUI and stored as zero.
  game.clock_opponent = std::max(0, int(clock));
  if (game.target_time > 99) log_remaining_time("opponent", game.clock_opponent);
  // Claims the win on time only when the flag option is on and an xboard interface is attached.
  // One centisecond already counts as run out, and the result line follows from the engine's
  // colour.
  if (options.flag && interface_state.xboard_mode && game.clock_opponent <= 1) {
    if (game.engine_side == WHITE) write_output_masked(DISPLAY_ALWAYS, "1-0 {Black ran out of time}\n");
    else write_output_masked(DISPLAY_ALWAYS, "0-1 {White ran out of time}\n");
  }
  return COMMAND_DONE;
}

int command_timeleft(SearchContext*) {
  if (word_count < 3) {
    print_usage("usage:  timeleft <wtime> <btime>\n");
    return COMMAND_DONE;
  }
  long long white_seconds, black_seconds;
  if (!read_number_in_range(word(1), 0, MAX_SECONDS, "the time in seconds", &white_seconds) ||
      !read_number_in_range(word(2), 0, MAX_SECONDS, "the time in seconds", &black_seconds))
    return COMMAND_DONE;
  int white = int(white_seconds) * 100, black = int(black_seconds) * 100;
  // The command names its times by colour while the game keeps them by player, so they are swapped
  // when the engine is not White.
  game.clock_engine = game.engine_side == WHITE ? white : black;
  game.clock_opponent = game.engine_side == WHITE ? black : white;
  log_remaining_time("pelkar", game.clock_engine);
  log_remaining_time("opponent", game.clock_opponent);
  return COMMAND_DONE;
}

// Corrects the present clocks and the moves left without changing the stored controls. The times
// are minutes or hours:minutes: "1:30" is 90 minutes, or 540000 centiseconds.
int command_settc(SearchContext*) {
  if (interface_state.search_on_own_time || interface_state.ponder_search_running) return COMMAND_BUSY;
  if (word_count < 4) {
    print_usage("usage:  settc <moves> <ctime> <otime>\n");
    return COMMAND_DONE;
  }
  long long moves;
  if (!read_number_in_range(word(1), 0, MAX_CONTROL_MOVES, "the number of moves", &moves)) return COMMAND_DONE;
  int engine_minutes = parse_clock_time(word(2)), opponent_minutes = parse_clock_time(word(3));
  if (engine_minutes > MAX_MINUTES || opponent_minutes > MAX_MINUTES) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  each time must be from 0 to %lld minutes.\n", MAX_MINUTES);
    return COMMAND_DONE;
  }
  game.moves_to_go = int(moves);
  game.clock_engine = engine_minutes * CENTISECONDS_PER_MINUTE;
  game.clock_opponent = opponent_minutes * CENTISECONDS_PER_MINUTE;
  write_output_masked(DISPLAY_GENERAL, "time remaining: %s (pelkar).\n", time_to_text(uint32_t(game.clock_engine)));
  write_output_masked(DISPLAY_GENERAL, "time remaining: %s (opponent).\n", time_to_text(uint32_t(game.clock_opponent)));
  write_output_masked(DISPLAY_GENERAL, "%d moves to next time control (Pelkar)\n", game.moves_to_go);
  return COMMAND_DONE;
}

int command_clock(SearchContext*) {
  // Both times are checked before either is stored, so a bad second time does not leave the first
  // clock changed. With no arguments the command just shows the clocks, after the operator check.
  for (int i = 1; i < word_count && i < 3; i++) {
    if (parse_clock_time(word(i)) > MAX_MINUTES) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  each time must be from 0 to %lld minutes.\n", MAX_MINUTES);
      return COMMAND_DONE;
    }
  }
  if (word_count > 1) game.clock_engine = parse_clock_time(word(1)) * CENTISECONDS_PER_MINUTE;
  // A reserve as large as the remaining time would leave nothing to search with, so it is dropped.
  // The test also runs when no new time was given, since the clock may have run down to the
  // reserve by itself.
  if (game.clock_engine <= options.operator_time) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR:  remaining time less than operator time\n");
    write_output_masked(DISPLAY_ALWAYS, "ERROR:  resetting operator time to 0:00.\n");
    write_output_masked(DISPLAY_ALWAYS, "ERROR:  use \"operator n\" command to correct after time control\n");
    options.operator_time = 0;
  }
  if (word_count > 2) game.clock_opponent = parse_clock_time(word(2)) * CENTISECONDS_PER_MINUTE;
  write_output_masked(DISPLAY_GENERAL, "time remaining %s (Pelkar)", format_hours_minutes(game.clock_engine));
  write_output_masked(DISPLAY_GENERAL, "  %s (opponent).\n", format_hours_minutes(game.clock_opponent));
  write_output_masked(DISPLAY_GENERAL, "%d moves to next time control (Pelkar)\n", game.moves_to_go);
  return COMMAND_DONE;
}

// A dialogue that simulates a game's time use: each round works out a target, asks for the time
// used, charges it to both sides, shows the clocks and moves on to the next game move.
int command_tt(SearchContext* root) {
  for (;;) {
    // Refreshes game.target_time, which stands as the time used when the reply is an empty line.
    allocate_search_time(1);
    std::printf("time used? ");
    std::fflush(stdout);
    // Through the engine's own reader, so no line typed ahead is skipped; a
    // line that is no time ends the dialogue and is read again as a command.
    char reply[INPUT_LINE_SIZE];
    if (read_input_line(1, reply) < 0) return COMMAND_DONE;
    long long typed = 0;
    if (reply[0] && !parse_whole_number(reply, &typed)) {
      // The line is handed back so that the normal command loop gets to run it.
      return_line_to_input(reply);
      return COMMAND_DONE;
    }
    int used = reply[0] ? clamp_clock(typed) : game.target_time;
    // The opponent is charged first, so if the engine's update then reaches the time control, the
    // opponent's new time is added to a clock already charged for this move.
    update_clock_after_move(used, 1);
    update_clock_after_move(used, 0);
    execute_command_text(root, "clock");
    game.game_move_number++;
    if (used < 0) return COMMAND_DONE;
  }
}

int command_st(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  st <time>\n");
    return COMMAND_DONE;
  }
  double seconds;
  if (!read_decimal_in_range(word(1), 0, double(MAX_SECONDS), "the search time in seconds", &seconds))
    return COMMAND_DONE;
  // Typed in seconds and kept in centiseconds: 2.5 is stored as 250.
  options.st = int(seconds * 100);
  write_output_masked(DISPLAY_GENERAL, "search time set to %.2f.\n", options.st / 100.0);
  return COMMAND_DONE;
}

int set_search_depth(const char* usage) {
  if (word_count < 2) {
    print_usage(usage);
    return COMMAND_DONE;
  }
  long long depth;
  if (!read_number_in_range(word(1), 0, 10000, "the search depth", &depth)) return COMMAND_DONE;
  options.sd = int(depth);
  write_output_masked(DISPLAY_GENERAL, "search depth set to %d.\n", options.sd);
  return COMMAND_DONE;
}

int command_sd(SearchContext*) { return set_search_depth("usage:  sd <depth>\n"); }

int command_sn(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  sn <nodes>\n");
    return COMMAND_DONE;
  }
  long long nodes;
  // The limit is the largest 32-bit int, so the narrowing below cannot lose anything.
  if (!read_number_in_range(word(1), 0, 2147483647, "the node count", &nodes)) return COMMAND_DONE;
  options.sn = int(nodes);
  write_output_masked(DISPLAY_GENERAL, "search nodes set to %d.\n", options.sn);
  // Setting a node limit also turns pondering off, and it stays off until something else turns it
  // on again.
  options.ponder = 0;
  return COMMAND_DONE;
}

// Accepts plain seconds or minutes:seconds, up to an hour: "1:30" reserves 90 seconds, stored as
// 9000. command_clock resets this reserve when the remaining time no longer exceeds it.
int command_operator(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  operator <seconds>\n");
    return COMMAND_DONE;
  }
  int seconds = parse_clock_time(word(1));
  if (seconds > 3600) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  the operator time must be from 0 to 3600 seconds.\n");
    return COMMAND_DONE;
  }
  options.operator_time = seconds * 100;
  write_output_masked(DISPLAY_GENERAL, "reserving %d seconds per move for operator overhead.\n",
                      options.operator_time / 100);
  return COMMAND_DONE;
}

int command_usage(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  usage <percentage>\n");
    return COMMAND_DONE;
  }
  long long percent;
  if (!parse_whole_number(word(1), &percent)) {
    report_number_range("the usage percentage", "-50", "50");
    return COMMAND_DONE;
  }
  // A number out of range is pulled to the nearest limit instead of refused, so 80 becomes 50. The
  // range message above is for text that is not a whole number.
  options.usage = int(percent < -50 ? -50 : percent > 50 ? 50 : percent);
  write_output_masked(DISPLAY_GENERAL, "time usage up front set to %d percent increase/(-)decrease.\n", options.usage);
  return COMMAND_DONE;
}

// Without an argument it reports the present surplus and changes nothing.
int command_surplus(SearchContext*) {
  long long minutes;
  if (word_count > 1) {
    if (!read_number_in_range(word(1), 0, MAX_MINUTES, "the surplus in minutes", &minutes)) return COMMAND_DONE;
    options.surplus = int(minutes) * CENTISECONDS_PER_MINUTE;
  }
  write_output_masked(DISPLAY_GENERAL, "time surplus set to %s.\n", time_to_text(uint32_t(options.surplus)));
  return COMMAND_DONE;
}
