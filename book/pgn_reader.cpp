#include "book/pgn_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/notation.h"
#include "board/output.h"
#include "core/state.h"
#include "core/words.h"

int pgn_play_weight = 0;
char pgn_move_marks[8] = "";
bool pgn_game_ends = false;
bool pgn_fen_refused = false;
int pgn_damaged_lines = 0;

namespace {

int no_console_line(int, char*) { return -1; }
bool no_fen_tag_set_up(const char*) { return false; }

}  // namespace

PgnReaderHooks pgn_reader_hooks = {no_console_line, no_fen_tag_set_up};

namespace {

constexpr size_t PGN_LINE_SIZE = 512;
constexpr int COMMENT_LINE_LIMIT = 100;
constexpr size_t CAPTURED_WORD_SIZE = 65;
// A tag line is kept whole up to this; its value is cut only where it is stored.
constexpr size_t TAG_LINE_LIMIT = 4096;
constexpr int LINE_END = -2;

char pgn_line[PGN_LINE_SIZE];
size_t pgn_position = 0;
bool pgn_line_pending = false;
int pgn_line_count = 0;
// A line longer than pgn_line is handed out in pieces cut at blanks: the
// file line goes on, and the word cut off at the end of the last piece
// starts the next one.
bool line_continues = false;
std::string carried_word;
long line_length = 0;
bool nul_reported = false;
// Set by a line past PGN_LINE_LIMIT or the end of the input: nothing more is read.
bool input_ended = false;
// One character read ahead (after a CR) and put back.
int pushed_back = EOF;
// The console's current line, for stdin.
std::string console_text;
size_t console_position = 0;
bool console_has_line = false;
std::string tag_line;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "0-0" and "0-0-0", with a check mark or annotation marks after them.
bool is_zero_castling(const char* w) {
  size_t n = 0;
  if (!std::strncmp(w, "0-0-0", 5)) n = 5;
  else if (!std::strncmp(w, "0-0", 3)) n = 3;
  else return false;
  return w[n + std::strspn(w + n, "+#!?=")] == 0;
}

// A glued NAG ("e4$1") and the annotation marks from the first "!" or "?"
// ("e4!", "Nf3!?", "e4!=", "Qxf7!#") are no part of the move.
void strip_annotation(char* word) {
  if (char* nag = std::strchr(word, '$')) *nag = 0;
  word[std::strcspn(word, "!?")] = 0;
}

// The game termination markers.
bool is_termination_marker(const char* token) {
  return !std::strcmp(token, "1-0") || !std::strcmp(token, "0-1") || !std::strcmp(token, "1/2-1/2") ||
         !std::strcmp(token, "*");
}

void set_input_line(const char* text, size_t length) {
  if (length >= INPUT_LINE_SIZE) length = INPUT_LINE_SIZE - 1;
  std::memcpy(input_line, text, length);
  input_line[length] = 0;
}

// One character of the input, stdin through the engine's own line reader.
int raw_char(FILE* stream) {
  if (pushed_back != EOF) {
    int c = pushed_back;
    pushed_back = EOF;
    return c;
  }
  if (stream != stdin) return getc_unlocked(stream);
  if (!console_has_line) {
    char buffer[INPUT_LINE_SIZE];
    if (pgn_reader_hooks.read_console_line(1, buffer) < 0) return EOF;
    console_text = buffer;
    console_position = 0;
    console_has_line = true;
  }
  if (console_position < console_text.size()) return static_cast<unsigned char>(console_text[console_position++]);
  console_has_line = false;
  return '\n';
}

// The next character of the current line: LINE_END at LF, CR or CRLF, EOF at
// the end of the input. A NUL byte reads as a blank and is reported once per
// line; a line past the limit ends the reading.
int line_char(FILE* stream) {
  if (input_ended) return EOF;
  int c = raw_char(stream);
  if (c == EOF) {
    input_ended = true;
    return EOF;
  }
  if (c == '\n') return LINE_END;
  if (c == '\r') {
    int next = raw_char(stream);
    if (next != '\n' && next != EOF) pushed_back = next;
    return LINE_END;
  }
  if (++line_length > PGN_LINE_LIMIT) {
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  line %d is longer than %ld characters; the rest of the file is not read.\n",
                        pgn_line_count, PGN_LINE_LIMIT);
    pgn_damaged_lines++;
    input_ended = true;
    return EOF;
  }
  if (c == 0) {
    if (!nul_reported) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  line %d holds a NUL byte.\n", pgn_line_count);
      pgn_damaged_lines++;
      nul_reported = true;
    }
    return ' ';
  }
  return c;
}

// Consumes what is left of the current file line.
void skip_rest_of_line(FILE* stream) {
  if (line_continues)
    while (line_char(stream) >= 0) {
    }
  line_continues = false;
  carried_word.clear();
}

// The next line, or the next piece of a long one, into pgn_line; false at end
// of input. fresh tells whether it began a line of the file (only such a line
// can be a tag line). Every character is read once, however long the line.
bool read_pgn_line(FILE* stream, bool* fresh) {
  *fresh = !line_continues;
  size_t n = 0;
  int c;
  if (line_continues) {
    std::memcpy(pgn_line, carried_word.data(), carried_word.size());
    n = carried_word.size();
    carried_word.clear();
    c = line_char(stream);
  } else {
    if (input_ended) return false;
    // The count grows before the first character, so that a report names this line.
    c = raw_char(stream);
    if (c == EOF) {
      input_ended = true;
      return false;
    }
    pushed_back = c;
    pgn_line_count++;
    line_length = 0;
    nul_reported = false;
    c = line_char(stream);
  }
  for (; c >= 0; c = line_char(stream)) {
    pgn_line[n++] = char(c);
    if (n == PGN_LINE_SIZE - 1) break;
  }
  pgn_line[n] = 0;
  line_continues = c >= 0;
  pgn_position = 0;
  const char* first = pgn_line + std::strspn(pgn_line, " \t");
  if (*fresh && *first == '[') {
    tag_line.assign(pgn_line, n);
    while (line_continues && (c = line_char(stream)) >= 0)
      if (tag_line.size() < TAG_LINE_LIMIT) tag_line += char(c);
    line_continues = false;
  } else if (line_continues) {
    // Cut at a blank so that no word is split; the cut-off word starts the next piece.
    size_t cut = n;
    while (cut > 0 && !is_blank(pgn_line[cut - 1])) cut--;
    if (cut > 0) {
      carried_word.assign(pgn_line + cut, n - cut);
      pgn_line[cut] = 0;
    }
  }
  return true;
}

void copy_tag_value(char* field, size_t size, const char* value) { copy_cut(field, size, value); }

// The text of a PGN string from just after its opening quote: backslash quote
// stands for a quote and two backslashes for one; any other backslash is kept.
// False when no closing quote follows.
bool read_pgn_string(const char* text, std::string* value) {
  value->clear();
  for (const char* c = text; *c; c++) {
    if (*c == '"') return true;
    if (*c == '\\' && (c[1] == '"' || c[1] == '\\')) c++;
    *value += *c;
  }
  return false;
}

// A tag line: stores a known tag by its exact name; a FEN tag sets up its
// position, and pgn_fen_refused tells when it could not.
void handle_tag_line() {
  set_input_line(tag_line.c_str(), tag_line.size());
  const char* text = tag_line.c_str();
  const char* first = std::strchr(text, '"');
  std::string value;
  if (!first || !read_pgn_string(first + 1, &value)) return;
  const char* p = std::strchr(text, '[') + 1;
  while (is_blank(*p)) p++;
  size_t name_length = std::strcspn(p, " \t\"]");
  std::string name(p, name_length);
  struct {
    const char* name;
    char* field;
    size_t size;
  } tags[] = {{"Event", pgn_tags.event, sizeof pgn_tags.event},
              {"Site", pgn_tags.site, sizeof pgn_tags.site},
              {"Round", pgn_tags.round, sizeof pgn_tags.round},
              {"Date", pgn_tags.date, sizeof pgn_tags.date},
              {"WhiteElo", pgn_tags.white_elo, sizeof pgn_tags.white_elo},
              {"White", pgn_tags.white, sizeof pgn_tags.white},
              {"BlackElo", pgn_tags.black_elo, sizeof pgn_tags.black_elo},
              {"Black", pgn_tags.black, sizeof pgn_tags.black},
              {"Result", pgn_tags.result, sizeof pgn_tags.result}};
  for (auto& tag : tags) {
    if (name == tag.name) {
      copy_tag_value(tag.field, tag.size, value.c_str());
      return;
    }
  }
  if (name == "FEN") {
    pgn_fen_refused = !pgn_reader_hooks.set_up_fen_tag(value.c_str());
    // The set-up ran as a command through input_line: the item is the tag line.
    set_input_line(tag_line.c_str(), tag_line.size());
  }
}

// A move-like word of a comment: a letter after any move number, or 0-0 castling.
bool is_move_like(const char* w) {
  if (is_zero_castling(w)) return true;
  w += std::strspn(w, "0123456789.");
  return std::isalpha(static_cast<unsigned char>(*w)) != 0;
}

// Reads a comment or variation from the bracket at pgn_position to its close.
// Returns -1 at end of input, 2 with the captured word in input_line (mode 1),
// else 0 (skipped).
int scan_comment(FILE* stream, int mode) {
  const int start_line = pgn_line_count;
  int parentheses = 0, braces = 0, brackets = 0;
  char captured[CAPTURED_WORD_SIZE] = "";
  for (;;) {
    char c = pgn_line[pgn_position];
    if (!c) {
      bool fresh;
      if (!read_pgn_line(stream, &fresh)) return -1;
      if (pgn_line_count - start_line >= COMMENT_LINE_LIMIT) {
        write_output_masked(DISPLAY_ALWAYS, "ERROR.  comment spans over %d lines, starting at line %d\n",
                            COMMENT_LINE_LIMIT, start_line);
        break;
      }
      continue;
    }
    if (std::strchr("(){}[]", c)) {
      pgn_position++;
      if (c == '{') braces++;
      else if (c == '}') braces = braces > 0 ? braces - 1 : 0;
      else if (braces == 0) {
        if (c == '(') parentheses++;
        else if (c == ')') parentheses = parentheses > 0 ? parentheses - 1 : 0;
        else if (c == '[') brackets++;
        else brackets = brackets > 0 ? brackets - 1 : 0;
      }
      if (!parentheses && !braces && !brackets) break;
      continue;
    }
    if (is_blank(c)) {
      pgn_position++;
      continue;
    }
    size_t length = std::strcspn(pgn_line + pgn_position, " \t(){}[]");
    if (!captured[0]) {
      char word[CAPTURED_WORD_SIZE];
      size_t kept = length < CAPTURED_WORD_SIZE - 1 ? length : CAPTURED_WORD_SIZE - 1;
      std::memcpy(word, pgn_line + pgn_position, kept);
      word[kept] = 0;
      if (is_move_like(word)) std::memcpy(captured, word, kept + 1);
    }
    pgn_position += length;
  }
  if (mode == 1 && captured[0]) {
    strip_annotation(captured);
    set_input_line(captured, std::strlen(captured));
    return PGN_COMMENT_WORD;
  }
  return PGN_MOVE_WORD;
}

// The weight of a "{play N}" comment that follows the move just taken.
void read_play_weight() {
  const char* rest = pgn_line + pgn_position;
  while (is_blank(*rest)) rest++;
  if (*rest != '{') return;
  const char* close = std::strchr(rest, '}');
  if (!close) return;
  std::string comment(rest + 1, size_t(close - rest - 1));
  size_t play = comment.find("play");
  if (play == std::string::npos) return;
  pgn_play_weight = std::atoi(comment.c_str() + play + 4);
}

}  // namespace

int next_pgn_item(FILE* stream, int mode) {
  if (!stream) {
    pgn_line_count = 0;
    pgn_line_pending = false;
    line_continues = false;
    carried_word.clear();
    input_ended = false;
    pushed_back = EOF;
    console_has_line = false;
    pgn_damaged_lines = 0;
    return 0;
  }
  if (mode == -2) return pgn_line_count;
  if (mode == -1) {
    pgn_line_pending = false;
    skip_rest_of_line(stream);
  }
  pgn_play_weight = 0;
  pgn_move_marks[0] = 0;
  pgn_game_ends = false;
  pgn_fen_refused = false;
  for (;;) {
    if (!pgn_line_pending) {
      bool fresh;
      if (!read_pgn_line(stream, &fresh)) return PGN_END_OF_FILE;
      const char* first = pgn_line + std::strspn(pgn_line, " \t");
      if (fresh && *first == '[') {
        handle_tag_line();
        return PGN_TAG_LINE;
      }
      pgn_line_pending = true;
    }
    pgn_position += std::strspn(pgn_line + pgn_position, " \t");
    const char* token = pgn_line + pgn_position;
    if (!*token) {
      pgn_line_pending = false;
      continue;
    }
    if (*token == '{' || *token == '(') {
      int answer = scan_comment(stream, mode);
      if (answer != PGN_MOVE_WORD) return answer;
      if (!pgn_line[pgn_position]) pgn_line_pending = false;
      continue;
    }
    // A bracket glued to a word ("e4{", "Nf3(") opens a comment after the word.
    size_t length = std::strcspn(token, " \t{(");
    char word[INPUT_LINE_SIZE];
    size_t kept = length < sizeof word - 1 ? length : sizeof word - 1;
    std::memcpy(word, token, kept);
    word[kept] = 0;
    pgn_position += length;

    // A result comes out as any word does (1-0 as -0); "*", no word otherwise,
    // comes out too, since it ends a game as well.
    pgn_game_ends = is_termination_marker(word);
    if (pgn_game_ends && word[0] == '*') {
      set_input_line(word, kept);
      return PGN_MOVE_WORD;
    }
    char* w = word;
    size_t digits = std::strspn(w, "0123456789");
    if (digits && w[digits] == '.') w += digits + std::strspn(w + digits, ".");
    if (!is_zero_castling(w)) w += std::strspn(w, "0123456789.");
    if (std::isalpha(static_cast<unsigned char>(*w)) || std::strchr(w, '-')) {
      const char* marks = w + std::strcspn(w, "!?");
      if (*marks) copy_cut(pgn_move_marks, sizeof pgn_move_marks, marks);
      strip_annotation(w);
      if (!*w) continue;
      read_play_weight();
      set_input_line(w, std::strlen(w));
      return PGN_MOVE_WORD;
    }
  }
}

void reapply_last_pgn_tag_line() { handle_tag_line(); }

std::string pgn_string_text(const char* value) {
  std::string text;
  for (const char* c = value; *c; c++) {
    if (*c == '"' || *c == '\\') text += '\\';
    text += *c;
  }
  return text;
}

PackedMove read_move_word(SearchContext* context, const char* word, int ply, int side) {
  char text[WORD_SIZE];
  std::snprintf(text, sizeof text, "%s", word);
  strip_annotation(text);
  const char* w = text;
  size_t digits = std::strspn(w, "0123456789");
  if (digits && w[digits] == '.') w += digits + std::strspn(w + digits, ".");
  if (!is_zero_castling(w)) w += std::strspn(w, "0123456789./-");
  if (!std::isalpha(static_cast<unsigned char>(*w)) && !is_zero_castling(w)) return 0;
  if (!std::strcmp(w, "exit")) return PGN_EXIT_MOVE;
  return parse_move_algebraic(context, w, ply, side, 1, 0);
}
