/*
 * Carries out the typed commands that set what is shown and where it is written, and keeps the
 * player lists. The handlers read the words of the last split through word(), change the shared
 * options, interface_state or player_lists in place, and return a COMMAND_ code. command_log and
 * command_path split input_line again with their own separators, so a word taken earlier has to be
 * used or copied before that point. List entries are found by typed list name, changed by
 * add_player and remove_player, and looked up from outside through find_in_player_list.
 */
#include "control/interface_settings.h"

#include <strings.h>
#include <unistd.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "book/book_command.h"
#include "book/book_files.h"
#include "control/commands.h"
#include "control/game_files.h"
#include "control/settings.h"
#include "control/table_display.h"
#include "control/tablebase_commands.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "platform/file_replacement.h"
#include "search/hash_table.h"
#include "search/time_check.h"

// The lists start empty: the start-up file can fill them.
PlayerList player_lists[PLAYER_LIST_COUNT] = {
    {"GM", "GM List:\n", "GM", "GM", "GM", "GM", 512, 0, {}, {}},
    {"IM", "IM List:\n", "IM", "IM", "IM", "IM", 512, 0, {}, {}},
    {"B", "blocker List:\n", "blocker", "blocker", "B", "blocker", 512, 0, {}, {}},
    {"C", "computer list:\n", "computer", "computer", "C", "C", 512, 0, {}, {}},
    {"P", "to play list:\n", "play", "to play", "P", "play", 512, 0, {}, {}},
    {"AK", "auto kibitz list:\n", "auto kibitz", "auto kibitz", "AK", "AK", 64, 0, {}, {}},
    {"SO", "special opening list:\n", "special opening", "to special opening", "SO", "special opening", 16, 0, {}, {}},
};

namespace {

// A missing word reads as "", so handlers can compare word(1) without testing word_count first:
// "alarm" typed alone matches neither "on" nor "off" and ends in the usage line.
const char* word(int i) { return i < word_count ? word_vector[i] : ""; }

void print_usage(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

bool same_name(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// One row for each word `display` takes: set tells whether the word turns its bit on or off, and
// line is the confirmation printed afterwards.
struct DisplayWord {
  const char* word;
  uint32_t bit;
  bool set;
  const char* line;
};

// Rows come in pairs that share a bit. The table is searched from the top and the first row that
// fits wins, so the order of the rows matters when a typed text fits several of them.
const DisplayWord display_words[] = {
    {"time", 0x1, true, "display time for moves played in game.\n"},
    {"notime", 0x1, false, "don't display time for moves played in game.\n"},
    {"changes", 0x2, true, "display PV each time it changes.\n"},
    {"nochanges", 0x2, false, "don't display PV each time it changes.\n"},
    {"variation", 0x4, true, "display PV at end of each iteration.\n"},
    {"novariation", 0x4, false, "don't display PV at end of each iteration.\n"},
    {"stats", 0x8, true, "display statistics at end of each search.\n"},
    {"nostats", 0x8, false, "don't.display statistics at end of each search.\n"},
    {"extstats", 0x10, true, "display extended statistics at end of each search.\n"},
    {"noextstats", 0x10, false, "don't display extended statistics at end of each search.\n"},
    {"movenum", 0x40, true, "display move numbers in variations.\n"},
    {"nomovenum", 0x40, false, "don't display move numbers in variations.\n"},
    {"moves", 0x20, true, "display ply-1 moves as they are searched.\n"},
    {"nomoves", 0x20, false, "don't display ply-1 moves as they are searched.\n"},
    {"general", 0x80, true, "display informational messages.\n"},
    {"nogeneral", 0x80, false, "don't display informational messages.\n"},
    {"nodes", 0x100, true, "display ply-1 node counts after each iteration.\n"},
    {"nonodes", 0x100, false, "don't display ply-1 node counts after each iteration.\n"},
    {"ply1", 0x200, true, "display ply-1 moves/evaluations.\n"},
    {"noply1", 0x200, false, "don't display ply-1 moves/evaluations.\n"},
};

// Indexed by bit number, not by the row order of display_words: entry 5 belongs to 0x20 (ply-1
// moves) and entry 6 to 0x40 (move numbers). A new display bit needs its text at the matching
// index.
const char* const display_summary[10] = {
    "display time for moves\n",
    "display variation when it changes.\n",
    "display variation at end of iteration.\n",
    "display basic search stats.\n",
    "display extended search stats.\n",
    "display ply-1 moves as they are searched.\n",
    "display move numbers in variations.\n",
    "display general messages.\n",
    "display ply-1 node counts every iteration.\n",
    "display ply-1 moves and evaluations.\n",
};

// Reads the word after the command. Any word but "on" or "off" prints the usage, leaves field as
// it was and returns false, so a caller can tell a change from a refusal.
bool set_on_off(int32_t& field, int on_value, const char* usage) {
  if (!std::strcmp(word(1), "on")) field = on_value;
  else if (!std::strcmp(word(1), "off")) field = 0;
  else {
    print_usage(usage);
    return false;
  }
  return true;
}

int log_on() {
  open_next_game_files_keeping_moves();
  return COMMAND_DONE;
}

int log_off() {
  // The transcript is closed but kept: it records a game that was played.
  if (interface_state.transcript_file) std::fclose(interface_state.transcript_file);
  // A null pointer is how the rest of the program sees that no transcript is open; it also keeps a
  // second `log off` from closing the same stream twice. The transcript's name stays, so its lines
  // can still be listed.
  interface_state.transcript_file = nullptr;
  return COMMAND_DONE;
}

// Prints the last count lines of the transcript, or saves them to the file named by word 2. It
// reads that word from the split command_log has just made, so no other split may come between.
int log_tail(int count) {
  const char* output_name = word_count > 2 ? word(2) : nullptr;
  if (output_name) {
    char wanted[PATH_MAX], current[PATH_MAX];
    // Both names are resolved to full paths, so another spelling or a link to the transcript is
    // caught too. An output file that does not exist yet fails realpath and passes, as it cannot
    // be the transcript. The test has to come before the output is opened for replacement.
    if (realpath(output_name, wanted) && realpath(interface_state.transcript_name, current) &&
        !std::strcmp(wanted, current)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s is the transcript being read.\n", output_name);
      return COMMAND_DONE;
    }
  }
  if (!interface_state.transcript_name[0]) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  this game has no transcript.\n");
    return COMMAND_DONE;
  }
  FILE* transcript = std::fopen(interface_state.transcript_name, "r");
  if (!transcript) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to read %s.\n", interface_state.transcript_name);
    return COMMAND_DONE;
  }
  // Written whole or not at all, as a saved game is: a failed write keeps the
  // file that was there and is said.
  FileReplacement file;
  if (output_name && !open_file_replacement(&file, output_name)) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to create %s.\n", output_name);
    std::fclose(transcript);
    return COMMAND_DONE;
  }
  FILE* out = output_name ? file.stream : stdout;
  std::vector<std::string> lines;
  char piece[128];
  // A piece holds at most 127 characters, so a longer line is stored as several entries and each
  // counts towards the number asked for: a line of 200 characters gives one of 127 and one of 73.
  while (lines.size() < 99999999 && std::fgets(piece, sizeof piece, transcript)) {
    piece[std::strcspn(piece, "\n")] = 0;
    if (char* cr = std::strchr(piece, '\r')) *cr = ' ';
    lines.emplace_back(piece);
  }
  std::fclose(transcript);
  // With 50 lines stored, a count of 20 starts at index 30. A count of 50 or more starts at 0 and
  // gives the whole transcript, which also keeps the unsigned subtraction from wrapping.
  size_t first = count >= 0 && size_t(count) < lines.size() ? lines.size() - size_t(count) : 0;
  // The line above turns 0 into "start after the last line" but a negative count into "start at
  // 0"; here both come to mean that no line is written.
  if (count <= 0) first = lines.size();
  for (size_t i = first; i < lines.size(); i++) std::fprintf(out, "%s\n", lines[i].c_str());
  if (out == stdout) std::fflush(stdout);
  else if (!finish_file_replacement(&file))
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to write %s; transcript lines not saved.\n", output_name);
  return COMMAND_DONE;
}

// Compares with regard to case, unlike the player names. The result points into player_lists
// itself, so changes made through it last.
PlayerList* find_player_list(const char* name) {
  for (PlayerList& list : player_lists)
    if (!std::strcmp(list.name, name)) return &list;
  return nullptr;
}

// Appends an entry unless the name is there already, the list is full or a text is too long. A
// name that is already in a full list gets both messages before the one return.
void add_player(PlayerList& list, const char* name, const char* book) {
  bool is_gm = !std::strcmp(list.name, "GM");
  bool present = false;
  for (int i = 0; i < list.count; i++) present |= same_name(list.names[i], name);
  if (present) write_output_masked(DISPLAY_GENERAL, "Warning: %s is already in %s list.\n", name, list.short_name);
  if (list.count >= list.capacity)
    write_output_masked(is_gm ? DISPLAY_GENERAL : DISPLAY_ALWAYS, "ERROR!  %s list is full at %d entries\n",
                        list.full_name, list.capacity);
  if (present || list.count >= list.capacity) return;
  // The sizes include the closing zero, so a name may have 19 characters and a book 63. Longer
  // texts are refused, since a cut name would no longer match the player.
  if (std::strlen(name) >= PLAYER_NAME_SIZE || std::strlen(book) >= PLAYER_BOOK_SIZE) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s is too long for a list entry.\n", name);
    return;
  }
  std::snprintf(list.names[list.count], PLAYER_NAME_SIZE, "%s", name);
  std::snprintf(list.books[list.count], PLAYER_BOOK_SIZE, "%s", book);
  // Raised after both texts are in place: entries below count are the ones that every loop here
  // treats as valid.
  list.count++;
  write_output_masked(DISPLAY_GENERAL, "%s added to %s list.\n", name, list.added_name);
}

void remove_player(PlayerList& list, const char* name) {
  for (int i = 0; i < list.count; i++) {
    if (!same_name(list.names[i], name)) continue;
    // Later entries move down one place, name and book together, so the list has no gaps and keeps
    // its order. Removing entry 1 of 4 copies 2 to 1 and 3 to 2. Indexes found earlier may then
    // point at another player.
    for (int j = i; j + 1 < list.count; j++) {
      std::memcpy(list.names[j], list.names[j + 1], PLAYER_NAME_SIZE);
      std::memcpy(list.books[j], list.books[j + 1], PLAYER_BOOK_SIZE);
    }
    list.count--;
    write_output_masked(DISPLAY_GENERAL, "%s removed from %s list.\n", name, list.removed_name);
    // Leaving at the first match is enough, because add_player refuses a name that is already
    // listed. A name that is not found changes nothing and prints nothing.
    return;
  }
}

// The piece-square tables as the next search would use them (refused during a search).
int display_piece_square_tables(SearchContext* root, const char* typed) {
  // What follows overwrites the root side and ply 1 of the context, which a search in progress
  // would be working with.
  if (interface_state.search_on_own_time || interface_state.ponder_search_running) return COMMAND_BUSY;
  search_globals.root_side = game.side_to_move ^ 1;
  // Replaces what an earlier search left at ply 1 with the current position's state, as the main
  // loop does before a search started by command. It has to precede the preparation of the root.
  root->ply_state[1] = root->ply_state[0];
  clear_tables_as_asked(prepare_root_search(root, search_globals.root_side));
  print_piece_square_tables(typed);
  return COMMAND_DONE;
}

}  // namespace

// An unknown list and an unlisted player both give -1. The index serves names and books alike, and
// holds until the list is next changed.
int find_in_player_list(const char* list_name, const char* player) {
  PlayerList* list = find_player_list(list_name);
  if (!list) return -1;
  for (int i = 0; i < list->count; i++)
    if (same_name(list->names[i], player)) return i;
  return -1;
}

// The escape is written when the function is called. Used as an argument, it therefore reaches
// stdout before the text being formatted, wherever its "%s" stands. Output that is piped or
// redirected gets no escapes.
const char* set_highlight_colour() {
  if (options.ansi && isatty(fileno(stdout))) std::printf("\033[30;47m");
  return "";
}

// Resets every attribute, not just the colour, under the same two conditions as the highlight.
// Changing options.ansi between the two calls would leave the terminal highlighted.
const char* set_normal_colour() {
  if (options.ansi && isatty(fileno(stdout))) std::printf("\033[0m");
  return "";
}

void print_two_boards(const int8_t* white, const int8_t* black) {
  std::printf("                 white                      ");
  std::printf("                 black\n");
  // Rank 7 comes first, so squares 56 to 63 form the top row and square 0 ends up at the bottom
  // left, in both boards.
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0; file < 8; file++) std::printf("%4d ", white[rank * 8 + file]);
    std::printf("    ");
    for (int file = 0; file < 8; file++) std::printf("%4d ", black[rank * 8 + file]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

// With no argument it draws the board. Otherwise the argument is tried as a display word, then as
// "*", and whatever is left goes to the piece-square table printer.
int command_display(SearchContext* root) {
  if (word_count < 2) {
    write_board_diagram(stdout, interface_state.display_board);
    std::fflush(stdout);
    return COMMAND_DONE;
  }
  const char* typed = word(1);
  for (const DisplayWord& d : display_words) {
    if (!text_starts_with(d.word, typed)) continue;
    if (d.set) options.display |= d.bit;
    else options.display = (options.display & ~d.bit) & 0xfff;
    write_output_masked(DISPLAY_GENERAL, "%s", d.line);
    return COMMAND_DONE;
  }
  if (!std::strcmp(typed, "*")) {
    // Bit b selects entry b of the summary: a mask of 0x41 prints entries 0 and 6.
    for (int b = 0; b < 10; b++)
      if (options.display & (1u << b)) std::printf("%s", display_summary[b]);
    std::fflush(stdout);
    return COMMAND_DONE;
  }
  return display_piece_square_tables(root, typed);
}

int command_output(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  output long|short\n");
    return COMMAND_DONE;
  }
  if (!std::strcmp(word(1), "long")) options.output = 1;
  else if (!std::strcmp(word(1), "short")) options.output = 0;
  else print_usage("usage:  output long|short\n");
  // Reports the notation in force, so after a refused word it shows the setting that was kept.
  write_output_masked(DISPLAY_GENERAL, options.output ? "output moves in long algebraic format\n"
                                                      : "output moves in short algebraic format\n");
  return COMMAND_DONE;
}

int command_ansi(SearchContext*) {
  if (word_count < 2) print_usage("usage:  ansi on|off\n");
  if (!std::strcmp(word(1), "on")) options.ansi = 1;
  else if (!std::strcmp(word(1), "off")) options.ansi = 0;
  return COMMAND_DONE;
}

int command_alarm(SearchContext*) {
  // set_on_off needs a 32-bit field and options.alarm is 8 bits wide, so a local carries the value
  // across. "on" stores 7, the ASCII bell, which the main loop writes to the terminal with the
  // engine's move; 0 means silent.
  int32_t alarm = options.alarm;
  if (set_on_off(alarm, 7, "usage:  alarm on|off\n")) options.alarm = int8_t(alarm);
  return COMMAND_DONE;
}

int command_batch(SearchContext*) {
  set_on_off(options.batch, 1, "usage:  batch on|off\n");
  return COMMAND_DONE;
}

int command_info(SearchContext*) {
  write_output_masked(DISPLAY_GENERAL, "Pelkar version %s\n", version_text);
  // The count is widened before the multiplication, so a table of several gigabytes does not
  // overflow a 32-bit product.
  write_output_masked(DISPLAY_GENERAL, "hash table memory =      %s bytes.\n",
                      format_size(int64_t(transposition_bucket_count()) * BUCKET_BYTES, 1));
  write_output_masked(DISPLAY_GENERAL, "pawn hash table memory = %s bytes.\n",
                      format_size(int64_t(pawn_entry_count()) * PAWN_ENTRY_BYTES, 1));
  write_output_masked(DISPLAY_GENERAL, "EGTB cache memory =      %s bytes.\n", format_size(options.cache, 1));
  // Type 0 has a number of moves in both controls, type 1 gives one time for the whole game, and
  // any other type plays a number of moves first and then the rest of the game.
  if (game.control_type == 0) {
    // Times are in hundredths of a second, 6000 to the minute: 33000 gives 33000 / 6000 = 5
    // minutes and 330 % 60 = 30 seconds.
    write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes %d seconds primary time control\n", game.control_moves,
                        game.control_time / 6000, (game.control_time / 100) % 60);
    write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes %d seconds secondary time control\n",
                        game.control_moves_secondary, game.control_time_secondary / 6000,
                        (game.control_time_secondary / 100) % 60);
  } else if (game.control_type == 1) {
    write_output_masked(DISPLAY_GENERAL, " game/%d minutes primary time control\n", game.control_time / 6000);
  } else {
    write_output_masked(DISPLAY_GENERAL, "%d moves/%d minutes primary time control\n", game.control_moves,
                        game.control_time / 6000);
    write_output_masked(DISPLAY_GENERAL, "game/%d minutes secondary time control\n",
                        game.control_time_secondary / 6000);
  }
  if (game.control_increment)
    write_output_masked(DISPLAY_GENERAL, "increment %d seconds.\n", game.control_increment / 100);
  print_book_weights();
  return COMMAND_DONE;
}

int command_log(SearchContext*) {
  if (word_count < 2) {
    print_usage("usage:  log on|off|n [filename]\n");
    return COMMAND_DONE;
  }
  if (!std::strcmp(word(1), "on")) return log_on();
  if (!std::strcmp(word(1), "off")) return log_off();
  // The output file's name keeps its "/", as `savegame` and `savepos` keep theirs.
  word_count = split_into_words(input_line, word_vector, " \t=");
  // A word cut by the split would name a different file, so the command stops before anything is
  // opened.
  if (last_split_was_cut()) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  file name too long.\n");
    return COMMAND_DONE;
  }
  long long count;
  // The upper limit makes the conversion to int below exact. A refused number leaves without
  // touching any file.
  if (!read_number_in_range(word(1), 0, INT32_MAX, "the number of lines", &count)) return COMMAND_DONE;
  return log_tail(int(count));
}

int command_path(SearchContext*) {
  const char* command = word(0);
  if ((text_starts_with("logpath", command) || text_starts_with("bookpath", command)) &&
      interface_state.transcript_file)
    write_output_masked(DISPLAY_ALWAYS, "ERROR -- this must be used on command line only\n");
  // command points at a word of the current split, and the split below fills word_vector again.
  // The copy keeps the command's name for choosing the field at the end.
  char command_word[WORD_SIZE];
  std::snprintf(command_word, sizeof command_word, "%s", command);
  word_count = split_into_words(input_line, word_vector, " \t=");
  if (word_count < 2) {
    print_usage("usage:  bookpath|logpath|tbpath <path>\n");
    return COMMAND_DONE;
  }
  // The path is taken from the line itself: a word of the split is cut at 127
  // characters, and a cut path must be refused, not stored.
  const char* start = input_line + std::strspn(input_line, " \t=");
  // Steps over the command word, then over the separators after it. For "tbpath=/a/b" start moves
  // from 0 to 6, then to 7, and length becomes 4. The path ends at the next blank, tab or "=".
  start += std::strcspn(start, " \t=");
  start += std::strspn(start, " \t=");
  size_t length = std::strcspn(start, " \t=");
  // A length equal to PATH_TEXT_SIZE is refused as well, because value also has to hold the
  // closing zero.
  if (length >= PATH_TEXT_SIZE) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  path is too long (at most %d characters).\n", PATH_TEXT_SIZE - 1);
    return COMMAND_DONE;
  }
  char value[PATH_TEXT_SIZE];
  std::snprintf(value, sizeof value, "%.*s", int(length), start);
  if (std::strchr(value, '(')) {
    char* close = std::strchr(value, ')');
    if (!close) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR multiple paths must be enclosed in ( and )\n");
      return COMMAND_DONE;
    }
    *close = 0;
    // With "(a:b)" the closing bracket has already become the end of the text, leaving "(a:b".
    // Moving strlen = 4 bytes down by one carries "a:b" and its zero, so no separate termination
    // is needed.
    std::memmove(value, value + 1, std::strlen(value));
  }
  char* field = std::strstr(command_word, "bookpath")  ? options.bookpath
                : std::strstr(command_word, "logpath") ? options.logpath
                : std::strstr(command_word, "tbpath")  ? options.tbpath
                                                       : nullptr;
  if (!field) return COMMAND_DONE;
  if (!copy_bounded(field, PATH_TEXT_SIZE, value)) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  path is too long (at most %d characters).\n", PATH_TEXT_SIZE - 1);
    return COMMAND_DONE;
  }
  // The tablebases are registered again once the new path is stored; the other two paths are just
  // kept for later use.
  if (field == options.tbpath) register_tablebases_on_path();
  return COMMAND_DONE;
}

// With a list name alone it shows the entries; further words are carried out from left to right,
// so "clear" followed by "+name" leaves a list of one. An unknown list name ends the command
// without a message.
int command_list(SearchContext*) {
  if (word_count < 2) return COMMAND_DONE;
  PlayerList* list = find_player_list(word(1));
  if (!list) return COMMAND_DONE;
  bool is_so = !std::strcmp(list->name, "SO");
  if (word_count == 2) {
    write_output_masked(DISPLAY_GENERAL, "%s", list->title);
    for (int i = 0; i < list->count; i++) {
      if (is_so) write_output_masked(DISPLAY_GENERAL, "%s -> %s\n", list->names[i], list->books[i]);
      else write_output_masked(DISPLAY_GENERAL, "%s\n", list->names[i]);
    }
    return COMMAND_DONE;
  }
  for (int i = 2; i < word_count; i++) {
    const char* entry = word(i);
    if (entry[0] == '+') {
      const char* book = "";
      // In the special-opening list the word after "+name" is that player's book. Advancing i here
      // keeps the loop from reading the book as an entry of its own. With no word left the book
      // stays empty.
      if (is_so && i + 1 < word_count) book = word(++i);
      add_player(*list, entry + 1, book);
    } else if (entry[0] == '-') {
      remove_player(*list, entry + 1);
    } else if (!std::strcmp(entry, "clear")) {
      // The old texts stay in the arrays but are out of reach, since every loop stops at count;
      // later additions overwrite them.
      list->count = 0;
    } else if (!std::strcmp(list->name, "GM")) {
      std::printf("error, name must be preceeded by +/- flag.\n");
      std::fflush(stdout);
    } else {
      write_output_masked(DISPLAY_ALWAYS, "error, name must be preceeded by +/- flag.\n");
    }
  }
  return COMMAND_DONE;
}
