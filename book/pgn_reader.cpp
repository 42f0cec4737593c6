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

namespace {

int no_console_line(int, char*) { return -1; }
void no_fen_tag_set_up(const char*) {}

}  // namespace

PgnReaderHooks pgn_reader_hooks = {no_console_line, no_fen_tag_set_up};

namespace {

constexpr size_t PGN_LINE_SIZE = 512;
constexpr int COMMENT_LINE_LIMIT = 100;
constexpr size_t CAPTURED_WORD_SIZE = 65;

char pgn_line[PGN_LINE_SIZE];
size_t pgn_position = 0;
bool pgn_line_pending = false;
int pgn_line_count = 0;
// The rest of a line longer than pgn_line, handed out as the next line.
std::string carried_text;
// A tag line whole, however long: its value is cut only where it is stored.
std::string tag_line;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "0-0" and "0-0-0", with a check mark or annotation marks after them.
bool is_zero_castling(const char* w) {
  size_t n = 0;
  if (!std::strncmp(w, "0-0-0", 5)) n = 5;
  else if (!std::strncmp(w, "0-0", 3)) n = 3;
  else return false;
  return w[n + std::strspn(w + n, "+#!?")] == 0;
}

// Annotation marks ("e4!", "Nf3!?") and a glued NAG ("e4$1") are no part of the move.
void strip_annotation(char* word) {
  if (char* nag = std::strchr(word, '$')) *nag = 0;
  size_t n = std::strlen(word);
  while (n && (word[n - 1] == '!' || word[n - 1] == '?')) word[--n] = 0;
}

void set_input_line(const char* text, size_t length) {
  if (length >= INPUT_LINE_SIZE) length = INPUT_LINE_SIZE - 1;
  std::memcpy(input_line, text, length);
  input_line[length] = 0;
}

// The next line into pgn_line; false at end of input. fresh tells whether it
// began a line of the file (only such a line can be a tag line).
bool read_pgn_line(FILE* stream, bool* fresh) {
  std::string line;
  *fresh = carried_text.empty();
  if (!carried_text.empty()) {
    line.swap(carried_text);
  } else if (stream == stdin) {
    char buffer[INPUT_LINE_SIZE];
    if (pgn_reader_hooks.read_console_line(1, buffer) < 0) return false;
    line = buffer;
    pgn_line_count++;
  } else {
    int c;
    bool any = false;
    while ((c = std::fgetc(stream)) != EOF) {
      any = true;
      if (c == '\n') break;
      line += char(c);
    }
    if (!any) return false;
    pgn_line_count++;
  }
  size_t cr = line.find('\r');
  if (cr != std::string::npos) line[cr] = ' ';
  size_t first = line.find_first_not_of(" \t");
  if (*fresh && first != std::string::npos && line[first] == '[') {
    tag_line = line;
    if (line.size() >= PGN_LINE_SIZE) line.resize(PGN_LINE_SIZE - 1);
  } else if (line.size() >= PGN_LINE_SIZE) {
    // Cut at a blank so that no word is split; the rest comes as the next line.
    size_t cut = line.find_last_of(" \t", PGN_LINE_SIZE - 1);
    if (cut == std::string::npos || cut == 0) cut = PGN_LINE_SIZE - 1;
    carried_text = line.substr(cut);
    line.resize(cut);
  }
  std::memcpy(pgn_line, line.c_str(), line.size() + 1);
  pgn_position = 0;
  return true;
}

void copy_tag_value(char* field, size_t size, const char* value) { copy_cut(field, size, value); }

// A tag line: stores a known tag by its exact name; a FEN tag sets up its position.
// Returns true when the line is an item of its own (answer 1).
bool handle_tag_line() {
  set_input_line(tag_line.c_str(), tag_line.size());
  const char* text = tag_line.c_str();
  const char* first = std::strchr(text, '"');
  const char* second = first ? std::strchr(first + 1, '"') : nullptr;
  if (!first || !second) return true;
  std::string value(first + 1, size_t(second - first - 1));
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
      return true;
    }
  }
  if (name == "FEN") {
    pgn_reader_hooks.set_up_fen_tag(value.c_str());
    return false;
  }
  return true;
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
        write_output_masked(DISPLAY_ALWAYS, "ERROR.  comment spans over 100 lines, starting at line %d\n",
                            start_line);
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
    carried_text.clear();
    return 0;
  }
  if (mode == -2) return pgn_line_count;
  if (mode == -1) {
    pgn_line_pending = false;
    carried_text.clear();
  }
  pgn_play_weight = 0;
  pgn_move_marks[0] = 0;
  for (;;) {
    if (!pgn_line_pending) {
      bool fresh;
      if (!read_pgn_line(stream, &fresh)) return PGN_END_OF_FILE;
      const char* first = pgn_line + std::strspn(pgn_line, " \t");
      if (fresh && *first == '[') {
        if (handle_tag_line()) return PGN_TAG_LINE;
        continue;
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

    char* w = word;
    size_t digits = std::strspn(w, "0123456789");
    if (digits && w[digits] == '.') w += digits + std::strspn(w + digits, ".");
    if (!is_zero_castling(w)) w += std::strspn(w, "0123456789.");
    if (std::isalpha(static_cast<unsigned char>(*w)) || std::strchr(w, '-')) {
      const char* marks = w + std::strcspn(w, "!?");
      copy_cut(pgn_move_marks, sizeof pgn_move_marks, marks);
      strip_annotation(w);
      if (!*w) continue;
      read_play_weight();
      set_input_line(w, std::strlen(w));
      return PGN_MOVE_WORD;
    }
  }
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
