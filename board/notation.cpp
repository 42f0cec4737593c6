#include "board/notation.h"

#include <cstdio>
#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/output.h"
#include "core/state.h"

namespace {

constexpr const char* OUTPUT_LETTERS = " PNK BRQ";
// Index / 2 gives the kind. A lower-case b is a file, so only B names a bishop
// at the start of a move; promotion letters take either case.
constexpr const char* PIECE_INPUT_LETTERS = "  PpNnKk  BBRrQq";
constexpr const char* PROMOTION_LETTERS = "  PpNnKk  BbRrQq";
constexpr const char* LEADING_PIECE_LETTERS = "PpNnBBRrQqKk";
// Longer text is no move.
constexpr size_t MAX_MOVE_TEXT = 31;

bool is_file(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank(char c) { return c >= '1' && c <= '8'; }

// The kind a letter names in `letters`, or -1 for no letter of it.
int kind_of_letter(const char* letters, char c) {
  if (c == 0 || c == ' ') return -1;
  const char* at = std::strchr(letters, c);
  return at ? int(at - letters) / 2 : -1;
}

// What a typed move fixes; -1 leaves a field open.
struct MovePattern {
  int kind = -1;
  int from_file = -1, from_rank = -1, to_file = -1, to_rank = -1;
  int promotion = -1;            // -1 any; -2 a letter that names no kind (matches nothing)
  bool exact_promotion = false;  // coordinate form: no letter means no promotion
  bool must_capture = false;
  bool must_check = false;
  bool unrecognizable = false;
};

bool matches(PackedMove m, const MovePattern& pattern) {
  if (m == 0 || pattern.unrecognizable) return false;
  if (pattern.kind >= 0 && move_piece(m) != pattern.kind) return false;
  if (pattern.from_file >= 0 && file_of(move_from(m)) != pattern.from_file) return false;
  if (pattern.from_rank >= 0 && rank_of(move_from(m)) != pattern.from_rank) return false;
  if (pattern.to_file >= 0 && file_of(move_to(m)) != pattern.to_file) return false;
  if (pattern.to_rank >= 0 && rank_of(move_to(m)) != pattern.to_rank) return false;
  if (pattern.must_capture && move_captured(m) == 0) return false;
  if (pattern.promotion == -2) return false;
  if ((pattern.promotion >= 0 || pattern.exact_promotion) &&
      move_promotion(m) != (pattern.promotion < 0 ? 0 : pattern.promotion))
    return false;
  return true;
}

// The candidates that fit the pattern and, unless they come from the stored
// list, leave the mover's king safe (and give check when asked). Returns how
// many remain; the last one is stored in `found`.
int find_matches(SearchContext* context, const MovePattern& pattern, int ply, int wtm, int use_stored_list,
                 PackedMove* found) {
  context->ply_state[SCRATCH_PLY] = context->ply_state[ply];
  PackedMove generated[MAX_POSITION_MOVES];
  const PackedMove* list;
  const PackedMove* end;
  if (use_stored_list) {
    list = interface_state.opponent_move_list;
    int count = interface_state.opponent_move_count;
    if (count < 0) count = 0;
    if (count > OPPONENT_MOVE_LIST_SIZE) count = OPPONENT_MOVE_LIST_SIZE;
    end = list + count;
  } else {
    end = produce_quiet_moves(context, SCRATCH_PLY, wtm, produce_capture_moves(context, SCRATCH_PLY, wtm, generated));
    list = generated;
  }
  int count = 0;
  for (const PackedMove* m = list; m < end; m++) {
    if (!matches(*m, pattern)) continue;
    if (!use_stored_list) {
      apply_move(context, SCRATCH_PLY, *m, wtm);
      const BoardState& p = context->position;
      bool own_king_safe = !square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm);
      bool gives_check = square_under_attack(context, wtm ? p.black_king : p.white_king, wtm);
      retract_move(context, SCRATCH_PLY, *m, wtm);
      if (!own_king_safe || (pattern.must_check && !gives_check)) continue;
    }
    *found = *m;
    count++;
  }
  return count;
}

PackedMove report_result(int count, PackedMove found, const MovePattern& pattern, const char* text, int silent) {
  if (count == 1) return found;
  if (!silent) {
    if (pattern.unrecognizable) write_output_masked(DISPLAY_ALWAYS, "Illegal move (unrecognizable): %s\n", text);
    else if (count == 0) write_output_masked(DISPLAY_ALWAYS, "Illegal move: %s\n", text);
    else write_output_masked(DISPLAY_ALWAYS, "Illegal move (ambiguous): %s\n", text);
  }
  return 0;
}

bool is_one_of(const char* text, std::initializer_list<const char*> spellings) {
  for (const char* s : spellings)
    if (!std::strcmp(text, s)) return true;
  return false;
}

// Reads everything but the castling spellings into the pattern.
void read_san(char* copy, MovePattern& pattern) {
  if (copy[0] == 'b' && copy[1] == 'b') copy[0] = 'B';
  // The check mark and a promotion close the text: nothing may follow them.
  if (char* plus = std::strchr(copy, '+')) {
    if (plus[1]) pattern.unrecognizable = true;
    *plus = 0;
    pattern.must_check = true;
  }
  if (char* equals = std::strchr(copy, '=')) {
    int kind = kind_of_letter(PROMOTION_LETTERS, equals[1]);
    pattern.promotion = kind < 0 ? -2 : kind;
    if (equals[1] && equals[2]) pattern.unrecognizable = true;
    *equals = 0;
  }
  size_t length = std::strlen(copy);
  if (length && is_rank(copy[length - 1])) {
    pattern.to_rank = copy[--length] - '1';
    copy[length] = 0;
  }
  if (length && is_file(copy[length - 1])) {
    pattern.to_file = copy[--length] - 'a';
    copy[length] = 0;
  }
  if (length == 0) {
    pattern.kind = PIECE_PAWN;
    return;
  }
  char* rest = copy;
  if (std::strchr(LEADING_PIECE_LETTERS, rest[0])) {
    pattern.kind = kind_of_letter(PIECE_INPUT_LETTERS, rest[0]);
    rest++;
  } else {
    pattern.kind = PIECE_PAWN;
  }
  length = std::strlen(rest);
  // The long form's hyphen ("Nb1-d2") only separates the squares.
  if (length && rest[length - 1] == '-') rest[--length] = 0;
  if (length && rest[length - 1] == 'x') {
    pattern.must_capture = true;
    rest[--length] = 0;
  }
  if (length == 0) return;
  // What stands between the piece and the target square is a file, a rank or
  // a square; any other text is no move, not a move with its tail ignored.
  if (length == 1 && is_rank(rest[0])) {
    pattern.from_rank = rest[0] - '1';
  } else if (length <= 2 && is_file(rest[0])) {
    pattern.from_file = rest[0] - 'a';
    if (length == 2) {
      if (is_rank(rest[1])) pattern.from_rank = rest[1] - '1';
      else pattern.unrecognizable = true;
    }
  } else {
    pattern.unrecognizable = true;
  }
}

void square_text(char* out, int square) {
  out[0] = char('a' + file_of(square));
  out[1] = char('1' + rank_of(square));
  out[2] = 0;
}

}  // namespace

PackedMove parse_move_algebraic(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                int use_stored_list) {
  if (!text || !text[0]) return 0;
  if (is_file(text[0]) && is_rank(text[1]) && is_file(text[2]) && is_rank(text[3]))
    return parse_coordinate_move(context, text, ply, wtm, silent, use_stored_list);

  MovePattern pattern;
  char copy[MAX_MOVE_TEXT + 1] = "";
  if (std::strlen(text) > MAX_MOVE_TEXT) pattern.unrecognizable = true;
  else std::memcpy(copy, text, std::strlen(text) + 1);
  // A mate mark counts only as the last character; elsewhere the text is no move.
  if (char* mate = std::strchr(copy, '#')) {
    if (mate[1]) pattern.unrecognizable = true;
    *mate = 0;
  }

  const int first_rank = wtm ? 0 : 7;
  if (is_one_of(copy, {"o-o", "o-o+", "O-O", "O-O+", "0-0", "0-0+"})) {
    pattern.kind = PIECE_KING;
    pattern.from_file = 4;
    pattern.from_rank = pattern.to_rank = first_rank;
    pattern.to_file = 6;
  } else if (is_one_of(copy, {"o-o-o", "o-o-o+", "O-O-O", "O-O-O+", "0-0-0", "0-0-0+"})) {
    pattern.kind = PIECE_KING;
    pattern.from_file = 4;
    pattern.from_rank = pattern.to_rank = first_rank;
    pattern.to_file = 2;
  } else if (!pattern.unrecognizable) {
    read_san(copy, pattern);
  }
  PackedMove found = 0;
  int count = find_matches(context, pattern, ply, wtm, use_stored_list, &found);
  return report_result(count, found, pattern, text, silent);
}

PackedMove parse_coordinate_move(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                 int use_stored_list) {
  MovePattern pattern;
  if (!(is_file(text[0]) && is_rank(text[1]) && is_file(text[2]) && is_rank(text[3]))) {
    pattern.unrecognizable = true;
  } else {
    pattern.from_file = text[0] - 'a';
    pattern.from_rank = text[1] - '1';
    pattern.to_file = text[2] - 'a';
    pattern.to_rank = text[3] - '1';
    pattern.exact_promotion = true;
    const char* tail = text + 4;
    if (*tail == '=') tail++;
    char letter = *tail;
    // A check or mate mark after the squares (our own long form) is no promotion.
    if (letter != 0 && letter != ' ' && letter != '+' && letter != '#') {
      int kind = kind_of_letter(PROMOTION_LETTERS, letter);
      pattern.promotion = kind < 0 ? -2 : kind;
      tail++;
    }
    // Only one check or mate mark may follow; anything else makes no move.
    if (*tail == '+' || *tail == '#') tail++;
    if (*tail != 0 && *tail != ' ') pattern.promotion = -2;
  }
  PackedMove found = 0;
  int count = find_matches(context, pattern, ply, wtm, use_stored_list, &found);
  // The coordinate form has only the one message for every failure.
  if (count != 1 && !silent) write_output_masked(DISPLAY_ALWAYS, "Illegal move: %s\n", text);
  return count == 1 ? found : 0;
}

MoveText format_move_algebraic(SearchContext* context, PackedMove move, int ply, int wtm) {
  MoveText result{};
  if (move == 0) {
    std::snprintf(result.text, sizeof result.text, "null");
    return result;
  }
  const int from = move_from(move), to = move_to(move), piece = move_piece(move);
  if (piece == PIECE_KING && (to - from == 2 || from - to == 2)) {
    std::snprintf(result.text, sizeof result.text, "%s", to < from ? "O-O-O" : "O-O");
  } else {
    char from_text[3], to_text[3], rest[8];
    square_text(from_text, from);
    square_text(to_text, to);
    std::snprintf(rest, sizeof rest, "%s%s", move_captured(move) ? "x" : "", to_text);
    if (move_promotion(move)) {
      size_t n = std::strlen(rest);
      rest[n] = '=';
      rest[n + 1] = OUTPUT_LETTERS[move_promotion(move)];
      rest[n + 2] = 0;
    }
    const char letter[2] = {piece == PIECE_PAWN ? '\0' : OUTPUT_LETTERS[piece], '\0'};
    std::snprintf(result.text, sizeof result.text, "%s%s%s", letter, from_text, rest);
    if (!options.output) {
      char candidates[3][sizeof result.text];
      int n = 0;
      if (piece == PIECE_PAWN) {
        if (!move_captured(move)) std::snprintf(candidates[n++], 16, "%s", rest);
        std::snprintf(candidates[n++], 16, "%c%s", from_text[0], rest);
      } else {
        std::snprintf(candidates[n++], 16, "%s%s", letter, rest);
        std::snprintf(candidates[n++], 16, "%s%c%s", letter, from_text[0], rest);
        std::snprintf(candidates[n++], 16, "%s%c%s", letter, from_text[1], rest);
      }
      // A shorter form is taken only when it names this very move.
      for (int i = 0; i < n; i++) {
        if (parse_move_algebraic(context, candidates[i], ply, wtm, 1, 0) == move) {
          std::memcpy(result.text, candidates[i], sizeof result.text);
          break;
        }
      }
    }
  }

  context->ply_state[SCRATCH_PLY] = context->ply_state[ply];
  apply_move(context, SCRATCH_PLY, move, wtm);
  const BoardState& p = context->position;
  if (square_under_attack(context, wtm ? p.black_king : p.white_king, wtm)) {
    PackedMove escapes[MAX_POSITION_MOVES];
    PackedMove* end = produce_check_escapes(context, SCRATCH_PLY + 1, 1 - wtm, escapes);
    size_t n = std::strlen(result.text);
    result.text[n] = end == escapes ? '#' : '+';
    result.text[n + 1] = 0;
  }
  retract_move(context, SCRATCH_PLY, move, wtm);
  return result;
}
