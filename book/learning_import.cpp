#include "book/learning_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/game_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/position.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "book/learning.h"
#include "book/position_learning.h"
#include "core/game_file.h"
#include "core/state.h"
#include "core/words.h"
#include "evaluation/evaluation.h"
#include "platform/file_identity.h"

namespace {

// Includes the terminating zero, so at most 511 characters of a line are kept.
constexpr size_t IMPORT_LINE_SIZE = 512;
// Slots an imported line may fill before its value part.
constexpr int IMPORT_BLANK_SLOTS = 100;

// One line without its end; a carriage return becomes a blank and the part of
// an over-long line that does not fit is dropped. False at the end of the file.
bool read_import_line(FILE* stream, char* line, size_t size) {
  // fgets fails here only when nothing at all was read, so a last line without a newline is still
  // delivered.
  if (!std::fgets(line, int(size), stream)) return false;
  size_t length = std::strlen(line);
  if (length && line[length - 1] == '\n') {
    line[--length] = 0;
  } else {
    // No newline in the buffer means the line was too long or the file ended. Reading on to the
    // newline makes the next call start on a new line and not in the middle of this one.
    for (int c = std::fgetc(stream); c != EOF && c != '\n'; c = std::fgetc(stream)) {
    }
  }
  // The callers split words at blanks but not at carriage returns, so one left in place would
  // stick to the last word of a line.
  for (char* c = line; *c; c++)
    if (*c == '\r') *c = ' ';
  return true;
}

// A whole number of an import file read without overflow: strtoll stops at the
// limits of its type, which lie outside every range asked for here. False when
// the text holds no number.
bool read_import_number(const char* text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text, &end, 10);
  return end != text;
}

bool within(long long value, long long low, long long high) { return value >= low && value <= high; }

// Compares the open files themselves, so another path to the same log is also caught. This matters
// because "clear" reopens the logs with mode "w", which would empty the very file being read. A
// candidate whose identity cannot be read is not refused.
bool is_refused_log(FILE* candidate) {
  FileIdentity identity;
  if (!identify_open_file(fileno(candidate), &identity)) return false;
  for (FILE* log : {book_files.book_learning_log, book_files.position_learning_log}) {
    FileIdentity log_identity;
    if (log && identify_open_file(fileno(log), &log_identity) && same_file(identity, log_identity)) return true;
  }
  return false;
}

// True when the tag line names `tag`: "[" then the name, ended by a blank or the quote.
bool tag_line_names(const char* line, const char* tag) {
  while (*line == ' ' || *line == '\t') line++;
  if (*line++ != '[') return false;
  while (*line == ' ' || *line == '\t') line++;
  const size_t length = std::strlen(tag);
  return !std::strncmp(line, tag, length) && std::strchr(" \t\"", line[length]) && line[length];
}

// The text between the double quotes of a White or Black tag line becomes that tag;
// the names are matched as tag names, so a player called "Whitehead" sets nothing.
void read_tag_line(const char* line) {
  const char* open = std::strchr(line, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (!close) return;
  std::string text(open + 1, close);
  if (tag_line_names(line, "White")) copy_cut(pgn_tags.white, sizeof pgn_tags.white, text.c_str());
  else if (tag_line_names(line, "Black")) copy_cut(pgn_tags.black, sizeof pgn_tags.black, text.c_str());
}

// Three tag lines; false at the end of the file.
bool read_tag_lines(FILE* stream) {
  char line[IMPORT_LINE_SIZE];
  // Three lines are consumed whether or not they hold a known tag, because the caller expects the
  // next part of the entry right behind them.
  for (int i = 0; i < 3; i++) {
    if (!read_import_line(stream, line, sizeof line)) return false;
    read_tag_line(line);
  }
  return true;
}

// The start position with White to move at move 1.
void set_up_standard_start(SearchContext* context) {
  game.side_to_move = WHITE;
  set_start_position(&context->ply_state[0]);
  restart_repetition_list(context);
  // Set again so that White is to move whatever the two calls above leave behind.
  game.side_to_move = WHITE;
  game.game_move_number = 1;
}

// Applies `change` to every record of the main book, cluster by cluster,
// writing each cluster back over itself.
template <typename Change>
void change_every_book_record(Change change) {
  FILE* book = book_files.main_book_stream;
  if (!book || !main_book_writable()) return;
  if (std::fseek(book, 0, SEEK_END) != 0) return;
  const long end_of_clusters = std::ftell(book) - 4;
  std::vector<uint8_t> index(static_cast<size_t>(BOOK_INDEX_BYTES));
  if (end_of_clusters < BOOK_INDEX_BYTES || std::fseek(book, 0, SEEK_SET) != 0 ||
      std::fread(index.data(), 1, index.size(), book) != index.size())
    return;
  std::vector<uint8_t> records;
  for (int b = 0; b < BOOK_INDEX_ENTRIES; b++) {
    const long entry = long(int32_t(get_le32(&index[size_t(4 * b)])));
    if (entry <= 0) continue;
    uint8_t word[4];
    if (entry < BOOK_INDEX_BYTES || entry + 4 > end_of_clusters || std::fseek(book, entry, SEEK_SET) != 0 ||
        std::fread(word, 1, 4, book) != 4)
      continue;
    const long count = long(int32_t(get_le32(word)));
    if (count <= 0 || count > (end_of_clusters - entry - 4) / BOOK_MOVE_RECORD_BYTES) continue;
    records.resize(size_t(count) * BOOK_MOVE_RECORD_BYTES);
    if (std::fseek(book, entry + 4, SEEK_SET) != 0 ||
        std::fread(records.data(), 1, records.size(), book) != records.size())
      continue;
    for (long i = 0; i < count; i++) {
      uint8_t* bytes = &records[size_t(i) * BOOK_MOVE_RECORD_BYTES];
      BookMoveRecord record = decode_book_move_record(bytes);
      change(record);
      encode_book_move_record(record, bytes);
    }
    if (std::fseek(book, entry + 4, SEEK_SET) != 0 ||
        std::fwrite(records.data(), 1, records.size(), book) != records.size()) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR!  write failed, disk probably full.\n");
      break;
    }
  }
  std::fflush(book);
}

// The "w" modes empty an existing file. The caller owns the stream; null means the path did not
// fit or the file did not open, and only the second case prints a message.
FILE* recreate_learning_file(const char* name, const char* mode) {
  char path[4 * PATH_TEXT_SIZE];
  if (!build_file_name(path, sizeof path, options.bookpath, name)) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (!file) std::printf("unable to open position learning file [%s/%s].\n", options.bookpath, name);
  return file;
}

// The lesson log writes its boards short: the empty squares that end a rank
// left out and a "/" after every rank, the last one too. The set-up takes only
// whole boards, so such a board is made whole first; anything else is left
// as it is, for the set-up to judge.
void complete_lesson_board(char* field, size_t size) {
  std::string whole;
  int squares = 0, ranks = 1;
  for (const char* c = field; *c; c++) {
    if (*c == '/') {
      if (squares < 8) whole += char('0' + 8 - squares);
      squares = 0;
      if (c[1] == 0 && ranks == 8) break;  // the "/" after rank 1
      whole += '/';
      ranks++;
    } else {
      if (*c >= '1' && *c <= '8') squares += *c - '0';
      else squares++;
      whole += *c;
    }
  }
  if (squares > 0 && squares < 8) whole += char('0' + 8 - squares);
  if (whole.size() < size) std::memcpy(field, whole.c_str(), whole.size() + 1);
}

void import_position_learning(SearchContext* context, FILE* input, bool clear) {
  char line[IMPORT_LINE_SIZE];
  if (!read_import_line(input, line, sizeof line)) return;  // the "position" line
  if (clear) {
    for (FILE** file : {&book_files.position_lesson_stream, &book_files.position_learning_log})
      if (*file) {
        std::fclose(*file);
        *file = nullptr;
      }
    book_files.position_learning_log = recreate_learning_file("position.lrn", "w");
    if (!book_files.position_learning_log) return;
    std::fprintf(book_files.position_learning_log, "position\n");
    book_files.position_lesson_stream = recreate_learning_file("position.bin", "wb+");
    if (!book_files.position_lesson_stream) return;
    uint8_t header[8];
    put_le32(header, 0);
    put_le32(header + 4, u32(-1));
    std::fwrite(header, 1, sizeof header, book_files.position_lesson_stream);
    std::fflush(book_files.position_lesson_stream);
  }
  int added = 0;
  int line_number = 1;
  while (read_tag_lines(input)) {
    if (!read_import_line(input, line, sizeof line)) break;
    line_number += 5;  // three tags, the set-up, the value line read next
    char storage[MAX_WORDS][WORD_SIZE];
    char* words[MAX_WORDS];
    for (int i = 0; i < MAX_WORDS; i++) words[i] = storage[i];
    const int count = split_into_words(line, words, " \t;\n");
    if (count == 0 || std::strcmp(words[0], "setboard"))
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  missing setboard command in file.\n");
    if (count > 1) complete_lesson_board(words[1], WORD_SIZE);
    const SetUpResult set_up = count > 1 ? setup_position_from_fen(&context->ply_state[0], count - 1, words + 1, 0)
                                         : SETUP_REFUSED;
    if (!read_import_line(input, line, sizeof line)) break;
    if (set_up == SETUP_REFUSED) continue;  // the set-up said why
    char* numbers[MAX_WORDS];
    char number_storage[MAX_WORDS][WORD_SIZE];
    for (int i = 0; i < MAX_WORDS; i++) numbers[i] = number_storage[i];
    const int found = line[0] ? split_into_words(line + 1, numbers, " \t,;{}\n") : 0;
    long long value = 0, move = 0, draft = 0;
    if (found > 0) read_import_number(numbers[0], &value);
    if (found > 1) read_import_number(numbers[1], &move);
    if (found > 2) read_import_number(numbers[2], &draft);
    // A lesson goes into the table as it stands: one that no search could have
    // made would be taken for knowledge.
    char fault[64] = "";
    if (!within(value, -LEARNED_VALUE_LIMIT, LEARNED_VALUE_LIMIT))
      std::snprintf(fault, sizeof fault, "its value is outside %d to %d", -LEARNED_VALUE_LIMIT, LEARNED_VALUE_LIMIT);
    else if (!within(draft, 0, LESSON_DRAFT_LIMIT))
      std::snprintf(fault, sizeof fault, "its depth is outside 0 to %d", LESSON_DRAFT_LIMIT);
    else if (move &&
             (!within(move, 1, 0x1fffff) || !confirm_move_is_legal(context, 0, game.side_to_move, PackedMove(move))))
      std::snprintf(fault, sizeof fault, "its move is not legal in its position");
    if (fault[0]) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  lesson in line %d skipped: %s.\n", line_number, fault);
      continue;
    }
    if (record_position_lesson(context, game.side_to_move, int(value), PackedMove(move), int(draft))) added++;
  }
  write_output_masked(DISPLAY_GENERAL, "added %d new positions to position.bin\n", added);
  write_output_masked(DISPLAY_GENERAL, "      %d total positions in position.bin\n", count_position_lessons());
  for (FILE* file : {book_files.position_lesson_stream, book_files.position_learning_log})
    if (file) std::fflush(file);
}

// The next blank-delimited word; false at the end of the file.
bool read_learned_word(FILE* stream, char* word, size_t size) {
  // The scanf width does not count the terminator, so a 32-byte buffer gives "%31s". The rest of a
  // longer word comes back as the next word.
  char format[16];
  std::snprintf(format, sizeof format, "%%%zus", size - 1);
  return std::fscanf(stream, format, word) == 1;
}

// A move word without its move number ("12.", "12...Nf6").
const char* strip_move_number(const char* word) {
  // Castling written with zeros starts with a digit, so it must be returned whole before the
  // digits are stripped. A number alone, such as "12.", becomes an empty string.
  if (!std::strcmp(word, "0-0") || !std::strcmp(word, "0-0-0")) return word;
  while (*word && std::strchr("0123456789.", *word)) word++;
  return word;
}

// The move of a word; 0 when it is no move, -1 at the end. The import reads the
// word itself first, as it needs it for lone move numbers, "pass" and its message.
int learned_move_of_word(SearchContext* context, const char* word, int side) {
  const char* text = strip_move_number(word);
  if (!std::strcmp(text, "exit")) return -1;
  const bool castling = !std::strcmp(text, "0-0") || !std::strcmp(text, "0-0-0");
  // A move other than castling must start with a letter. A result such as "1-0" is stripped to
  // "-0" and answers 0 without reaching the parser.
  if (!castling && !((*text >= 'a' && *text <= 'z') || (*text >= 'A' && *text <= 'Z'))) return 0;
  return int(parse_move_algebraic(context, text, 0, side, 1, 0));
}

// Skips the rest of an entry that cannot be learned, up to its value part's end.
void skip_learned_entry(FILE* input) {
  // The value part ends at the brace and the entry at the newline after it, so the next read
  // begins at the following entry's tags. End of file stops both loops.
  for (int c = std::fgetc(input); c != EOF && c != '}'; c = std::fgetc(input)) {
  }
  for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
  }
}

// The three numbers of a value part "{value depth rating}" and the rest of its
// line; false when they are not three numbers, the depth and the rating
// difference each within an int.
bool read_value_part(FILE* input, long long* value, long long* depth, long long* rating_difference) {
  char text[IMPORT_LINE_SIZE];
  size_t length = 0;
  int c = std::fgetc(input);
  for (; c != EOF && c != '}'; c = std::fgetc(input))
    if (length + 1 < sizeof text) text[length++] = char(c);
  text[length] = 0;
  if (c == '}')
    for (c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
    }
  long long* numbers[] = {value, depth, rating_difference};
  char* at = text;
  for (long long* number : numbers) {
    char* end = nullptr;
    *number = std::strtoll(at, &end, 10);
    if (end == at) return false;
    at = end;
  }
  return within(*depth, INT32_MIN, INT32_MAX) && within(*rating_difference, INT32_MIN, INT32_MAX);
}

// The number of the line holding the byte at `offset` of `stream` (from ftell),
// the stream's place kept; 0 when the stream cannot tell (a pipe). Counted only
// for a message.
int line_number_at(FILE* stream, long offset) {
  const long position = std::ftell(stream);
  if (offset < 0 || position < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return 0;
  int line = 1;
  for (long at = 0; at < offset; at++) {
    const int c = std::fgetc(stream);
    if (c == EOF) break;
    if (c == '\n') line++;
  }
  return std::fseek(stream, position, SEEK_SET) == 0 ? line : 0;
}

void import_book_learning(SearchContext* context, FILE* input, bool clear) {
  if (clear) {
    if (book_files.book_learning_log) std::fclose(book_files.book_learning_log);
    char path[4 * PATH_TEXT_SIZE];
    book_files.book_learning_log = build_file_name(path, sizeof path, options.bookpath, "book.lrn")
                                       ? std::fopen(path, "w")
                                       : nullptr;
    change_every_book_record([](BookMoveRecord& record) { record.learn_value = 0.0f; });
  }
  int lines = 0;
  for (int entry = 0;; entry++) {
    if (entry % 10 == 0) {
      std::printf(".");
      std::fflush(stdout);
    }
    if ((entry + 1) % 600 == 0) std::printf(" (%d)\n", entry + 1);
    set_up_standard_start(context);
    game.game_move_number = 0;
    for (int slot = 0; slot < IMPORT_BLANK_SLOTS; slot++) write_game_slot(slot, "");
    set_game_record_end(0);
    if (!read_tag_lines(input)) break;

    int side = BLACK;
    bool usable = true, ended = false;
    for (;;) {
      int c = std::fgetc(input);
      if (c == EOF) {
        ended = true;
        break;
      }
      if (c == '\n' || c == ' ' || c == '\t' || c == '\r') continue;
      if (c == '{') break;
      std::ungetc(c, input);
      char word[WORD_SIZE];
      if (!read_learned_word(input, word, sizeof word)) {
        ended = true;
        break;
      }
      if (!*strip_move_number(word)) continue;  // a move number standing alone
      side = 1 - side;
      if (side == WHITE) game.game_move_number++;
      const int slot = game_slot_index(game.game_move_number, side);
      if (!std::strcmp(word, "pass")) {
        write_game_slot(slot, "pass");
        continue;
      }
      const int move = learned_move_of_word(context, word, side);
      if (move < 0) {
        ended = true;
        break;
      }
      if (move == 0) {
        write_output_masked(DISPLAY_ALWAYS,
                            "ERROR.  %s is not a legal move in the book learning file (entry %d skipped)\n", word,
                            entry + 1);
        usable = false;
        skip_learned_entry(input);
        break;
      }
      write_game_slot(slot, format_move_algebraic(context, PackedMove(move), 0, side).text);
      game.moves_since_book = 0;
      apply_game_move(context, PackedMove(move), side);
    }
    if (ended) break;
    if (!usable) continue;
    long long value = 0, depth = 0, rating_difference = 0;
    const long value_offset = std::ftell(input);
    if (!read_value_part(input, &value, &depth, &rating_difference)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  malformed value part in the book learning file (entry %d skipped)\n",
                          entry + 1);
      continue;
    }
    // The value goes into the book as it stands (pawns from White's side).
    if (!within(value, -LEARNED_VALUE_LIMIT, LEARNED_VALUE_LIMIT)) {
      write_output_masked(DISPLAY_ALWAYS,
                          "ERROR.  value %lld in line %d is outside %d to %d in the book "
                          "learning file (entry %d skipped)\n",
                          value, line_number_at(input, value_offset), -LEARNED_VALUE_LIMIT, LEARNED_VALUE_LIMIT,
                          entry + 1);
      continue;
    }
    game.side_to_move = 1 - side;
    game.moves_since_book = LEARN_MOVES + 1;
    game.game_move_number = game.game_move_number - (game.side_to_move == WHITE ? 1 : 0) + LEARN_MOVES + 1;
    options.opponent_rating = 0;
    options.engine_rating = int(rating_difference);
    for (int i = 0; i < LEARN_MOVES; i++) {
      book_learn_scores[i] = int(value);
      book_learn_depths[i] = int(depth);
    }
    options.learn |= BOOK_LEARNING;
    LearnBook(context, int(value), int(depth), LEARN_VALUE_GIVEN, LEARN_KIND_NOW);
    lines++;
  }
  game.game_move_number = 1;
  write_output_masked(DISPLAY_ALWAYS, "\nadded %d learned book lines to book.bin\n", lines);
}

void report_cap_error(const char* message, int line_number) {
  write_output_masked(DISPLAY_ALWAYS, "%s", message);
  write_output_masked(DISPLAY_ALWAYS, "line number %d\n", line_number);
}

// The move text of a pm (or pv) opcode, cut at its ";"; false (after the
// message) when the opcode is missing or has no end.
bool find_cap_move_text(char* line, int line_number, char* move_text, size_t size) {
  // The pm field wins when a line has both. The search is by plain text, so the field may stand
  // anywhere in the line.
  char* opcode = std::strstr(line, "pm");
  const bool variation = !opcode;
  if (variation) opcode = std::strstr(line, "pv");
  if (!opcode) {
    report_cap_error("\nERROR  CAP input line with neither pm nor pv field\n", line_number);
    return false;
  }
  char* text = opcode + 2;
  while (*text == ' ') text++;
  char* end = std::strchr(text, ';');
  if (!end) {
    report_cap_error(variation ? "\nERROR  CAP input line with partial pv field\n"
                               : "\nERROR  CAP input line with partial pm field\n",
                     line_number);
    return false;
  }
  // A variation's first move ends at its first blank.
  size_t length = size_t(end - text);
  // For "pv e4 e5 Nf3;" only "e4" is kept. A blank behind the semicolon belongs to a later field,
  // so in "pv e4; acd 9;" it must not set the length.
  if (variation) {
    const char* blank = std::strchr(text, ' ');
    if (blank && blank < end) length = size_t(blank - text);
  }
  // An over-long move is cut to leave room for the terminator.
  length = std::min(length, size - 1);
  std::memcpy(move_text, text, length);
  move_text[length] = 0;
  return true;
}

void import_cap_scores(SearchContext* context, FILE* input, bool clear) {
  if (clear) change_every_book_record([](BookMoveRecord& record) { record.cap_score = BOOK_CAP_NONE; });
  FILE* book = book_files.main_book_stream;
  static BookPosition position;
  char line[IMPORT_LINE_SIZE];
  int line_number = 0, updated = 0;
  while (read_import_line(input, line, sizeof line)) {
    line_number++;
    if (line_number % 1000 == 0) {
      std::printf(".");
      std::fflush(stdout);
    }
    if (line_number % 60000 == 0) std::printf(" (%d)\n", line_number);
    const char* evaluation = std::strstr(line, "ce ");
    if (!evaluation) {
      report_cap_error("\nERROR  CAP input line with no ce field\n", line_number);
      continue;
    }
    long long value = 0;
    read_import_number(evaluation + 2, &value);
    if (!within(value, -LEARNED_VALUE_LIMIT, LEARNED_VALUE_LIMIT)) {
      char message[64];
      std::snprintf(message, sizeof message, "\nERROR  CAP input line with ce outside %d to %d\n", -LEARNED_VALUE_LIMIT,
                    LEARNED_VALUE_LIMIT);
      report_cap_error(message, line_number);
      continue;
    }
    char move_text[WORD_SIZE];
    if (!find_cap_move_text(line, line_number, move_text, sizeof move_text)) continue;
    if (!move_text[0]) continue;
    char* depth = std::strstr(line, "acd ");
    if (!depth) {
      report_cap_error("\nERROR  CAP input line with no acd field\n", line_number);
      continue;
    }
    *depth = 0;
    char storage[MAX_WORDS][WORD_SIZE];
    char* words[MAX_WORDS];
    for (int i = 0; i < MAX_WORDS; i++) words[i] = storage[i];
    // An EPD position is four fields; the opcodes before acd are not part of it.
    const int count = std::min(split_into_words(line, words, " ;"), 4);
    if (setup_position_from_fen(&context->ply_state[0], count, words, 0) == SETUP_REFUSED) {
      write_output_masked(DISPLAY_ALWAYS, "line number %d\n", line_number);
      continue;
    }
    const int side = game.side_to_move;
    const PackedMove move = parse_move_algebraic(context, move_text, 0, side, 1, 0);
    if (!move) {
      write_output_masked(DISPLAY_ALWAYS, "\nERROR  bad move in CAP input file\n");
      write_output_masked(DISPLAY_ALWAYS, "line number %d  pm=/%s/  wtm=%d\n", line_number, move_text, side);
      write_board_diagram(stdout, context->position);
      continue;
    }
    if (!read_book_position(book, context->position.hash_key, &position)) continue;
    const u64 key = book_key_of_move(context, 0, move, side);
    for (int i = 0; i < position.count; i++) {
      if (position.records[i].key != key) continue;
      position.records[i].cap_score = int32_t(value);
      if (main_book_writable() && write_book_position(book, position)) updated++;
      break;
    }
  }
  write_output_masked(DISPLAY_GENERAL, "updated   %d book CAP scores.\n", updated);
  write_output_masked(DISPLAY_GENERAL, "processed %d book CAP scores.\n", line_number);
}

}  // namespace

void import_command(SearchContext* context, int word_count, char* words[]) {
  options.display &= ~DISPLAY_GENERAL;
  if (word_count < 1) return;
  FILE* input = std::fopen(words[0], "r");
  if (!input) {
    write_output_masked(DISPLAY_ALWAYS, "unable to open %s for input\n", words[0]);
    return;
  }
  // Refused by what the file is, not by its name: a copy under another name is fine.
  if (is_refused_log(input)) {
    std::fclose(input);
    write_output_masked(DISPLAY_ALWAYS, "ERROR  you must not import either book.lrn or position.lrn\n");
    write_output_masked(DISPLAY_ALWAYS, "       if you really want to do this, first rename them to\n");
    write_output_masked(DISPLAY_ALWAYS, "       another filename and import those files.\n");
    return;
  }
  char first[WORD_SIZE];
  if (!read_learned_word(input, first, sizeof first)) {
    std::fclose(input);
    return;
  }
  std::rewind(input);
  const bool clear = word_count > 1 && !std::strcmp(words[1], "clear");

  // The import replays its lines through the game file and the game position,
  // from the standard start; the caller has kept the game in progress aside,
  // with a scratch game file in its place.
  if (!interface_state.game_file) {
    std::fclose(input);
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  no temporary game file for the import; nothing imported.\n");
    return;
  }
  start_fen_text[0] = 0;

  if (!std::strcmp(first, "position")) import_position_learning(context, input, clear);
  else if (std::strstr(first, "[White")) import_book_learning(context, input, clear);
  else import_cap_scores(context, input, clear);
  std::fclose(input);

  game.moves_since_book = 0;
  set_up_standard_start(context);
  update_game_phase();
}
