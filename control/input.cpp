#include "control/input.h"

#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/notation.h"
#include "board/output.h"
#include "control/analyze.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/file_kinds.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/threads.h"
#include "search/time_check.h"

PendingInput pending_input;

namespace {

// Bytes at the front of the pending text that did not come from a person at
// the console (a file, a pipe, xboard). Lines cut from them never carry the
// console mark, so a data file cannot reach the shell escape.
size_t untrusted_length = 0;
bool console_line_mark = false;
// Set while the rest of an over-long line is being thrown away.
bool discarding_long_line = false;
// Set once a read of standard input has met its end.
bool standard_input_ended = false;

// Standard-input text that was already read when `input` switched to a file.
// It is read again, ahead of standard input, once the file is done, so that
// lines sent ahead through a pipe are not run before the file or lost.
PendingInput set_aside = {};
size_t set_aside_untrusted = 0;

// The files `input` has entered since reading last came from standard input:
// the one being read and those it replaced on the way. One of them named again
// would read the same lines again, for ever.
std::vector<FileIdentity> files_being_read;

const char* const LONG_LINE_MESSAGE = "ERROR.  input line longer than %d characters ignored.\n";

bool pending_has_line() { return std::memchr(pending_input.text, '\n', pending_input.length) != nullptr; }

void drop_pending_front(size_t count) {
  pending_input.length -= count;
  std::memmove(pending_input.text, pending_input.text + count, pending_input.length);
  pending_input.text[pending_input.length] = 0;
  untrusted_length = untrusted_length > count ? untrusted_length - count : 0;
}

void append_line_end() {
  pending_input.text[pending_input.length++] = '\n';
  pending_input.text[pending_input.length] = 0;
}

// Keeps the pending text from filling up with one line that could never be
// taken: a line end-less head longer than an input line is dropped, and so is
// what follows of it up to its line end.
void drop_overlong_head() {
  if (discarding_long_line) {
    auto* end = static_cast<char*>(std::memchr(pending_input.text, '\n', pending_input.length));
    if (!end) {
      drop_pending_front(pending_input.length);
      return;
    }
    drop_pending_front(size_t(end - pending_input.text) + 1);
    discarding_long_line = false;
  }
  if (!pending_has_line() && pending_input.length > INPUT_LINE_SIZE - 1) {
    write_output_masked(DISPLAY_ALWAYS, LONG_LINE_MESSAGE, int(INPUT_LINE_SIZE - 1));
    drop_pending_front(pending_input.length);
    discarding_long_line = true;
  }
}

// Takes the text before the first line feed into buffer; its first carriage
// return becomes a blank. A line too long for the buffer is refused whole
// rather than run cut short.
void take_line(char* buffer) {
  auto* end = static_cast<char*>(std::memchr(pending_input.text, '\n', pending_input.length));
  size_t length = size_t(end - pending_input.text);
  console_line_mark = untrusted_length == 0 && input_is_interactive_console();
  if (length > INPUT_LINE_SIZE - 1) {
    write_output_masked(DISPLAY_ALWAYS, LONG_LINE_MESSAGE, int(INPUT_LINE_SIZE - 1));
    buffer[0] = 0;
    console_line_mark = false;
  } else {
    std::memcpy(buffer, pending_input.text, length);
    buffer[length] = 0;
    if (char* cr = std::strchr(buffer, '\r')) *cr = ' ';
  }
  drop_pending_front(length + 1);
}

FILE* current_input() { return interface_state.command_input ? interface_state.command_input : stdin; }

bool is_being_read(const FileIdentity& identity) {
  for (const FileIdentity& entered : files_being_read)
    if (same_file(entered, identity)) return true;
  return false;
}

// A line that runs again once the engine has made its move; empty for none.
char line_after_move[INPUT_LINE_SIZE] = "";

bool white_to_move_in_game() { return game.side_to_move == WHITE; }

// The game's own move number: a ponder search on Black's predicted move shows the next one.
int game_move_number_in_game() {
  return game.game_move_number - (interface_state.move_number_raised_for_ponder ? 1 : 0);
}

void echo_line_to_transcript_and_console(const char* line) {
  write_output_masked(DISPLAY_GENERAL, "%s(%d): %s\n", white_to_move_in_game() ? "White" : "Black",
                      game_move_number_in_game(), line);
}

uint32_t elapsed_search_time() {
  driver.last_clock_reading = clock_centiseconds(options.use_elapsed_time);
  return driver.last_clock_reading - driver.search_start_time;
}

// "." while searching. Returns true when the handler is to return (xboard).
bool report_search_status(int ply) {
  uint32_t t = elapsed_search_time();
  u64 nodes = search_node_count();
  if (interface_state.xboard_mode) {
    int total = driver.root_move_count;
    int left = total - count_root_entries_with(ROOT_SEARCHED);
    std::printf("stat01: %u %" PRIu64 " %d %d %d\n", t, nodes, driver.iteration_depth, left, total);
    std::fflush(stdout);
    return true;
  }
  std::printf("time:%s nodes:%" PRIu64 "\n", time_to_text(t), nodes);
  std::fflush(stdout);
  show_search_progress(&main_context(), 1, 0, ply);
  return false;
}

void stop_with_command_waiting() {
  stop_flags.stop_all_searches = 1;
  // After a ponder hit the predicted move has been played: whatever stops the
  // search now, the game goes on from that move, and the line's effect is what
  // the interpreter has already done (as for any search of the engine's own).
  if (interface_state.abort_reason != ABORT_PREDICTED_MOVE) interface_state.abort_reason = ABORT_COMMAND_WAITING;
}

// The opponent's move typed while pondering. Returns true when the handler is to return.
bool take_move_while_pondering() {
  char line[INPUT_LINE_SIZE];
  std::snprintf(line, sizeof line, "%s", input_line);
  word_count = split_into_words(line, word_vector, " \t;");
  const char* word = word_count > 0 ? word_vector[0] : "";
  int opponent = !search_globals.root_side;
  PackedMove move = parse_move_algebraic(&main_context(), word, 0, opponent, 1, 1);
  constexpr PackedMove ALL_FIELDS = 0x1fffff;
  if (move && (move & ALL_FIELDS) == (game.ponder_move & ALL_FIELDS)) {
    game.predicted_moves++;
    interface_state.abort_reason = ABORT_PREDICTED_MOVE;
    interface_state.ponder_search_running = 0;
    interface_state.search_on_own_time = 1;
    game.input_time = clock_centiseconds(1);
    driver.search_start_time = clock_centiseconds(options.use_elapsed_time);
    write_output_masked(DISPLAY_GENERAL, "predicted move made.\n");
    return false;
  }
  if (move) {
    stop_with_command_waiting();
    return true;
  }
  if (!std::strcmp(word, "SP")) {
    stop_flags.stop_all_searches = 1;
    return true;
  }
  write_output_masked(DISPLAY_ALWAYS, "Illegal move: %s\n", word);
  return false;
}

// One waiting line while a search runs. Returns true when the handler is to return.
bool handle_one_line_while_searching(int ply) {
  // Only a line handed to the interpreter may keep the console mark.
  bool typed_at_console = take_console_line_mark();
  word_count = split_into_words(input_line, word_vector, " \t;");
  if (word_count == 0) {
    write_output_masked(DISPLAY_GENERAL, "ok.\n");
    return true;
  }
  if (std::strcmp(word_vector[0], ".")) echo_line_to_transcript_and_console(input_line);
  if (!std::strcmp(word_vector[0], ".")) return report_search_status(ply);
  // Run here rather than below, where the move number is lowered around the
  // command; the handler is the same one, with the same range check.
  if (!std::strcmp(word_vector[0], "mn")) {
    command_mn(&main_context());
    return false;
  }
  if (!std::strcmp(word_vector[0], "?")) {
    if (interface_state.search_on_own_time) {
      driver.time_abort_count = 1;
      stop_flags.stop_all_searches = 1;
    }
    return false;
  }

  // The analyze loop reads `exit` and `back` itself; "b" and "ba" would
  // otherwise run as `batch` and leave the analysis searching on.
  if (interface_state.analyzing && analyze_loop_reads_word(word_vector[0])) {
    stop_with_command_waiting();
    return true;
  }

  // A command sees the whole game, whatever search runs.
  bool lowered = interface_state.move_number_raised_for_ponder && !interface_state.analyzing;
  if (lowered) game.game_move_number--;
  console_line_mark = typed_at_console;
  int result = execute_command(&main_context());
  if (lowered) game.game_move_number++;

  const bool waits_for_move = interface_state.line_waits_for_move;
  interface_state.line_waits_for_move = 0;
  if (result == COMMAND_DONE) return false;
  if (result == COMMAND_BUSY || result == COMMAND_RESTART_INPUT) {
    if (interface_state.search_on_own_time) {
      if (result == COMMAND_RESTART_INPUT) {
        // The main loop plays the move found so far and does not run the line
        // again; a setting that changed nothing is kept for after the move.
        if (waits_for_move) copy_cut(line_after_move, sizeof line_after_move, input_line);
        stop_with_command_waiting();
        return true;
      }
      write_output_masked(DISPLAY_GENERAL, "command not legal now.\n");
      return false;
    }
    stop_with_command_waiting();
    return true;
  }
  if (interface_state.analyzing) {
    stop_with_command_waiting();
    return true;
  }
  if (result == COMMAND_START_SEARCH) return false;
  if (interface_state.ponder_search_running) return take_move_while_pondering();
  write_output_masked(DISPLAY_ALWAYS, "unrecognized/illegal command: %s\n", word_vector[0]);
  return false;
}

}  // namespace

void return_input_to_standard_input() {
  FILE* stream = current_input();
  if (stream != stdin) std::fclose(stream);
  interface_state.command_input = stdin;
  files_being_read.clear();
}

bool input_is_interactive_console() {
  return current_input() == stdin && !interface_state.xboard_mode && stream_is_terminal(STDIN_FILENO);
}

bool take_console_line_mark() {
  bool mark = console_line_mark;
  console_line_mark = false;
  return mark;
}

// Moves up to one read's worth of the set-aside text back into the pending text.
static size_t restore_set_aside_input(size_t room) {
  size_t count = set_aside.length < room ? set_aside.length : room;
  if (count > RAW_READ_SIZE) count = RAW_READ_SIZE;
  std::memcpy(pending_input.text + pending_input.length, set_aside.text, count);
  pending_input.length += count;
  pending_input.text[pending_input.length] = 0;
  if (set_aside_untrusted) untrusted_length = pending_input.length;
  set_aside_untrusted = set_aside_untrusted > count ? set_aside_untrusted - count : 0;
  set_aside.length -= count;
  std::memmove(set_aside.text, set_aside.text + count, set_aside.length);
  return count;
}

int read_raw_input() {
  FILE* stream = current_input();
  drop_overlong_head();
  size_t room = PENDING_INPUT_SIZE - 1 - pending_input.length;
  if (room == 0) return 1;
  if (stream == stdin && set_aside.length) {
    restore_set_aside_input(room);
    drop_overlong_head();
    return 1;
  }
  ssize_t n;
  do n = read(fileno(stream), pending_input.text + pending_input.length, room < RAW_READ_SIZE ? room : RAW_READ_SIZE);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    bool trusted = input_is_interactive_console();
    pending_input.length += size_t(n);
    pending_input.text[pending_input.length] = 0;
    if (!trusted) untrusted_length = pending_input.length;
    drop_overlong_head();
    return 1;
  }
  if (n == 0) {
    // The last line of a stream without a line end is still a line.
    if (discarding_long_line) discarding_long_line = false;
    else if (pending_input.length && !pending_has_line()) append_line_end();
    if (stream != stdin) return_input_to_standard_input();
    else standard_input_ended = true;
    return 0;
  }
  write_output_masked(DISPLAY_ALWAYS, "ERROR!  input I/O stream is unreadable, exiting.\n");
  // Worker threads may be spinning: leave without running static destructors.
  std::_Exit(1);
}

int read_input_line(int wait, char* buffer) {
  buffer[0] = 0;
  if (pending_has_line()) {
    take_line(buffer);
    return 1;
  }
  if (!wait) {
    if (!input_pending()) return 0;
    read_raw_input();
    if (!pending_has_line()) return 0;
    take_line(buffer);
    return 1;
  }
  while (!pending_has_line()) {
    if (read_raw_input() == 0 && !pending_has_line()) return -1;
  }
  take_line(buffer);
  return 1;
}

void return_line_to_input(const char* line) {
  const size_t length = std::strlen(line) + 1;
  if (pending_input.length + length > PENDING_INPUT_SIZE - 1) return;  // taken from here, so it fits
  std::memmove(pending_input.text + length, pending_input.text, pending_input.length);
  std::memcpy(pending_input.text, line, length - 1);
  pending_input.text[length - 1] = '\n';
  pending_input.length += length;
  pending_input.text[pending_input.length] = 0;
  untrusted_length += length;
}

void return_line_kept_for_after_move() {
  if (!line_after_move[0]) return;
  return_line_to_input(line_after_move);
  line_after_move[0] = 0;
}

bool analysis_reads_redirected_input = false;

int input_pending() {
  bool console_mode = !interface_state.xboard_mode && !interface_state.ics_mode;
  // A script fed to the console is read between searches, not into them; but
  // an analysis has no end of its own, so there its lines are polled.
  if (console_mode && !analysis_reads_redirected_input && !stream_is_terminal(STDIN_FILENO)) return 0;
  if (options.batch) return 0;
  if (pending_has_line()) return 1;
  if (current_input() == stdin && set_aside.length) return 1;
  return input_waiting(STDIN_FILENO) ? 1 : 0;
}

void clear_input_buffer() {
  pending_input.length = 0;
  pending_input.text[0] = 0;
  untrusted_length = 0;
  discarding_long_line = false;
}

void reset_standard_input() {
  clear_input_buffer();
  set_aside.length = 0;
  set_aside.text[0] = 0;
  set_aside_untrusted = 0;
  standard_input_ended = false;
  clearerr(stdin);
}

void handle_input_while_searching(int ply) {
  if (interface_state.choosing_ponder_move) {
    stop_flags.stop_all_searches = 1;
    return;
  }
  for (;;) {
    // A stopping search reads no more: the line that stopped it may be waiting
    // in input_line, and every later line waits for the loop that takes over
    // (the main thread still polls while its helpers finish a split point).
    if (stop_flags.stop_all_searches) break;
    input_line[0] = 0;
    if (read_input_line(0, input_line) != 1) break;
    if (handle_one_line_while_searching(ply)) break;
  }
  // After the end of standard input no line can ever stop an analysis or a
  // ponder search: it stops now, so that the loop that started it meets the end.
  if (standard_input_ended && !pending_has_line() && !interface_state.search_on_own_time)
    stop_flags.stop_all_searches = 1;
  if (interface_state.transcript_file) std::fflush(interface_state.transcript_file);
}

int command_input_file(SearchContext*) {
  word_count = split_into_words(input_line, word_vector, " \t=");
  if (word_count < 2) {
    std::printf("usage:  input <filename>\n");
    return COMMAND_DONE;
  }
  if (last_split_was_cut()) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  file name too long.\n");
    return COMMAND_DONE;
  }
  // A named pipe or a device is read as the user asked, waiting for its
  // writer; a directory has no lines, and reading it would end the engine.
  const FileKind kind = file_kind(word_vector[1]);
  if (kind == FILE_DIRECTORY || kind == FILE_OTHER_KIND) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  [%s] is %s, not a file of commands.\n", word_vector[1],
                        file_kind_text(kind));
    return_input_to_standard_input();
    return COMMAND_DONE;
  }
  FILE* file = std::fopen(word_vector[1], "r");
  FileIdentity identity{};
  bool identified = file && identify_open_file(fileno(file), &identity);
  if (identified && is_being_read(identity)) {
    std::fclose(file);
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s is being read already; input refused.\n", word_vector[1]);
    return COMMAND_DONE;
  }
  // Only one file is read at a time: the one being read is closed, not leaked.
  FILE* previous = current_input();
  if (!file) {
    return_input_to_standard_input();
    std::printf("file does not exist.\n");
    return COMMAND_DONE;
  }
  if (previous != stdin) std::fclose(previous);
  if (identified) files_being_read.push_back(identity);
  if (previous == stdin && pending_input.length) {
    // Ahead of what an earlier `input` set aside and has not been read again.
    size_t room = PENDING_INPUT_SIZE - 1 - pending_input.length;
    if (set_aside.length > room) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  too much input waiting; %d characters dropped.\n",
                          int(set_aside.length - room));
      set_aside.length = room;
    }
    std::memmove(set_aside.text + pending_input.length, set_aside.text, set_aside.length);
    std::memcpy(set_aside.text, pending_input.text, pending_input.length);
    set_aside.length += pending_input.length;
    set_aside.text[set_aside.length] = 0;
    set_aside_untrusted = untrusted_length ? set_aside.length : 0;
  }
  clear_input_buffer();
  interface_state.command_input = file;
  return COMMAND_DONE;
}

int command_exit(SearchContext*) {
  if (interface_state.analyzing) return COMMAND_NOT_RECOGNISED;
  // From a file it drops the file's lines; at the console the typed-ahead ones.
  // An interface's lines are never dropped: each is a command it expects
  // carried out (a `ping` among them expects its answer).
  if (current_input() != stdin) {
    clear_input_buffer();
  } else if (!interface_state.xboard_mode) {
    set_aside.length = set_aside_untrusted = 0;
    clear_input_buffer();
  }
  return_input_to_standard_input();
  write_output_masked(DISPLAY_GENERAL, "\n");
  return COMMAND_DONE;
}
