/*
 * Runs files of test positions through the search and counts how often the chosen move is right.
 * run_test_suite reads the titled format and passes a file without a title line to
 * run_epd_test_suite; both set up a position through the interpreter, fill solution_list from the
 * move words and let search_and_judge add to a SuiteTotals. The position has to be set up before
 * the moves are read, because they are parsed against the board. begin_run and end_run enclose a
 * run, and the words of a line are kept in line_words while commands overwrite word_vector.
 */
#include "control/test_suite.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "board/notation.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "control/test_tools.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/root.h"


static_assert(MAX_SOLUTION_MOVES >= MAX_WORDS, "a solution line cannot list more moves than it has words");

namespace {

const char* const RULE_LINE = "======================================================================\n";

struct SuiteTotals {
  int right = 0;
  int wrong = 0;
  uint64_t nodes = 0;
  float depth_sum = 0;
  int32_t time_sum = 0;      // centiseconds, as the searches report them
  int64_t microseconds = 0;  // the same searches on a finer clock
};

// Words of test-file lines are kept apart from the command interpreter's,
// which the commands in the file overwrite.
char line_storage[MAX_WORDS][WORD_SIZE];
char* line_words[MAX_WORDS];

int split_test_line(const char* line, const char* delimiters) {
  for (int i = 0; i < MAX_WORDS; i++) line_words[i] = line_storage[i];
  return split_into_words(line, line_words, delimiters);
}

// The books stay closed after the run: end_run clears batch_run but does not open them again.
void begin_run() {
  search_globals.batch_run = 1;
  close_opening_books();
}

void end_run() {
  return_input_to_standard_input();
  options.exitcnt = 99;
  search_globals.batch_run = 0;
}

void run_command_line(const char* line) {
  copy_bounded(input_line, sizeof input_line, line);
  execute_command(&main_context());
}

void show_own_banner(int count, char* words[]) {
  write_output_masked(DISPLAY_ALWAYS, "%s", RULE_LINE);
  write_output_masked(DISPLAY_ALWAYS, "! ");
  int width = 0;
  // Word 0 is the keyword and is not shown. `title mate test` gives a width of 5 + 5 = 10, so 57
  // blanks follow, and text and blanks together fill 67 columns.
  for (int i = 1; i < count; i++) {
    write_output_masked(DISPLAY_ALWAYS, "%s ", words[i]);
    width += int(std::strlen(words[i])) + 1;
    if (width > 65) break;
  }
  for (; width < 67; width++) std::printf(" ");
  write_output_masked(DISPLAY_ALWAYS, "!\n");
  write_output_masked(DISPLAY_ALWAYS, "%s", RULE_LINE);
}

void show_epd_banner(const char* title) {
  write_output_masked(DISPLAY_ALWAYS, "%s", RULE_LINE);
  write_output_masked(DISPLAY_ALWAYS, "! ");
  write_output_masked(DISPLAY_ALWAYS, "%s ", title);
  for (int blanks = 66 - int(std::strlen(title)); blanks > 0; blanks--) std::printf(" ");
  write_output_masked(DISPLAY_ALWAYS, "!\n");
  write_output_masked(DISPLAY_ALWAYS, "%s", RULE_LINE);
}

// Words 1 onward are the moves; with `marks` a trailing "?" or "!" sets
// whether they are to be avoided or found.
void read_solution_moves(int count, char* words[], bool marks) {
  SearchContext* main = &main_context();
  // Only the count is cleared. solution_avoid is the caller's to set beforehand, and without
  // `marks` it is left as it was given.
  solution_list.solution_count = 0;
  write_output_masked(DISPLAY_ALWAYS, "solution ");
  for (int i = 1; i < count; i++) {
    char* word = words[i];
    size_t length = std::strlen(word);
    // The flag holds for the whole list, so the last marked word decides: `Nf3 Qh5?` makes both
    // moves ones to avoid. The mark is cut off before the word is parsed as a move.
    if (marks && length > 0 && word[length - 1] == '?') {
      solution_list.solution_avoid = 1;
      word[length - 1] = 0;
    } else if (marks && length > 0 && word[length - 1] == '!') {
      solution_list.solution_avoid = 0;
      word[length - 1] = 0;
    }
    PackedMove move = parse_move_algebraic(main, word, 0, game.side_to_move, 0, 0);
    if (!move) {
      write_board_diagram(stdout, main->position);
      continue;
    }
    if (solution_list.solution_count == MAX_SOLUTION_MOVES) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  at most %d solution moves; %s is left out.\n", MAX_SOLUTION_MOVES,
                          word);
      continue;
    }
    solution_list.solution_moves[solution_list.solution_count++] = move;
    write_output_masked(DISPLAY_ALWAYS, "%d. %s", solution_list.solution_count,
                        format_move_algebraic(main, move, 0, game.side_to_move).text);
    write_output_masked(DISPLAY_ALWAYS, solution_list.solution_avoid ? "? " : "  ");
  }
  write_output_masked(DISPLAY_ALWAYS, "\n");
}

// Only the low 21 bits of the packed moves are compared, so differences above them do not matter.
// With Nf3 and Qh5 listed, choosing Qh5 is right for a list to find and wrong for one to avoid.
bool chosen_move_is_right(PackedMove chosen) {
  bool listed = false;
  for (int i = 0; i < solution_list.solution_count; i++)
    if ((solution_list.solution_moves[i] & 0x1fffff) == (chosen & 0x1fffff)) listed = true;
  return solution_list.solution_avoid ? !listed : listed;
}

void search_and_judge(SuiteTotals& totals) {
  SearchContext* main = &main_context();
  const int64_t microseconds = search_test_position(main);
  totals.nodes += main->nodes;
  totals.depth_sum += float(driver.iteration_depth);
  totals.time_sum += int32_t(driver.last_clock_reading - driver.search_time_base);
  totals.microseconds += microseconds;

  // The driver leaves the best line in pv[0]; a line of length 0 holds no move.
  PackedMove chosen = main->pv[0].pathl >= 1 ? main->pv[0].path[1] : 0;
  if (chosen_move_is_right(chosen)) {
    totals.right++;
    write_output_masked(DISPLAY_ALWAYS, "----------------------> solution correct (%d/%d).\n", totals.right,
                        totals.right + totals.wrong);
  } else {
    totals.wrong++;
    write_output_masked(DISPLAY_ALWAYS, "----------------------> solution incorrect (%d/%d).\n", totals.right,
                        totals.right + totals.wrong);
  }
}

void show_summary(const SuiteTotals& totals) {
  int total = totals.right + totals.wrong;
  // Without this return a file with no judged position would divide by zero below.
  if (total == 0) return;
  write_output_masked(DISPLAY_ALWAYS, "\n\n\n");
  write_output_masked(DISPLAY_ALWAYS, "test results summary:\n\n");
  write_output_masked(DISPLAY_ALWAYS, "total positions searched..........%12d\n", total);
  write_output_masked(DISPLAY_ALWAYS, "number right......................%12d\n", totals.right);
  write_output_masked(DISPLAY_ALWAYS, "number wrong......................%12d\n", totals.wrong);
  // Whole-number division drops the fraction: 2 right of 3 prints 66 and 33, which need not add up
  // to 100.
  write_output_masked(DISPLAY_ALWAYS, "percentage right..................%12d\n", totals.right * 100 / total);
  write_output_masked(DISPLAY_ALWAYS, "percentage wrong..................%12d\n", totals.wrong * 100 / total);
  write_output_masked(DISPLAY_ALWAYS, "total nodes searched..............%12" PRIu64 "\n", totals.nodes);
  write_output_masked(DISPLAY_ALWAYS, "average search depth..............%12.1f\n", totals.depth_sum / total);
  // Searches faster than the centisecond clock are rated from the finer one.
  uint64_t rate = 0;
  // The factor turns centiseconds into seconds: 500000 nodes in 250 centiseconds give 200000 per
  // second.
  if (totals.time_sum > 0) rate = totals.nodes * 100 / uint64_t(totals.time_sum);
  else if (totals.microseconds > 0) rate = totals.nodes * 1000000 / uint64_t(totals.microseconds);
  write_output_masked(DISPLAY_ALWAYS, "nodes per second..................%12" PRIu64 "\n", rate);
}

}  // namespace

int command_test(SearchContext*) {
  if (interface_state.search_on_own_time || interface_state.ponder_search_running) return COMMAND_BUSY;
  // The line is split again so that `=` also parts the command from its file name, while
  // characters such as `/` stay in the name.
  word_count = split_into_words(input_line, word_vector, "\t ;=");
  return run_position_file_command("test", run_test_suite, true);
}

void run_test_suite(const char* file_name) {
  FILE* file = std::fopen(file_name, "r");
  if (!file) {
    std::printf("file %s does not exist.\n", file_name);
    return;
  }
  write_output_masked(DISPLAY_ALWAYS, "\n");
  char line[INPUT_LINE_SIZE];
  // An empty file or one whose first line has no "title" goes to the EPD reader, which opens it
  // again by name and so gets the line already read here.
  if (!read_test_file_line(file, line, sizeof line) || !std::strstr(line, "title")) {
    std::fclose(file);
    run_epd_test_suite(file_name);
    return;
  }
  begin_run();
  SuiteTotals totals;
  bool position_refused = false;
  while (read_test_file_line(file, line, sizeof line)) {
    int count = split_test_line(line, " ;");
    if (count > 0 && !std::strcmp(line_words[0], "end")) break;
    if (count > 0 && !std::strcmp(line_words[0], "title")) {
      show_own_banner(count, line_words);
    } else if (count == 0 || std::strcmp(line_words[0], "solution")) {
      // Any line may be a command, so a change in the attempts count tells that this one tried to
      // set a position. Other commands leave position_refused as it was, and a solution line after
      // them still follows the last set-up.
      const unsigned attempts = last_position_set_up().attempts;
      run_command_line(line);
      if (last_position_set_up().attempts != attempts) position_refused = last_position_set_up().refused;
    } else if (position_refused) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  the position was refused; its test is skipped.\n");
    } else {
      // Cleared for each solution line, or a `?` from the previous one would carry over.
      solution_list.solution_avoid = 0;
      read_solution_moves(count, line_words, true);
      search_and_judge(totals);
    }
  }
  std::fclose(file);
  show_summary(totals);
  end_run();
}

void run_epd_test_suite(const char* file_name) {
  FILE* file = std::fopen(file_name, "r");
  if (!file) {
    std::printf("file %s does not exist.\n", file_name);
    return;
  }
  begin_run();
  SuiteTotals totals;
  char line[INPUT_LINE_SIZE];
  while (read_test_file_line(file, line, sizeof line)) {
    char* operation = std::strstr(line, " bm ");
    if (!operation) operation = std::strstr(line, " am ");
    if (!operation) {
      write_output_masked(DISPLAY_ALWAYS, "Error am/bm field missing, input string follows\n%s\n", line);
      continue;
    }
    // The move list is the bm/am operand: it ends at the operation's ";",
    // so that later operations ("id", "c0", ...) are not read as moves.
    char moves_text[INPUT_LINE_SIZE];
    // Starting one past the blank makes the operation's name word 0, so ` bm Nf3 Qh5;` becomes the
    // words bm, Nf3 and Qh5.
    copy_bounded(moves_text, sizeof moves_text, operation + 1);
    char* operand_end = std::strchr(moves_text, ';');
    if (operand_end) *operand_end = 0;

    char title[INPUT_LINE_SIZE] = "";
    bool has_title = false;
    char* id = std::strstr(line, "id");
    if (id) {
      char* open_quote = std::strchr(id, '"');
      if (open_quote) {
        copy_bounded(title, sizeof title, open_quote + 1);
        char* close_quote = std::strchr(title, '"');
        if (close_quote) *close_quote = 0;
        has_title = true;
      }
    }
    // What comes before the operations is the position. It is given to
    // `setboard` as its fields, so no word of the file is taken as a command.
    *operation = 0;
    // An id that stands before the move operation would otherwise be handed to `setboard` as part
    // of the position.
    if (id && id < operation) *id = 0;
    if (has_title) show_epd_banner(title);
    char command[INPUT_LINE_SIZE];
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // the buffer size already means a cut text.
    if (std::snprintf(command, sizeof command, "setboard %s", line) >= int(sizeof command)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  position text too long; line skipped.\n");
      continue;
    }
    run_command_line(command);
    if (last_position_set_up().refused) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  the position was refused; its test is skipped.\n");
      continue;
    }

    int count = split_test_line(moves_text, " ;");
    // In EPD the operation decides for all its moves, so trailing marks are not looked at.
    solution_list.solution_avoid = count > 0 && !std::strcmp(line_words[0], "am");
    read_solution_moves(count, line_words, false);
    search_and_judge(totals);
  }
  std::fclose(file);
  show_summary(totals);
  end_run();
}
