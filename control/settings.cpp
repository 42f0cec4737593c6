#include "control/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/numbers.h"
#include "board/output.h"
#include "book/book_files.h"
#include "book/position_learning.h"
#include "control/commands.h"
#include "control/time_control.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/phase.h"
#include "search/hash_table.h"
#include "search/threads.h"

namespace {

const char* word(int i) { return i < word_count ? word_vector[i] : ""; }

bool search_running() { return interface_state.search_on_own_time || interface_state.ponder_search_running; }

void print_usage(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

// Rounds down: 1398101 gives 20, since 2^20 is 1048576 and 2^21 is larger; values below 2 give 0.
// The bound of 62 keeps the shift out of the sign bit.
int largest_power_of_two_exponent(int64_t value) {
  int exponent = 0;
  while (exponent < 62 && (int64_t(1) << (exponent + 1)) <= value) exponent++;
  return exponent;
}

// Node rates scale by powers of 1000: a decimal number with at most one K or
// M after it; -1 for any other word.
int64_t read_rate_word(const char* text) {
  char number[64];
  std::snprintf(number, sizeof number, "%s", text);
  size_t length = std::strlen(number);
  double scale = 1;
  if (length && std::strchr("Kk", number[length - 1])) scale = 1000;
  else if (length && std::strchr("Mm", number[length - 1])) scale = 1000000;
  if (scale != 1) number[length - 1] = 0;
  double value;
  if (!parse_decimal_number(number, &value)) return -1;
  value *= scale;
  // Kept inside the range a setting can hold: the caller judges it.
  if (!(value > -1e15)) return -1;
  if (value > 1e15) return int64_t(1e15);
  return int64_t(value);
}

// Tables index their slots with a 32-bit count: at most 2^30 slots.
constexpr int MAX_TABLE_LOG2 = 30;

void set_thread_count(int count) {
  options.mt = count;
  if (options.mt > MAX_THREADS) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR - Pelkar was compiled with CPUS=%d.", MAX_THREADS);
    write_output_masked(DISPLAY_ALWAYS, "  mt can not exceed this value.\n");
    options.mt = MAX_THREADS;
  }
  if (options.mt) write_output_masked(DISPLAY_GENERAL, "max threads set to %d\n", options.mt);
  else write_output_masked(DISPLAY_GENERAL, "parallel threads disabled.\n");
  mark_threads_beyond_count(options.mt > 1 ? options.mt : 1);
}

void print_table_rows(const int32_t* values, int count) {
  for (int i = 0; i < count; i++) {
    write_output_masked(DISPLAY_GENERAL, "%3d ", values[i]);
    // Seven spaces line the next row up under the "white: " or "black: " label; no break follows
    // the last value.
    if (i % 16 == 15 && i + 1 < count) write_output_masked(DISPLAY_GENERAL, "\n       ");
  }
}

// What tells the hash and the pawn hash commands apart.
struct TableSizeCommand {
  const char* name;  // the table as the messages call it
  long long minimum_bytes;
  const char* minimum_text;
  const char* maximum_text;
  int64_t entry_bytes;
  bool (*replace)(int log2, int thread_count);
  void (*prepare)();  // what a new table needs before its first use
  uint64_t (*entry_count)();
};

// The table's size: set to the word given (a refused size keeps the table in use), then shown.
int resize_table_command(const TableSizeCommand& table) {
  if (search_running()) return COMMAND_BUSY;
  if (word_count > 1) {
    long long bytes;
    if (!parse_size_word(word(1), &bytes)) {
      char what[64];
      std::snprintf(what, sizeof what, "the %s size", table.name);
      report_number_range(what, table.minimum_text, table.maximum_text);
      return COMMAND_DONE;
    }
    if (bytes < table.minimum_bytes) {
      write_output_masked(DISPLAY_GENERAL, "ERROR.  Minimum %s size is %s bytes.\n", table.name, table.minimum_text);
      return COMMAND_DONE;
    }
    int log2 = largest_power_of_two_exponent(bytes / table.entry_bytes);
    if (log2 > MAX_TABLE_LOG2) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  Maximum %s size is %s bytes.\n", table.name, table.maximum_text);
      return COMMAND_DONE;
    }
    // The new table is had before the old one goes, so a refusal loses nothing.
    if (!table.replace(log2, options.mt)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to allocate %s bytes; the %s in use is kept.\n",
                          format_size((int64_t(1) << log2) * table.entry_bytes, 1), table.name);
    } else {
      table.prepare();
    }
  }
  write_output_masked(DISPLAY_GENERAL, "%s memory = %s bytes.\n", table.name,
                      format_size(int64_t(table.entry_count()) * table.entry_bytes, 1));
  return COMMAND_DONE;
}

}  // namespace

// The text lives in one static buffer that the next call overwrites, so a result must be printed
// before another is asked for, and two cannot share one print call. "M" is used only for exact
// multiples: 1572864 in powers of 1024 gives 1536K. "K" drops the remainder, so 1500 in powers of
// 1000 gives 1K.
const char* format_size(int64_t number, int powers_of_1024) {
  static char text[32];
  const int64_t mega = powers_of_1024 ? 1048576 : 1000000, kilo = powers_of_1024 ? 1024 : 1000;
  if (number >= mega && number % mega == 0) std::snprintf(text, sizeof text, "%4lldM", (long long)(number / mega));
  else if (number >= kilo) std::snprintf(text, sizeof text, "%4lldK", (long long)(number / kilo));
  else std::snprintf(text, sizeof text, "%5lld", (long long)number);
  return text;
}

int command_adaptive(SearchContext*) {
  if (word_count != 6) {
    print_usage("usage:  adaptive NPS min max\n");
    return COMMAND_DONE;
  }
  const int64_t nps = read_rate_word(word(1));
  long long sizes[4];
  for (int i = 0; i < 4; i++)
    if (!parse_size_word(word(2 + i), &sizes[i])) sizes[i] = -1;
  bool in_range = nps >= 0 && nps <= INT32_MAX;
  for (long long size : sizes) in_range = in_range && size >= 0 && size <= INT32_MAX;
  if (!in_range) {
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  adaptive NPS must be from 0 to 2147483647 and each size from 0 to 2047M bytes.\n");
    return COMMAND_DONE;
  }
  options.adaptive_nps = int32_t(nps);
  options.adaptive_hash_min = int32_t(sizes[0]);
  options.adaptive_hash_max = int32_t(sizes[1]);
  options.adaptive_pawn_hash_min = int32_t(sizes[2]);
  options.adaptive_pawn_hash_max = int32_t(sizes[3]);
  write_output_masked(DISPLAY_GENERAL, "adaptive estimated NPS =  %s\n", format_size(options.adaptive_nps, 0));
  write_output_masked(DISPLAY_GENERAL, "adaptive minimum hsize =  %s\n", format_size(options.adaptive_hash_min, 1));
  write_output_masked(DISPLAY_GENERAL, "adaptive maximum hsize =  %s\n", format_size(options.adaptive_hash_max, 1));
  write_output_masked(DISPLAY_GENERAL, "adaptive minimum psize =  %s\n",
                      format_size(options.adaptive_pawn_hash_min, 1));
  write_output_masked(DISPLAY_GENERAL, "adaptive maximum psize =  %s\n",
                      format_size(options.adaptive_pawn_hash_max, 1));
  return COMMAND_DONE;
}

// Overwrites whatever was set before for resigning, draws and book width. options.computer also
// fixes the draw score that a later rating command sets.
int command_computer(SearchContext*) {
  write_output_masked(DISPLAY_GENERAL, "playing a computer!\n");
  options.resign = 9;
  options.computer = 1;
  options.draws_accepted = 1;
  options.book_width = 1;
  options.usage = 0;
  select_computer_starter_book();
  return COMMAND_DONE;
}

int command_drawscore(SearchContext*) {
  if (word_count > 2) {
    print_usage("usage:  drawscore <n>\n");
    return COMMAND_DONE;
  }
  long long score;
  // Without a number the command only reports. The score is in hundredths of a pawn: 25 prints as
  // 0.25, and the limits are ten pawns either way.
  if (word_count == 2) {
    if (!read_number_in_range(word(1), -1000, 1000, "the draw score", &score)) return COMMAND_DONE;
    options.drawscore = int(score);
  }
  std::printf("draw score set to %7.2f pawns.\n", options.drawscore / 100.0);
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_depth(SearchContext*) { return set_search_depth("usage:  depth <n>\n"); }

int command_easy(SearchContext*) {
  // An interface may send it at any time (the console's refusal is the
  // command table's). The engine's own search reads no such setting, so it
  // holds from its move on; a ponder search is stopped, and this line runs
  // again once it has ended.
  if (interface_state.ponder_search_running) return COMMAND_BUSY;
  options.ponder = 0;
  write_output_masked(DISPLAY_GENERAL, "pondering disabled.\n");
  return COMMAND_DONE;
}

int command_hard(SearchContext*) {
  // No search has to stop for this: ponder_on_opponent_time reads the flag when it starts.
  options.ponder = 1;
  write_output_masked(DISPLAY_GENERAL, "pondering enabled.\n");
  return COMMAND_DONE;
}

int command_evaluation(SearchContext* root) {
  // The tables it rebuilds are the ones a running search reads.
  if (search_running()) return COMMAND_BUSY;
  if (word_count < 3) {
    write_output_masked(DISPLAY_GENERAL, "see 'help evaluation' for details on using this command\n");
    return COMMAND_DONE;
  }
  const char* option = word(1);
  long long value_read;
  if (!read_number_in_range(word(2), -1000, 1000, "the value", &value_read)) return COMMAND_DONE;
  int value = int(value_read);
  struct {
    const char* name;
    int32_t* field;
  } settings[] = {{"asymmetry", &options.asymmetry}, {"bscale", &options.bscale}, {"kscale", &options.kscale},
                  {"ppscale", &options.ppscale},     {"pscale", &options.pscale}, {"tropism", &options.tropism}};
  bool matched = false;
  // The first matching name wins and ends the loop, so the order of the table decides for a word
  // that fits more than one.
  for (auto& s : settings) {
    if (text_starts_with(s.name, option)) {
      *s.field = value;
      matched = true;
      break;
    }
  }
  if (!matched) write_output_masked(DISPLAY_GENERAL, "unknown option %s\n", option);
  // The new value reaches the evaluation's tables through this call, so it comes before the
  // printing below, which shows the rebuilt values.
  clear_tables_as_asked(prepare_root_search(root, game.side_to_move ^ 1));
  if (text_starts_with("kscale", option) || text_starts_with("asymmetry", option)) {
    write_output_masked(DISPLAY_GENERAL, "modified king-safety values:\n");
    write_output_masked(DISPLAY_GENERAL, "white: ");
    print_table_rows(white_king_danger_values.data(), 64);
    write_output_masked(DISPLAY_GENERAL, "\n\nblack: ");
    print_table_rows(black_king_danger_values.data(), 64);
    write_output_masked(DISPLAY_GENERAL, "\n");
  }
  if (text_starts_with("tropism", option)) {
    write_output_masked(DISPLAY_GENERAL, "modified king-tropism values:\n");
    const int32_t* values = tropism_values.data();
    for (int row = 0; row < 2; row++) {
      for (int i = 0; i < 16; i++) write_output_masked(DISPLAY_GENERAL, "%3d ", values[16 * row + i]);
      write_output_masked(DISPLAY_GENERAL, "\n");
    }
  }
  if (text_starts_with("bscale", option)) {
    write_output_masked(DISPLAY_GENERAL, "modified blocked_pawn values:\n");
    const int32_t* values = blocked_pawn_values.data();
    for (int i = 0; i < 9; i++) write_output_masked(DISPLAY_GENERAL, "%3d ", values[i]);
    write_output_masked(DISPLAY_GENERAL, "\n");
  }
  return COMMAND_DONE;
}

int command_extensions(SearchContext*) {
  struct {
    const char* name;
    int32_t* field;
  } extensions[] = {{"check", &options.extend_check},
                    {"onerep", &options.extend_one_reply},
                    {"pushpp", &options.extend_pawn_push},
                    {"recapture", &options.extend_recapture},
                    {"mate", &options.extend_mate_threat}};
  // No amount at all sets the extensions to 0; a word that is no number changes none.
  double plies = 0;
  if (word(2)[0] && !parse_decimal_number(word(2), &plies)) {
    report_number_range("the extension in plies", "0", "1");
    return COMMAND_DONE;
  }
  for (auto& e : extensions) {
    if (!text_starts_with(e.name, word(1))) continue;
    // Clamped before the conversion, so no typed value can overflow it.
    double amount = plies * PLY_UNITS;
    *e.field = !(amount > 0) ? 0 : amount > PLY_UNITS ? PLY_UNITS : int(amount);
  }
  write_output_masked(DISPLAY_TIME, "one-reply extension..................%4.2f\n", options.extend_one_reply / 60.0);
  write_output_masked(DISPLAY_TIME, "in-check extension...................%4.2f\n", options.extend_check / 60.0);
  write_output_masked(DISPLAY_TIME, "recapture extension..................%4.2f\n", options.extend_recapture / 60.0);
  write_output_masked(DISPLAY_TIME, "pushpp extension.....................%4.2f\n", options.extend_pawn_push / 60.0);
  write_output_masked(DISPLAY_TIME, "mate thrt extension..................%4.2f\n", options.extend_mate_threat / 60.0);
  return COMMAND_DONE;
}

int command_flag(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  flag on|off\n");
    return COMMAND_DONE;
  }
  if (!std::strcmp(word(1), "on")) options.flag = 1;
  else if (!std::strcmp(word(1), "off")) options.flag = 0;
  // A word other than on or off changes nothing, and this line shows the setting in force.
  write_output_masked(DISPLAY_GENERAL, options.flag ? "end game on time forfeits\n" : "ignore time forfeits\n");
  return COMMAND_DONE;
}

int command_hash(SearchContext*) {
  return resize_table_command({"hash table", 49152, "48K", "48G", BUCKET_BYTES, replace_transposition_table,
                               [] {
                                 clear_hash_scores(1);
                                 load_position_lessons();
                               },
                               transposition_bucket_count});
}

int command_hashp(SearchContext*) {
  return resize_table_command({"pawn hash table", 16384, "16K", "24G", PAWN_ENTRY_BYTES, replace_pawn_table,
                               clear_pawn_table, pawn_entry_count});
}

int command_mode(SearchContext*) {
  if (word_count > 1) {
    if (!std::strcmp(word(1), "tournament")) {
      // Tournament mode also makes apply_player_lists skip the option changes it would make for
      // listed opponents.
      options.tournament = 1;
      std::printf("use 'settc' command if a game is restarted after pelkar\n");
      std::printf("has been terminated for any reason.\n");
    } else {
      // Any word but "tournament" sets normal mode; one that is not "normal" gets the usage line
      // as well.
      if (std::strcmp(word(1), "normal")) std::printf("usage:  mode normal|tournament\n");
      options.tournament = 0;
    }
  }
  std::printf(options.tournament == 1 ? "tournament mode.\n" : "normal mode.\n");
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_smpgroup(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  smpgroup <threads>\n");
    return COMMAND_DONE;
  }
  long long threads;
  if (!read_number_in_range(word(1), 0, MAX_THREADS, "the thread group size", &threads)) return COMMAND_DONE;
  options.smpgroup = int(threads);
  write_output_masked(DISPLAY_GENERAL, "maximum thread group size set to %d\n", options.smpgroup);
  return COMMAND_DONE;
}

int command_smpmin(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  smpmin <plies>\n");
    return COMMAND_DONE;
  }
  long long plies;
  if (!read_number_in_range(word(1), 0, 1000, "the minimum thread depth in plies", &plies)) return COMMAND_DONE;
  // Typed in plies, stored and printed in units: 5 becomes 300. The limit of 1000 plies keeps the
  // product far inside an int.
  options.smpmin = PLY_UNITS * int(plies);
  write_output_masked(DISPLAY_GENERAL, "minimum thread depth set to %d\n", options.smpmin);
  return COMMAND_DONE;
}

int command_mt(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  smpmt=<threads>\n");
    return COMMAND_DONE;
  }
  long long threads;
  // Above the limit the count is cut to it with its own message.
  if (!read_number_in_range(word(1), 0, INT32_MAX, "the thread count", &threads)) return COMMAND_DONE;
  // Not lost: the line runs again once the search has ended (after the move,
  // when the search was the engine's own).
  if (search_running()) {
    interface_state.line_waits_for_move = 1;
    return COMMAND_RESTART_INPUT;
  }
  set_thread_count(int(threads));
  return COMMAND_DONE;
}

int command_smproot(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  smproot 0|1\n");
    return COMMAND_DONE;
  }
  long long root;
  if (!read_number_in_range(word(1), 0, 1, "smproot", &root)) return COMMAND_DONE;
  options.smproot = int(root);
  write_output_masked(DISPLAY_GENERAL,
                      options.smproot ? "SMP search split at ply >= 1\n" : "SMP search split at ply > 1\n");
  return COMMAND_DONE;
}

int command_noise(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  noise <n>\n");
    return COMMAND_DONE;
  }
  long long noise;
  if (!read_number_in_range(word(1), 0, INT32_MAX, "the noise level", &noise)) return COMMAND_DONE;
  options.noise = int(noise);
  write_output_masked(DISPLAY_GENERAL, "noise level set to %d.\n", options.noise);
  return COMMAND_DONE;
}

int command_rating(SearchContext*) {
  if (word_count < 3) {
    print_usage("usage:  rating <pelkar> <opponent>\n");
    return COMMAND_DONE;
  }
  long long engine_rating, opponent_rating;
  if (!read_number_in_range(word(1), 0, 10000, "a rating", &engine_rating) ||
      !read_number_in_range(word(2), 0, 10000, "a rating", &opponent_rating))
    return COMMAND_DONE;
  options.engine_rating = int(engine_rating);
  options.opponent_rating = int(opponent_rating);
  // Two zeros are replaced by 2500 and 2300, a lead of 200, which gives a draw score of -20 below
  // unless the opponent is a computer. A single zero is kept as typed.
  if (options.engine_rating == 0 && options.opponent_rating == 0) {
    options.engine_rating = 2500;
    options.opponent_rating = 2300;
  }
  // Replaces a score set earlier with drawscore. Against a computer it is 1 whatever the ratings
  // are.
  if (options.computer) {
    options.drawscore = 1;
  } else {
    int d = options.engine_rating - options.opponent_rating;
    // The further the engine is ahead, the lower the score: 2400 against 2500 gives 20, against
    // 2350 it gives 1, and against 2000, a lead of 400, it gives -30. A lead of 500 or more gives
    // -50.
    options.drawscore = d < 0 ? 20 : d < 100 ? 1 : d < 300 ? -20 : d < 500 ? -30 : -50;
  }
  if (FILE* log = interface_state.transcript_file) {
    std::fprintf(log, "Pelkar's rating: %d.\n", options.engine_rating);
    std::fprintf(log, "opponent's rating: %d.\n", options.opponent_rating);
    std::fflush(log);
  }
  return COMMAND_DONE;
}

int command_selective(SearchContext*) {
  if (word_count < 3) {
    write_output_masked(DISPLAY_GENERAL, "usage: selective min max\n");
  } else {
    long long low, high;
    if (!read_number_in_range(word(1), 0, 100, "the null-move depth", &low) ||
        !read_number_in_range(word(2), 0, 100, "the null-move depth", &high))
      return COMMAND_DONE;
    // One ply is added on storing and taken off on printing: 2 becomes 2 * 60 + 60 = 180, shown as
    // 180 / 60 - 1 = 2. Both numbers have passed their checks by now, so a bad second one leaves
    // the pair untouched.
    options.null_depth_min = PLY_UNITS * int(low) + PLY_UNITS;
    options.null_depth_max = PLY_UNITS * int(high) + PLY_UNITS;
  }
  write_output_masked(DISPLAY_GENERAL, "null depth set to %d/%d (min/max)\n", options.null_depth_min / 60 - 1,
                      options.null_depth_max / 60 - 1);
  return COMMAND_DONE;
}

int command_show(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  show book\n");
    return COMMAND_DONE;
  }
  if (text_starts_with("book", word(1))) {
    // A toggle: the command takes no on or off, and sending it twice restores the old state.
    options.book_statistics_shown = !options.book_statistics_shown;
    write_output_masked(DISPLAY_GENERAL,
                        options.book_statistics_shown ? "show book statistics\n" : "don't show book statistics\n");
  }
  return COMMAND_DONE;
}

int command_swindle(SearchContext*) {
  if (!std::strcmp(word(1), "on")) options.swindle = 1;
  else if (!std::strcmp(word(1), "off")) options.swindle = 0;
  else print_usage("usage:  swindle on|off\n");
  return COMMAND_DONE;
}

int command_trace(SearchContext*) {
  std::printf("Sorry, but I can't display traces unless compiled with -DTRACE\n");
  if (word_count < 2) {
    std::printf("usage:  trace <depth>\n");
  } else {
    long long depth;
    if (!read_number_in_range(word(1), 0, INT32_MAX, "the trace depth", &depth)) return COMMAND_DONE;
    options.trace = int(depth);
    std::printf("trace=%d\n", options.trace);
  }
  std::fflush(stdout);
  return COMMAND_DONE;
}
