/*
 * Sets up the main context's position from FEN words or as the standard array, draws it, and
 * compares a context's stored board state with one recomputed from scratch. A FEN passes through
 * FenFields: the fields are read and judged one by one, then against each other and the side to
 * move, and are copied into the shared position at the end, so a refused text leaves the old game
 * standing. Castling rights and the en-passant target go into the PlyState the caller passes. The
 * checks print what differs and add up faults, and verify_board_state ends the process when there
 * are some.
 */
#include "board/position.h"

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/legality.h"
#include "board/make_move.h"
#include "board/output.h"
#include "board/tables.h"
#include "core/score.h"
#include "core/state.h"
#include "core/words.h"

namespace {

// Set while the stored start text is being replayed, so that a text that
// fails its own checks falls back to the standard array instead of recursing.
bool replaying_start_text = false;

// Black's men are the negated codes of White's. The 0 for other characters lets read_board_field
// use one call both to recognise a man and to get its code.
int code_of_fen_letter(char c) {
  switch (c) {
    case 'q': return -PIECE_QUEEN;
    case 'r': return -PIECE_ROOK;
    case 'b': return -PIECE_BISHOP;
    case 'k': return -PIECE_KING;
    case 'n': return -PIECE_KNIGHT;
    case 'p': return -PIECE_PAWN;
    case 'P': return PIECE_PAWN;
    case 'N': return PIECE_KNIGHT;
    case 'K': return PIECE_KING;
    case 'B': return PIECE_BISHOP;
    case 'R': return PIECE_ROOK;
    case 'Q': return PIECE_QUEEN;
    default: return 0;
  }
}

// Prints directly to standard output, so these messages ignore the display mask and do not reach
// the transcript.
void fen_message(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Reads the board field into `board`; false (after a message naming the fault)
// unless it holds exactly eight ranks of exactly eight squares and nothing
// else: a field read only in part would set up some other position.
bool read_board_field(const char* text, int8_t board[64]) {
  // With the board emptied first, a digit in the text has nothing to store and just moves the
  // square forward.
  std::memset(board, 0, 64);
  // FEN starts at a8, which is square 56, as a1 is 0 and h8 is 63. The count is of squares filled
  // on the current rank.
  int square = 56, count = 0, slashes = 0;
  for (const char* c = text; *c; c++) {
    int code = code_of_fen_letter(*c);
    if (code || (*c >= '1' && *c <= '8')) {
      count += code ? 1 : *c - '0';
      // Tested before the store below: while count is at most 8, square stays on its rank and the
      // write stays inside the board.
      if (count > 8) {
        fen_message("more than 8 squares on one rank\n");
        return false;
      }
      if (code) board[square++] = int8_t(code);
      else square += *c - '0';
    } else if (*c == '/') {
      if (count < 8) {
        fen_message("fewer than 8 squares on one rank\n");
        return false;
      }
      if (++slashes > 7) {
        fen_message("more than 8 ranks\n");
        return false;
      }
      // The next rank starts from the slash count, not from where the last one ended. After the
      // third slash this is 56 - 24 = 32, which is a5.
      square = 56 - 8 * slashes;
      count = 0;
    } else {
      char message[64];
      std::snprintf(message, sizeof message, "bad character in the board field: %c\n", *c);
      fen_message(message);
      return false;
    }
  }
  // An empty field skips the loop and ends here with no slashes.
  if (slashes < 7) {
    fen_message("fewer than 8 ranks\n");
    return false;
  }
  // The loop checks a rank for missing squares when it meets a slash, and the last rank has none
  // after it.
  if (count < 8) {
    fen_message("fewer than 8 squares on one rank\n");
    return false;
  }
  return true;
}

// Tells whether one of the given squares holds a man of exactly this code, so the sign selects the
// pawn's colour.
bool holds_pawn(const int8_t board[64], u64 squares, int code) {
  for (int s = 0; s < 64; s++)
    if ((squares & square_mask[s]) && board[s] == code) return true;
  return false;
}

// A counter field (half-move clock, move number) is judged only when it looks
// like a number: EPD lines carry their operations ("bm e4;") in those places.
bool counter_field_is_bad(const char* text) {
  // "bm" and "-" have no digit here and pass unjudged; "-3", "12x" and "12345" are refused, while
  // "+7" and "9999" are accepted.
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  if (!std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
  if (text[0] == '-') return true;
  size_t length = std::strspn(digits, "0123456789");
  return digits[length] != 0 || length > 4;
}

// The fields of a FEN record once every one of them has been read and judged.
struct FenFields {
  int8_t board[64];
  int side;
  // Bit 1 is the king side and bit 2 the queen side, so 3 means both rights.
  int8_t white_castling, black_castling;
  int ep_square;  // 0: none
};

// Reads and judges every field; false (after its message) when one is bad.
bool read_fen_fields(int word_count, char* words[], FenFields& fields) {
  // A missing word is read as empty. That refuses the record for the board and the side to move,
  // while missing castling and en-passant fields count as "-".
  if (!read_board_field(word_count > 0 ? words[0] : "", fields.board)) return false;
  if (const char* fault = find_board_fault(fields.board)) {
    fen_message(fault);
    return false;
  }

  const char* side_field = word_count > 1 ? words[1] : "";
  // The second character must be the end of the word, so "white" is refused although it begins
  // with w.
  if ((side_field[0] != 'w' && side_field[0] != 'b') || side_field[1]) {
    fen_message("side to move is bad\n");
    return false;
  }
  fields.side = side_field[0] == 'w' ? WHITE : BLACK;

  fields.white_castling = fields.black_castling = 0;
  if (word_count > 2 && words[2][0] && std::strcmp(words[2], "-") != 0) {
    // The letters may come in any order and repeat, as each one sets a bit: "Kq" gives White 1 and
    // Black 2.
    for (const char* c = words[2]; *c; c++) {
      if (*c == 'K') fields.white_castling |= 1;
      else if (*c == 'Q') fields.white_castling |= 2;
      else if (*c == 'k') fields.black_castling |= 1;
      else if (*c == 'q') fields.black_castling |= 2;
      else {
        fen_message("castling status is bad.\n");
        return false;
      }
    }
  }

  fields.ep_square = 0;
  if (word_count > 3 && words[3][0] && std::strcmp(words[3], "-") != 0) {
    const char* e = words[3];
    if (e[0] < 'a' || e[0] > 'h' || e[1] < '1' || e[1] > '8' || e[2]) {
      fen_message("enpassant status is bad.\n");
      return false;
    }
    // For e3 this is 4 + 8 * 2 = 20. The rank is not restricted here, because the right one
    // depends on the side to move, which fit_rights_to_board knows.
    fields.ep_square = (e[0] - 'a') + 8 * (e[1] - '1');
  }

  // The half-move clock and the move number are judged but not kept: FenFields has no place for
  // them, and set_up_from_fen starts reversible_count at 0.
  for (int w = 4; w < 6 && w < word_count; w++) {
    if (counter_field_is_bad(words[w])) {
      fen_message("ERROR-- move counters must be numbers from 0 to 9999\n");
      return false;
    }
  }
  return true;
}

// The rights and the en-passant target against the men on the board; false
// (after the message) when they do not fit. An en-passant target that no pawn
// of the side to move can take is dropped silently.
bool fit_rights_to_board(FenFields& fields, int to_move) {
  const int8_t* board = fields.board;
  // A right that is not claimed fits any board; a claimed one needs king and rook of its colour at
  // home. The calls below use e1, h1 and a1 as squares 4, 7 and 0, and e8, h8 and a8 as 60, 63 and
  // 56.
  auto has_home_men = [&](int bit_rights, int bit, int king_square, int rook_square, int sign) {
    return !(bit_rights & bit) || (board[king_square] == sign * PIECE_KING && board[rook_square] == sign * PIECE_ROOK);
  };
  if (!has_home_men(fields.white_castling, 1, 4, 7, 1) || !has_home_men(fields.white_castling, 2, 4, 0, 1) ||
      !has_home_men(fields.black_castling, 1, 60, 63, -1) || !has_home_men(fields.black_castling, 2, 60, 56, -1)) {
    fen_message("ERROR-- castling status does not match board position\n");
    return false;
  }
  const int ep_square = fields.ep_square;
  if (!ep_square) return true;
  // The target must be the square a pawn of the side not to move has just
  // passed over: that pawn in place, the target and its start square empty.
  int pawn_square = to_move ? ep_square - 8 : ep_square + 8;
  // With White to move and target e6 (44), the black pawn must stand on e5 (36) and e7 (52) must
  // be empty. With Black to move the directions are reversed.
  int start_square = to_move ? ep_square + 8 : ep_square - 8;
  // The rank test must come first: it stops the evaluation before a target on an edge rank, such
  // as h8 with Black to move, would index the board at 63 + 8 = 71.
  bool fits = rank_of(ep_square) == (to_move ? 5 : 2) && board[pawn_square] == (to_move ? -1 : 1) &&
              board[ep_square] == 0 && board[start_square] == 0;
  if (!fits) {
    fen_message("enpassant status is bad (must be on 3rd/6th rank only.\n");
    return false;
  }
  u64 capturers = to_move ? pawn_attackers_white[ep_square] : pawn_attackers_black[ep_square];
  // The target is cleared in fields, so the record is still accepted and set_up_from_fen stores 0
  // for it.
  if (!holds_pawn(board, capturers, to_move ? 1 : -1)) fields.ep_square = 0;
  return true;
}

// The full set-up; SETUP_REFUSED when the text was refused and nothing changed.
SetUpResult set_up_from_fen(PlyState* state, int word_count, char* words[], int keep_flag) {
  SearchContext& main = main_context();
  FenFields fields;
  if (!read_fen_fields(word_count, words, fields)) return SETUP_REFUSED;
  // With keep_flag the game's side to move overrides the one in the text, and the en-passant
  // target and the position are judged for that side. The text's own side field must still be well
  // formed.
  const int to_move = keep_flag ? game.side_to_move : fields.side;
  if (!fit_rights_to_board(fields, to_move)) return SETUP_REFUSED;
  if (const char* fault = find_position_fault(fields.board, to_move)) {
    // Unlike the field messages, this one is kept in the transcript.
    write_output_masked(DISPLAY_ALWAYS, "%s", fault);
    return SETUP_REFUSED;
  }

  // From here on nothing can refuse the text, so the live position may be overwritten.
  std::memcpy(main.position.board, fields.board, 64);
  state->white_castling = fields.white_castling;
  state->black_castling = fields.black_castling;
  state->ep_target = uint8_t(fields.ep_square);
  state->reversible_count = 0;

  // Needs the new board and the rights in state to be in place already. The hash key is read for
  // the repetition list after this call, so that the list starts with the new position.
  rebuild_board_state(state);
  if (interface_state.transcript_file) write_board_diagram(interface_state.transcript_file, main.position);

  main.repetition_count = 0;
  main.repetition_list[0] = main.position.hash_key;
  state->reversible_count = 0;

  // Changed last, and left alone with keep_flag, where the caller's side to move stands.
  if (!keep_flag) game.side_to_move = fields.side;
  return SETUP_FROM_TEXT;
}

// Cannot fail, which makes it the fallback of set_start_position. It makes White the side to move,
// whatever the game had before.
SetUpResult set_standard_array(PlyState* state) {
  SearchContext& main = main_context();
  constexpr int8_t back_rank[8] = {PIECE_ROOK, PIECE_KNIGHT, PIECE_BISHOP, PIECE_QUEEN,
                                   PIECE_KING, PIECE_BISHOP, PIECE_KNIGHT, PIECE_ROOK};
  std::memset(main.position.board, 0, sizeof main.position.board);
  for (int f = 0; f < 8; f++) {
    main.position.board[f] = back_rank[f];
    main.position.board[8 + f] = PIECE_PAWN;
    main.position.board[48 + f] = -PIECE_PAWN;
    // Black's back rank is White's with the signs turned, file by file, so the queens share the d
    // file and the kings the e file.
    main.position.board[56 + f] = int8_t(-back_rank[f]);
  }
  game.side_to_move = 1;
  // 3 is both castling bits, king side and queen side, for each colour.
  state->white_castling = state->black_castling = 3;
  state->reversible_count = 0;
  state->ep_target = 0;
  rebuild_board_state(state);
  return SETUP_STANDARD_ARRAY;
}

// Each cell is three characters wide to match the ruled lines. White's men stand between blanks
// and Black's in brackets; an empty square shows a dot where file and rank have the same parity,
// as on a1, which marks the dark squares.
const char* diagram_cell(int code, int square) {
  switch (code) {
    case -7: return "(Q)";
    case -6: return "(R)";
    case -5: return "(B)";
    case -3: return "(K)";
    case -2: return "(N)";
    case -1: return "(P)";
    case 1: return " P ";
    case 2: return " N ";
    case 3: return " K ";
    case 5: return " B ";
    case 6: return " R ";
    case 7: return " Q ";
    default: return (file_of(square) & 1) == (rank_of(square) & 1) ? " . " : "   ";
  }
}

}  // namespace

SetUpResult setup_position_from_fen(PlyState* state, int word_count, char* words[], int keep_flag) {
  return set_up_from_fen(state, word_count, words, keep_flag);
}

// Fills the first ply's state and takes the side to move from the text, since keep_flag is 0.
SetUpResult setup_position_from_text(const char* fen) {
  char storage[MAX_WORDS][WORD_SIZE];
  char* words[MAX_WORDS];
  for (int i = 0; i < MAX_WORDS; i++) words[i] = storage[i];
  int count = split_into_words(fen, words, " ");
  return setup_position_from_fen(&main_context().ply_state[0], count, words, 0);
}

// A stored start text is tried first and, if it is refused, the standard array is set up instead.
// The result tells the caller which of the two happened.
SetUpResult set_start_position(PlyState* state) {
  if (start_fen_text[0] && !replaying_start_text) {
    char storage[MAX_WORDS][WORD_SIZE];
    char* words[MAX_WORDS];
    for (int i = 0; i < MAX_WORDS; i++) words[i] = storage[i];
    // The semicolon separates words as well, so an operation's closing one does not stay attached
    // to its last word.
    int count = split_into_words(start_fen_text, words, " ;");
    replaying_start_text = true;
    // keep_flag is 1, so the start text supplies the men and rights while game.side_to_move stays
    // as it is.
    SetUpResult done = set_up_from_fen(state, count, words, 1);
    replaying_start_text = false;
    if (done != SETUP_REFUSED) return done;
  }
  return set_standard_array(state);
}

// The position comes by value, so the drawing works on its own copy. Ranks run from 8 down to 1,
// with White at the bottom.
void write_board_diagram(FILE* stream, BoardState position) {
  const char* rule = "       +---+---+---+---+---+---+---+---+\n";
  std::fprintf(stream, "\n%s", rule);
  for (int rank = 7; rank >= 0; rank--) {
    std::fprintf(stream, "   %2d  ", rank + 1);
    for (int file = 0; file < 8; file++) {
      int square = 8 * rank + file;
      std::fprintf(stream, "|%s", diagram_cell(position.board[square], square));
    }
    std::fprintf(stream, "|\n%s", rule);
  }
  std::fprintf(stream, "         a   b   c   d   e   f   g   h\n\n");
  std::fflush(stream);
}

namespace {

// Each check below reports what it finds and returns the number of faults.
int report_set_fault(u64 computed, u64 stored, const char* message) {
  // The computed set is printed on the left and the stored one on the right. One differing set
  // counts as one fault, however many squares differ.
  if (computed == stored) return 0;
  write_output_masked(DISPLAY_GENERAL, "%s", message);
  print_two_bitboards(computed, stored);
  return 1;
}

// The message is itself the printf format and must hold two %d, the first for the computed count
// and the second for the stored one.
int report_count_fault(int computed, int stored, const char* message) {
  if (computed == stored) return 0;
  write_output_masked(DISPLAY_GENERAL, message, computed, stored);
  return 1;
}

// The occupancy sets, the rotated ones and the slider sets, from the piece sets and the board.
int count_occupancy_faults(const BoardState& p) {
  // The kings are kept as square numbers, not as sets, so their bit is added here. The & 63 keeps
  // the table index in range even when a damaged state holds a bad king square.
  int faults = report_set_fault(
      p.w_pawn | p.w_knight | p.w_bishop | p.w_rook | p.w_queen | square_mask[p.white_king & 63], p.white_occupied,
      "ERROR white occupied squares is bad!\n");
  faults += report_set_fault(p.b_pawn | p.b_knight | p.b_bishop | p.b_rook | p.b_queen | square_mask[p.black_king & 63],
                             p.black_occupied, "ERROR black occupied squares is bad!\n");
  // The rotated sets are rebuilt from the board array, unlike the plain sets above, so a wrong
  // board entry shows up here too.
  u64 rl90 = 0, rl45 = 0, rr45 = 0;
  for (int s = 0; s < 64; s++) {
    if (!p.board[s]) continue;
    rl90 |= square_mask_rl90[s];
    rl45 |= square_mask_rl45[s];
    rr45 |= square_mask_rr45[s];
  }
  faults += report_set_fault(rl90, p.occupied_rotated_left90, "ERROR occupied squares (rotated left 90) is bad!\n");
  faults += report_set_fault(rl45, p.occupied_rotated_left45, "ERROR occupied squares (rotated left 45) is bad!\n");
  faults += report_set_fault(rr45, p.occupied_rotated_right45, "ERROR occupied squares (rotated right 45) is bad!\n");
  faults += report_set_fault(p.w_bishop | p.w_queen | p.b_bishop | p.b_queen, p.bishops_queens,
                             "ERROR bishops_queens is bad!\n");
  faults += report_set_fault(p.w_rook | p.w_queen | p.b_rook | p.b_queen, p.rooks_queens,
                             "ERROR rooks_queens is bad!\n");
  return faults;
}

// The twelve piece sets, White's and Black's of each kind from pawn to king, with
// their board codes, the kind numbers the reports give and their names.
using PieceSets = std::array<u64, 12>;
// The tables below and piece_sets share one index and must keep the same order: index 4 is the
// white bishop in each. A kind added or moved in one has to be changed in the others.
constexpr int SET_CODES[12] = {1, -1, 2, -2, 5, -5, 6, -6, 7, -7, 3, -3};
// These differ from the board codes: a bishop has code 5 but is reported as 3, and a king has code
// 3 but is reported as 6.
constexpr int SET_REPORT_NUMBERS[12] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
constexpr const char* SET_NAMES[12] = {"w_pawn", "b_pawn", "w_knight", "b_knight", "w_bishop", "b_bishop",
                                       "w_rook", "b_rook", "w_queen",  "b_queen",  "w_king",   "b_king"};

// Gives each king a set of one square, so the checks can treat kings like the other kinds.
PieceSets piece_sets(const BoardState& p) {
  return {p.w_pawn,
          p.b_pawn,
          p.w_knight,
          p.b_knight,
          p.w_bishop,
          p.b_bishop,
          p.w_rook,
          p.b_rook,
          p.w_queen,
          p.b_queen,
          square_mask[p.white_king & 63],
          square_mask[p.black_king & 63]};
}

u64 union_of(const PieceSets& sets) {
  u64 all = 0;
  for (u64 set : sets) all |= set;
  return all;
}

// Sets that share no square give the same result under exclusive or as under or. A square in two
// sets cancels to 0 in the first and stays 1 in the second, so the results differ.
int count_overlap_faults(const PieceSets& sets) {
  u64 exclusive = 0;
  for (u64 set : sets) exclusive ^= set;
  if (exclusive == union_of(sets)) return 0;
  write_output_masked(DISPLAY_GENERAL, "ERROR two pieces on same square\n");
  return 1;
}

// The material balance and the count bytes of both sides.
int count_material_faults(const BoardState& p) {
  // White's men less Black's, so a positive balance favours White. Kings are left out.
  int material = MATERIAL_VALUES[PIECE_PAWN] * (count_bits(p.w_pawn) - count_bits(p.b_pawn)) +
                 MATERIAL_VALUES[PIECE_KNIGHT] * (count_bits(p.w_knight) - count_bits(p.b_knight)) +
                 MATERIAL_VALUES[PIECE_BISHOP] * (count_bits(p.w_bishop) - count_bits(p.b_bishop)) +
                 MATERIAL_VALUES[PIECE_ROOK] * (count_bits(p.w_rook) - count_bits(p.b_rook)) +
                 MATERIAL_VALUES[PIECE_QUEEN] * (count_bits(p.w_queen) - count_bits(p.b_queen));
  int faults = report_count_fault(material, p.material_evaluation,
                                  "ERROR  material_evaluation is wrong, good=%d, bad=%d\n");
  // Knights and bishops go in as one set with one weight, which is correct just as long as their
  // units are equal; the assertion stops the build if they are changed apart.
  auto pieces = [](u64 n, u64 b, u64 r, u64 q) {
    static_assert(PIECE_UNITS[PIECE_KNIGHT] == PIECE_UNITS[PIECE_BISHOP], "the minors are counted as one set");
    return PIECE_UNITS[PIECE_KNIGHT] * count_bits(n | b) + PIECE_UNITS[PIECE_ROOK] * count_bits(r) +
           PIECE_UNITS[PIECE_QUEEN] * count_bits(q);
  };
  faults += report_count_fault(pieces(p.w_knight, p.w_bishop, p.w_rook, p.w_queen), p.white_pieces,
                               "ERROR  white_pieces is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(count_bits(p.w_knight | p.w_bishop), p.white_minors,
                               "ERROR  white_minors is wrong, good=%d, bad=%d\n");
  // A queen counts as two majors: two rooks and a queen make 4. The stored count has to follow the
  // same rule.
  faults += report_count_fault(count_bits(p.w_rook) + 2 * count_bits(p.w_queen), p.white_majors,
                               "ERROR  white_majors is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(count_bits(p.w_pawn), p.white_pawns, "ERROR  white_pawns is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(pieces(p.b_knight, p.b_bishop, p.b_rook, p.b_queen), p.black_pieces,
                               "ERROR  black_pieces is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(count_bits(p.b_knight | p.b_bishop), p.black_minors,
                               "ERROR  black_minors is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(count_bits(p.b_rook) + 2 * count_bits(p.b_queen), p.black_majors,
                               "ERROR  black_majors is wrong, good=%d, bad=%d\n");
  faults += report_count_fault(count_bits(p.b_pawn), p.black_pawns, "ERROR  black_pawns is wrong, good=%d, bad=%d\n");
  return faults;
}

// The board array against the piece sets, both ways, then the empty squares and the man count.
int count_board_array_faults(const BoardState& p, const PieceSets& sets) {
  int faults = 0;
  // First direction: a square in a piece set must carry that set's code on the board.
  for (int k = 0; k < 12; k++) {
    for (int s = 0; s < 64; s++) {
      if ((sets[k] & square_mask[s]) && p.board[s] != SET_CODES[k]) {
        write_output_masked(DISPLAY_GENERAL, "ERROR!  board[%d]=%d, should be %d\n", s, p.board[s],
                            SET_REPORT_NUMBERS[k]);
        faults++;
      }
    }
  }
  // Second direction: a man on the board must be in the set of its code. The first pass cannot see
  // this, as it looks at squares the sets already hold.
  for (int s = 0; s < 64; s++) {
    int code = p.board[s];
    if (!code) continue;
    for (int k = 0; k < 12; k++) {
      if (SET_CODES[k] != code || (sets[k] & square_mask[s])) continue;
      write_output_masked(DISPLAY_GENERAL, "ERROR!  %s/board[%d] don't agree!\n", SET_NAMES[k], s);
      faults++;
    }
  }
  const u64 all = union_of(sets);
  for (int s = 0; s < 64; s++) {
    // Also catches a code that belongs to no set, such as 4, which the pass above matches with
    // nothing. A knight missing from all sets is counted twice, once there and once here.
    if (!(all & square_mask[s]) && p.board[s] != 0) {
      write_output_masked(DISPLAY_GENERAL, "ERROR!  board[%d]=%d, should be 0\n", s, p.board[s]);
      faults++;
    }
  }
  // Kings are included in the total, because the occupied sets contain them.
  int total = count_bits(p.white_occupied | p.black_occupied);
  if (total != p.TotalPieces) {
    write_output_masked(DISPLAY_GENERAL, "ERROR!  TotalPieces is wrong, correct=%d  bad=%d\n", total, p.TotalPieces);
    faults++;
  }
  return faults;
}

// Both hash keys, recomputed from the board and the castling and en-passant state of ply.
int count_hash_key_faults(const SearchContext* context, int ply) {
  const BoardState& p = context->position;
  u64 key = 0, pawn_key = 0;
  // The keys are combined by exclusive or, so the order of the squares does not matter. Pawns go
  // into both keys, the other men into hash_key alone.
  for (int s = 0; s < 64; s++) {
    int code = p.board[s];
    if (!code) continue;
    int side = code > 0 ? WHITE : BLACK, kind = code > 0 ? code : -code;
    // Codes that stand for no man are skipped, so they do not index the key table;
    // count_board_array_faults reports them.
    if (kind > 7 || kind == 4) continue;
    key ^= piece_keys[side][kind][s];
    if (kind == PIECE_PAWN) pawn_key ^= piece_keys[side][kind][s];
  }
  // A ply outside the state array is replaced by 0, so a bad argument cannot read past the array.
  // The key is then compared using the first ply's rights.
  if (ply < 0 || ply >= PLY_STATES) ply = 0;
  key ^= castle_and_ep_keys(context->ply_state[ply]);
  int faults = 0;
  if (key != p.hash_key) {
    write_output_masked(DISPLAY_GENERAL, "ERROR!  hash_key is bad.\n");
    faults++;
  }
  if (pawn_key != p.pawn_hash_key) {
    write_output_masked(DISPLAY_GENERAL, "ERROR!  pawn_hash_key is bad.\n");
    faults++;
  }
  return faults;
}

}  // namespace

// Reports and counts but changes nothing in the context. One error can count several times: a
// pawn's square wrongly emptied on the board alone gives three rotated sets, one board entry and
// two hash keys, six faults in all.
int count_board_state_faults(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  const PieceSets sets = piece_sets(p);
  int faults = count_occupancy_faults(p);
  faults += count_overlap_faults(sets);
  faults += count_material_faults(p);
  faults += count_board_array_faults(p, sets);
  faults += count_hash_key_faults(context, ply);
  return faults;
}

// Returns quietly when the state is consistent. Otherwise it prints the context's details after
// the fault messages and exits with status 1, so the caller does not get control back.
void verify_board_state(SearchContext* context, int ply, PackedMove current_move, const char* label) {
  if (count_board_state_faults(context, ply) == 0) return;
  write_output_masked(DISPLAY_ALWAYS, "processor id: cpu-%d\n", context->thread_index);
  write_output_masked(DISPLAY_ALWAYS, "current move:\n");
  // The move is just printed for orientation and takes no part in the checks.
  print_move_fields("move=", current_move);
  write_board_diagram(stdout, context->position);
  write_output_masked(DISPLAY_ALWAYS, "called from %s, ply=%d\n", label, ply);
  write_output_masked(DISPLAY_ALWAYS, "node=%" PRIu64 "\n", context->nodes.load());
  write_output_masked(DISPLAY_ALWAYS, "active path:\n");
  std::exit(1);
}

// The number before each row is the square on the a file, from 56 down to 0, so a square's index
// is that number plus its column. Output goes directly to standard output, not through the display
// mask or into the transcript.
void print_two_bitboards(u64 left, u64 right) {
  for (int rank = 7; rank >= 0; rank--) {
    int first = 8 * rank;
    std::printf("  %2d ", first);
    for (int file = 0; file < 8; file++) std::printf("%s", (left & square_mask[first + file]) ? "X " : "- ");
    std::printf("     %2d ", first);
    for (int file = 0; file < 8; file++) std::printf("%s", (right & square_mask[first + file]) ? "X " : "- ");
    std::printf("\n");
  }
  std::fflush(stdout);
}

// Unpacks the move into its raw numbers instead of formatting it as text, which needs no position
// to interpret it and so works when the board is damaged.
void print_move_fields(const char* label, PackedMove move) {
  write_output_masked(DISPLAY_ALWAYS, "%s  piece=%d, from=%d, to=%d, captured=%d, promote=%d\n", label,
                      move_piece(move), move_from(move), move_to(move), move_captured(move), move_promotion(move));
}
