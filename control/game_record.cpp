/*
 * Keeps the game as numbered slots of move text beside the position on the board, with the
 * commands that take back, replace, read, set up and save it. With White as 1 and Black as 0, the
 * move due has slot 2m - s - 1, so White's slots are even and Black's odd. Moves are taken back
 * through command_reset, which sets up the start text again and replays the slots as far as
 * wanted. Board, side to move, move number, start text and record end therefore have to change
 * together. New positions pass through finish_position_setup, which makes them the start text.
 */
#include "control/game_record.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "board/game_move.h"
#include "board/legality.h"
#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "book/pgn_reader.h"
#include "control/commands.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "platform/file_replacement.h"
#include "search/move_picker.h"
#include "tablebases/probe.h"

namespace {

const char* side_name(int side) { return side ? "White" : "Black"; }

// Slots the game holds before the move now due: 2m - s - 1.
int slots_played() { return 2 * game.game_move_number - game.side_to_move - 1; }

// The start position with White to move at move 1; a start text with Black to
// move is set up for Black (its checks and en-passant target judged for the side
// that really moves), the pass in slot 0 then handing the move over.
int start_text_side() {
  // The side field follows the first space, so "... b KQkq" gives Black. A text without a space
  // counts as White to move.
  const char* side_field = std::strchr(start_fen_text, ' ');
  return side_field && side_field[1] == 'b' ? BLACK : WHITE;
}

// The side is first the one the text names, as the set-up is judged for it, and then White at move
// 1, where slot 0 begins. The record is left alone: command_reset still has to read it after this
// call, while command_read cuts it itself.
void set_up_game_start(SearchContext* context) {
  game.side_to_move = start_text_side();
  reset_game_state(context, RESET_FOR_START, set_start_position(&context->ply_state[0]));
  game.side_to_move = WHITE;
  game.game_move_number = 1;
  restart_repetition_list(context);
}

// Castling rights need the king and rook on their home squares, and an
// en-passant target needs the pawn that just stepped past it and a pawn of the
// side to move that can take it; what does not fit is dropped.
void drop_rights_that_do_not_fit(PlyState& state, const int8_t* board, int wtm) {
  // Positive codes are White's. Squares 4, 7 and 0 are e1, h1 and a1; 60, 63 and 56 are e8, h8 and
  // a8. Bit 1 is the right on the king's side and bit 2 on the queen's side, so a missing rook
  // costs one bit and a missing king both.
  if (board[4] != PIECE_KING) state.white_castling = 0;
  if (board[7] != PIECE_ROOK) state.white_castling &= ~1;
  if (board[0] != PIECE_ROOK) state.white_castling &= ~2;
  if (board[60] != -PIECE_KING) state.black_castling = 0;
  if (board[63] != -PIECE_ROOK) state.black_castling &= ~1;
  if (board[56] != -PIECE_ROOK) state.black_castling &= ~2;
  int t = state.ep_target;
  if (!t) return;
  int f = file_of(t);
  bool fits;
  if (wtm) {
    // For a target on e6 (44) a black pawn must stand on e5 (36) and a white one on d5 (35) or f5
    // (37). The file tests stop the neighbour from wrapping round the board edge: from a6 (40), 40
    // - 9 = 31 would be h4.
    fits = rank_of(t) == 5 && board[t] == 0 && board[t - 8] == -PIECE_PAWN &&
           ((f > 0 && board[t - 9] == PIECE_PAWN) || (f < 7 && board[t - 7] == PIECE_PAWN));
  } else {
    fits = rank_of(t) == 2 && board[t] == 0 && board[t + 8] == PIECE_PAWN &&
           ((f > 0 && board[t + 7] == -PIECE_PAWN) || (f < 7 && board[t + 9] == -PIECE_PAWN));
  }
  if (!fits) state.ep_target = 0;
}

// flip (colours exchanged, ranks mirrored) or flop (files mirrored). A flip
// that would leave the side not to move in check is refused.
void mirror_board(SearchContext* context, bool ranks) {
  int8_t before[64], after[64];
  std::memcpy(before, context->position.board, sizeof before);
  PlyState& state = context->ply_state[0];
  for (int s = 0; s < 64; s++) {
    // XOR with 56 mirrors the rank and keeps the file, so e1 (4) becomes e8 (60); XOR with 7
    // mirrors the file, so a1 (0) becomes h1 (7). The sign change exchanges the colours.
    if (ranks) after[s ^ 56] = int8_t(-before[s]);
    else after[s ^ 7] = before[s];
  }
  // Nothing in the context has been written yet, so a refusal leaves the board and its rights as
  // they were.
  if (const char* fault = find_position_fault(after, game.side_to_move)) {
    write_output_masked(DISPLAY_ALWAYS, "%s", fault);
    return;
  }
  std::memcpy(context->position.board, after, sizeof after);
  if (ranks) {
    std::swap(state.white_castling, state.black_castling);
    if (state.ep_target) state.ep_target = uint8_t(state.ep_target ^ 56);
  } else if (state.ep_target) {
    state.ep_target = uint8_t(state.ep_target ^ 7);
  }
  // After a flop a king from e1 stands on d1, so its castling rights go here; after a flip the
  // swapped rights fit the mirrored men. This must come before the rebuild, which should see the
  // final rights and target.
  drop_rights_that_do_not_fit(state, context->position.board, game.side_to_move);
  rebuild_board_state(&state);
  restart_repetition_list(context);
  forget_old_position();
}

void store_start_position(SearchContext* root);

// The tail that every position set-up shares.
int finish_position_setup(SearchContext* root) {
  // The order matters. With Black to move, record_pass must see White at move 1, so that the pass
  // lands in slot 2 - 1 - 1 = 0 and Black gets the move. store_start_position comes later because
  // it takes the side in the text and the record end (1 after such a pass, else 0) from the game
  // state.
  game.game_move_number = 1;
  if (game.side_to_move == BLACK) {
    game.side_to_move = WHITE;
    record_pass();
  }
  forget_old_position();
  store_start_position(root);
  show_tablebase_line(root, game.side_to_move);
  return COMMAND_DONE;
}

// first_word is 1 when a command name heads the line and 0 when the line is the position itself. A
// refused result may be passed on as it is, since reset_game_state returns at once for it.
bool set_up_from_words(SearchContext* root, int first_word) {
  word_count = split_into_words(input_line, word_vector, " \t;=");
  SetUpResult set_up = setup_position_from_fen(&root->ply_state[0], word_count - first_word, word_vector + first_word,
                                               0);
  reset_game_state(root, RESET_FOR_FEN, set_up);
  return set_up != SETUP_REFUSED;
}

void print_tag_line(FILE* out, const char* name, const char* value) {
  std::fprintf(out, "[%s \"%s\"]\n", name, pgn_string_text(value).c_str());
}

// The date is the day of printing, not one kept with the game. FEN and SetUp tags are left to
// command_savegame, which works out where the saved moves begin.
void print_tags(FILE* out) {
  char date[32];
  format_today_date(date, sizeof date);
  print_tag_line(out, "Event", pgn_tags.event);
  print_tag_line(out, "Site", pgn_tags.site);
  print_tag_line(out, "Date", date);
  print_tag_line(out, "Round", pgn_tags.round);
  print_tag_line(out, "White", pgn_tags.white);
  print_tag_line(out, "WhiteElo", pgn_tags.white_elo);
  print_tag_line(out, "Black", pgn_tags.black);
  print_tag_line(out, "BlackElo", pgn_tags.black_elo);
  print_tag_line(out, "Result", pgn_tags.result);
}

// The FEN of the game position without counters, as `savepos` writes it.
void compose_fen(const SearchContext* context, char* out, size_t size) {
  // Indexed by piece code + 7: -2 gives place 5, 'n', and 7 gives place 14, 'Q'. The blanks at
  // places 3 and 11, for codes -4 and 4, hold the later letters in position.
  static const char letters[] = "qrb knp.PNK BRQ";
  std::string text;
  const int8_t* board = context->position.board;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = board[rank * 8 + file];
      if (!code) {
        empty++;
        continue;
      }
      // A run of empty squares is written out before the piece that ends it and once more at the
      // end of the rank, so a lone white king on e1 gives 4K3.
      if (empty) text += char('0' + empty);
      empty = 0;
      text += letters[code + 7];
    }
    if (empty) text += char('0' + empty);
    if (rank) text += '/';
  }
  text += game.side_to_move ? " w " : " b ";
  const PlyState& state = context->ply_state[0];
  std::string castling;
  // The test for a positive value comes before the bit test because a negative number such as -1
  // has both low bits set and would read as both rights.
  if (state.white_castling > 0 && (state.white_castling & 1)) castling += 'K';
  if (state.white_castling > 0 && (state.white_castling & 2)) castling += 'Q';
  if (state.black_castling > 0 && (state.black_castling & 1)) castling += 'k';
  if (state.black_castling > 0 && (state.black_castling & 2)) castling += 'q';
  text += castling.empty() ? "-" : castling;
  // Without a target nothing is written, not even a dash, so the text then has three fields.
  // Callers that need a full FEN add the dash themselves.
  if (state.ep_target) {
    text += ' ';
    text += char('a' + file_of(state.ep_target));
    text += char('1' + rank_of(state.ep_target));
  }
  std::snprintf(out, size, "%s", text.c_str());
}

// "savepos *": the position on the board becomes the game's start text.
void store_start_position(SearchContext* root) {
  char fen[sizeof start_fen_text];
  compose_fen(root, fen, sizeof fen);
  start_fen_text[0] = 0;
  copy_cut(start_fen_text, sizeof start_fen_text, fen);
  // The game starts here: only a pass for White can be part of it yet.
  end_game_record_here();
}

// Runs "reset %d" (the take-backs compose it).
void run_reset(SearchContext* root, int move_number) {
  // The command carries no side: command_reset takes it from game.side_to_move, so a caller that
  // wants the other side sets it first. The reset reads its own argument from word_vector, so a
  // caller's words may be gone afterwards.
  char command[32];
  std::snprintf(command, sizeof command, "reset %d", move_number);
  execute_command_text(root, command);
}

}  // namespace

std::string format_start_fen_for_pgn() {
  // Readers of PGN want all six FEN fields; the stored text has at most four.
  char storage[6][WORD_SIZE];
  char* fields[6];
  for (int f = 0; f < 6; f++) fields[f] = storage[f];
  char copy[INPUT_LINE_SIZE];
  // strtok_r cuts up the text it is given, so it works on a copy and the start text stays whole.
  std::snprintf(copy, sizeof copy, "%s", start_fen_text);
  int count = 0;
  char* rest = nullptr;
  for (char* w = strtok_r(copy, " ", &rest); w && count < 4; w = strtok_r(nullptr, " ", &rest))
    std::snprintf(fields[count++], WORD_SIZE, "%s", w);
  std::string full;
  for (int f = 0; f < 4; f++) {
    if (f) full += ' ';
    // A field the text lacks gets its neutral value, "w" for the side and "-" for the others. A
    // stored "... b KQkq" thus comes out as "... b KQkq - 0 1"; the counters are fixed because the
    // game is numbered from move 1.
    full += f < count ? fields[f] : (f == 1 ? "w" : "-");
  }
  return full + " 0 1";
}

// Clears what belongs to the earlier game, by kind of reset. A new FEN also wipes the history
// table, killers and principal lines; RESET_FOR_START, used when the same game is replayed, keeps
// them and the book count. A refused set-up changes nothing.
void reset_game_state(SearchContext* root, GameReset reset, SetUpResult set_up) {
  if (set_up == SETUP_REFUSED) return;
  if (reset == RESET_FOR_FEN) {
    game.last_mate_value = 0;
    std::memset(history_table, 0, sizeof history_table);
    std::memset(root->killers, 0, sizeof root->killers);
    game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
    root->pv[0].pathl = root->pv[0].pathd = 0;
  }
  if (reset != RESET_FOR_START) {
    game.moves_since_book = 0;
    reset_game_phase(false);
  }
  // The standard array also stands in for a text whose side not to move is in check.
  if (set_up == SETUP_STANDARD_ARRAY) reset_game_phase(true);
}

// Cuts the record just before the move now due: at move 5 with White to move, 2 * 5 - 1 - 1 = 8
// slots remain, four moves for each side.
void end_game_record_here() { set_game_record_end(slots_played()); }

// Two passes in a row cancel out: if the slot before is a pass, or cannot be read, the game steps
// back over it instead of adding another. At move 5 with Black to move after White's pass, k is 9
// and slot 8 holds "pass", so White is to move at move 5 again and the record ends at 8. In slot 0
// there is nothing before to cancel.
void record_pass() {
  int m = game.game_move_number, s = game.side_to_move;
  int k = 2 * m - s - 1;
  if (k > 0) {
    char word[16];
    if (!read_game_slot(k - 1, word, sizeof word) || !std::strcmp(word, "pass")) {
      if (s == WHITE) game.game_move_number = m - 1;
      game.side_to_move = 1 - s;
      set_game_record_end(k - 1);
      return;
    }
  }
  write_game_slot(k, "pass");
  if (s == BLACK) game.game_move_number = m + 1;
  game.side_to_move = 1 - s;
}

void drop_prediction() {
  game.ponder_move = 0;
  game.last_principal_line.pathl = 0;
  game.last_principal_line.pathd = 0;
}

// Needed whenever the position changes other than by a move played on it: a predicted reply, a
// move named by `search` or a finished game would otherwise carry over to a board they do not
// belong to.
void forget_old_position() {
  drop_prediction();
  game.search_only_move = 0;
  game.game_over = 0;
}

namespace {

// Gives `side` the move with a pass, unless that would leave the other king in check.
int hand_move_to(const SearchContext* root, int side) {
  // The check comes before any change, so a refused hand-over keeps the prediction and the force
  // setting. If the side already has the move no pass is recorded, but the rest is still cleared.
  if (game.side_to_move != side) {
    if (const char* fault = find_position_fault(root->position.board, side)) {
      write_output_masked(DISPLAY_ALWAYS, "%s", fault);
      return COMMAND_DONE;
    }
  }
  forget_old_position();
  if (game.side_to_move != side) record_pass();
  game.force = 0;
  return COMMAND_DONE;
}

}  // namespace

int command_white(SearchContext* root) { return hand_move_to(root, WHITE); }

int command_black(SearchContext* root) { return hand_move_to(root, BLACK); }

int command_flip(SearchContext* root) {
  mirror_board(root, true);
  return COMMAND_DONE;
}

int command_flop(SearchContext* root) {
  mirror_board(root, false);
  return COMMAND_DONE;
}

int command_force_move(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  force <move>\n");
    return COMMAND_DONE;
  }
  drop_prediction();
  const int m = game.game_move_number, s0 = game.side_to_move;
  char word[WORD_SIZE];
  // Copied out because run_reset below runs another command, which has words of its own.
  std::snprintf(word, sizeof word, "%s", word_vector[1]);
  char last[16];
  // Slot -1 at the very start, an unreadable slot and a pass all mean that there is no move here
  // to exchange.
  if (!read_game_slot(slots_played() - 1, last, sizeof last) || !std::strcmp(last, "pass")) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  there is no move to replace.\n");
    return COMMAND_DONE;
  }
  // The last move is Black's of move m - 1 when White is due, else White's of move m. At move 12
  // with White due, n is 11 and Black has the move; the reset then replays 2 * 11 - 0 - 1 = 21
  // slots and stops just before slot 21, the one to be replaced.
  const int n = s0 == WHITE ? m - 1 : m;
  game.side_to_move = 1 - s0;
  run_reset(root, n);
  int s = game.side_to_move;
  PackedMove move = parse_move_algebraic(root, word, 0, s, 0, 0);
  if (!move) {
    if (interface_state.command_input == stdin) std::printf("illegal move.\n");
    // Nothing replaces the move that was taken back: it is replayed again.
    game.side_to_move = s0;
    // The reset reads the side and number to return to, and itself ends wherever its replay stops,
    // so both are set before it and again after it.
    game.game_move_number = m;
    run_reset(root, m);
    game.side_to_move = s0;
    game.game_move_number = m;
    return COMMAND_DONE;
  }
  // The notation depends on the position before the move, so the text is made before
  // apply_game_move changes the board.
  MoveText san = format_move_algebraic(root, move, 0, s);
  if (interface_state.command_input != stdin) std::printf("%s\n", san.text);
  write_game_slot(2 * n - s - 1, san.text);
  apply_game_move(root, move, s);
  game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
  game.side_to_move = 1 - s;
  game.game_move_number = m;
  return COMMAND_DONE;
}

int command_history(SearchContext*) {
  write_output_masked(DISPLAY_ALWAYS, "    white       black\n");
  int n = slots_played();
  for (int i = 0; i < n; i++) {
    char word[16];
    read_game_slot(i, word, sizeof word);
    if (i % 2 == 0) write_output_masked(DISPLAY_ALWAYS, "%3d", i / 2 + 1);
    write_output_masked(DISPLAY_ALWAYS, "  %-10s", word);
    if (i % 2 == 1) write_output_masked(DISPLAY_ALWAYS, "\n");
  }
  // With Black due, the last row has just White's move; the dots fill Black's column and end the
  // line.
  if (game.side_to_move == BLACK) write_output_masked(DISPLAY_ALWAYS, "  ...\n");
  return COMMAND_DONE;
}

int command_load(SearchContext* root) {
  word_count = split_into_words(input_line, word_vector, " \t=");
  if (word_count < 3) {
    std::printf("usage:  input <filename> title\n");
    return COMMAND_DONE;
  }
  FILE* file = std::fopen(word_vector[1], "r");
  if (!file) {
    std::printf("file does not exist.\n");
    return COMMAND_DONE;
  }
  char title[WORD_SIZE];
  std::snprintf(title, sizeof title, "%s", word_vector[2]);
  char line[INPUT_LINE_SIZE];
  char storage[MAX_WORDS][WORD_SIZE];
  char* words[MAX_WORDS];
  for (int i = 0; i < MAX_WORDS; i++) words[i] = storage[i];
  bool title_found = false;
  while (std::fgets(line, sizeof line, file)) {
    size_t length = std::strlen(line);
    if (length && line[length - 1] != '\n' && !std::feof(file)) {
      // The rest of an over-long line is dropped, not read as a line of its own.
      int c;
      while ((c = std::fgetc(file)) != EOF && c != '\n') {
      }
    }
    // The line end is cut and a carriage return blanked before splitting, because '\r' is not
    // among the separators and would stick to the last word of a file with CRLF line ends.
    if (char* end = std::strchr(line, '\n')) *end = 0;
    if (char* cr = std::strchr(line, '\r')) *cr = ' ';
    int count = split_into_words(line, words, " \t;\n");
    if (count == 0) continue;
    if (!title_found) {
      // The title matches anywhere in the line, so "12" also finds "title 123". From then on the
      // first setboard line is run, whatever other lines stand between, and the reading stops.
      title_found = !std::strcmp(words[0], "title") && std::strstr(line, title);
    } else if (!std::strcmp(words[0], "setboard")) {
      execute_command_text(root, line);
      break;
    }
  }
  std::fclose(file);
  return COMMAND_DONE;
}

// Changes the number alone, not the board or the side. As slots are computed from the number,
// going from move 5 to move 8 leaves a gap of six slots, which command_savegame steps over.
int command_mn(SearchContext*) {
  if (word_count < 2) {
    std::printf("usage:  mn <move_number>\n");
    return COMMAND_DONE;
  }
  long long number;
  if (!read_number_in_range(word_vector[1], 1, MAX_GAME_MOVES, "the move number", &number)) return COMMAND_DONE;
  game.game_move_number = int(number);
  write_output_masked(DISPLAY_GENERAL, "move number set to %d\n", game.game_move_number);
  return COMMAND_DONE;
}

int command_pgn(SearchContext*) {
  if (word_count < 3) {
    std::printf("usage:  pgn <tag> <value>\n");
    return COMMAND_DONE;
  }
  const char* tag = word_vector[1];
  struct {
    const char* name;
    char* field;
    size_t size;
    bool all_words;
  } tags[] = {{"Event", pgn_tags.event, sizeof pgn_tags.event, true},
              {"Site", pgn_tags.site, sizeof pgn_tags.site, true},
              {"White", pgn_tags.white, sizeof pgn_tags.white, true},
              {"Black", pgn_tags.black, sizeof pgn_tags.black, true},
              {"Round", pgn_tags.round, sizeof pgn_tags.round, false},
              {"WhiteElo", pgn_tags.white_elo, sizeof pgn_tags.white_elo, false},
              {"BlackElo", pgn_tags.black_elo, sizeof pgn_tags.black_elo, false}};
  // Names are compared with case, and an unknown tag is passed over without a message. Names of
  // events, sites and players take the rest of the line; round and ratings take one word.
  for (auto& t : tags) {
    if (std::strcmp(tag, t.name)) continue;
    if (!t.all_words) {
      copy_cut(t.field, t.size, word_vector[2]);
      break;
    }
    std::string value;
    for (int i = 2; i < word_count; i++) value += std::string(word_vector[i]) + " ";
    copy_cut(t.field, t.size, value.c_str());
    break;
  }
  return COMMAND_DONE;
}

int command_read(SearchContext* root) {
  // `reada` goes on from the present position, while `read` starts from the start text with an
  // emptied record.
  const bool append = !std::strcmp(word_vector[0], "reada");
  word_count = split_into_words(input_line, word_vector, " \t=");
  forget_old_position();
  FILE* file = nullptr;
  if (word_count > 1) {
    file = std::fopen(word_vector[1], "r");
    if (!file) {
      std::printf("file %s does not exist.\n", word_vector[1]);
      return COMMAND_DONE;
    }
  } else {
    std::printf("type \"exit\" to terminate.\n");
  }
  if (!append) {
    set_up_game_start(root);
    end_game_record_here();
  }
  next_pgn_item(nullptr, 0);
  // Without a file the moves come through the engine's own line reader.
  FILE* source = file ? file : stdin;
  for (;;) {
    if (!file) {
      std::printf("read.%s(%d): ", side_name(game.side_to_move), game.game_move_number);
      std::fflush(stdout);
    }
    int item = next_pgn_item(source, 0);
    if (item < 0) break;
    if (item == 1) continue;
    if (!std::strcmp(input_line, "exit")) break;
    int side = game.side_to_move;
    PackedMove move = read_move_word(root, input_line, 0, side);
    if (move == PGN_EXIT_MOVE) break;
    // A word that gives no move is skipped and the reading goes on with the same side due; the end
    // of input, "exit" or PGN_EXIT_MOVE ends it.
    if (!move) continue;
    MoveText san = format_move_algebraic(root, move, 0, side);
    if (file) {
      std::printf("%s ", san.text);
      if (side == BLACK && game.game_move_number % 8 == 0) std::printf("\n");
    }
    // Slot and notation both belong to the state before the move, so they are dealt with before
    // the board, side and move number advance.
    write_game_slot(game_slot_index(game.game_move_number, side), san.text);
    apply_game_move(root, move, side);
    game.side_to_move = 1 - side;
    update_game_phase();
    if (side == BLACK) game.game_move_number++;
  }
  game.moves_since_book = 0;
  // The side that is not due, that is, the one that moved last; command_reset sets it by the same
  // rule.
  search_globals.root_side = 1 - game.side_to_move;
  if (file) {
    std::printf("\n");
    std::fclose(file);
  }
  return COMMAND_DONE;
}

// One number less with the same side due takes back two slots, a move of each side. At move 1 this
// asks for "reset 0", which leaves the board as it stands.
int command_remove(SearchContext* root) {
  run_reset(root, game.game_move_number - 1);
  return COMMAND_DONE;
}

int command_reset(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  reset <movenumber>\n");
    return COMMAND_DONE;
  }
  forget_old_position();
  game.last_mate_value = 0;
  long long read;
  // The open lower bound lets zero and negative numbers through; they are then raised to 0 and
  // just set the move number to 1, without a replay.
  if (!read_number_in_range(word_vector[1], LLONG_MIN, MAX_GAME_MOVES, "the move number", &read)) return COMMAND_DONE;
  int n = int(std::max(read, 0LL));
  if (n <= 0) {
    game.game_move_number = 1;
    return COMMAND_DONE;
  }
  // Kept now because set_up_game_start puts White on move, and the number of slots to replay
  // depends on the side due before: move 10 needs 18 slots for White and 19 for Black.
  const int s = game.side_to_move;
  game.game_move_number = n;
  search_globals.root_side = 1 - s;
  // Taken-back moves are redone as far as the game's moves reach; slots past
  // them hold moves the game no longer has. A start with Black to move begins
  // after White's pass: nothing before it can be taken back.
  const int wanted = std::max(2 * n - s - 1, start_text_side() == BLACK ? 1 : 0);
  set_up_game_start(root);
  int replayed = 0;
  // The record is read but not cut, so a later reset to a higher number can bring the moves back.
  // An unreadable slot or an illegal move ends the replay at the position reached so far.
  for (; replayed < wanted && replayed < game_record_end(); replayed++) {
    char word[16];
    if (!read_game_slot(replayed, word, sizeof word)) break;
    int side = game.side_to_move;
    if (!std::strcmp(word, "pass")) {
      game.side_to_move = 1 - side;
      if (side == BLACK) game.game_move_number++;
      continue;
    }
    PackedMove move = parse_move_algebraic(root, word, 0, side, 0, 0);
    if (!move) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR!  move %s is illegal\n", word);
      break;
    }
    apply_game_move(root, move, side);
    game.side_to_move = 1 - side;
    if (side == BLACK) game.game_move_number++;
    update_game_phase();
  }
  if (replayed == game_record_end() && replayed < wanted)
    write_output_masked(DISPLAY_ALWAYS, "NOTICE: the game's moves end at move %d, %s to move.\n", game.game_move_number,
                        side_name(game.side_to_move));
  game.moves_since_book = 0;
  // Counts the move due as well. With a first control at move 40 and 20 moves after it, move 45
  // gives 40 - 45 + 1 = -4, and adding 20 makes 16: moves 45 to 60.
  game.moves_to_go = game.control_moves - game.game_move_number + 1;
  // A secondary control without moves (sudden death) would never bring the
  // count above zero; the count then stays as computed.
  if (game.control_moves_secondary > 0)
    while (game.moves_to_go <= 0) game.moves_to_go += game.control_moves_secondary;
  std::printf("NOTICE: %d moves to next time control\n", game.moves_to_go);
  return COMMAND_DONE;
}

namespace {

// The position after the first `slots` slots of the record, as a full FEN with
// its counters; the game on the board is put back as it was.
std::string compose_fen_after_slots(SearchContext* root, int slots) {
  // The replay below runs on the main context, so what it overwrites is copied first and put back
  // at the end. Anything more that the replay comes to change has to be added to both places.
  const BoardState position = root->position;
  const PlyState states[2] = {root->ply_state[0], root->ply_state[1]};
  const int repetition_count = root->repetition_count;
  std::vector<u64> repetitions(root->repetition_list, root->repetition_list + REPETITION_LIST_SIZE);
  const u64 saved_keys[2] = {root->saved_hash_keys[0], root->saved_pawn_hash_keys[0]};
  const int side = game.side_to_move, number = game.game_move_number, had_moves = interface_state.game_has_moves;
  FILE* transcript = interface_state.transcript_file;
  interface_state.transcript_file = nullptr;  // no diagram of a position only passed through

  // The same start as in set_up_game_start, but without reset_game_state, so that writing a file
  // leaves the game phase as it is.
  game.side_to_move = start_text_side();
  set_start_position(&root->ply_state[0]);
  game.side_to_move = WHITE;
  game.game_move_number = 1;
  restart_repetition_list(root);
  for (int i = 0; i < slots; i++) {
    char word[16];
    const int mover = game.side_to_move;
    // A pass, an empty slot or a word that gives no move leaves the board alone, yet side and
    // number still advance, to keep step with the slot index.
    if (read_game_slot(i, word, sizeof word) && std::strcmp(word, "pass")) {
      PackedMove move = parse_move_algebraic(root, word, 0, mover, 1, 0);
      if (move) apply_game_move(root, move, mover);
    }
    game.side_to_move = 1 - mover;
    if (mover == BLACK) game.game_move_number++;
  }
  char fen[sizeof start_fen_text];
  compose_fen(root, fen, sizeof fen);
  std::string full = fen;
  if (!root->ply_state[0].ep_target) full += " -";
  full += " " + std::to_string(root->ply_state[0].reversible_count) + " " + std::to_string(game.game_move_number);

  root->position = position;
  root->ply_state[0] = states[0];
  root->ply_state[1] = states[1];
  root->repetition_count = repetition_count;
  std::copy(repetitions.begin(), repetitions.end(), root->repetition_list);
  root->saved_hash_keys[0] = saved_keys[0];
  root->saved_pawn_hash_keys[0] = saved_keys[1];
  game.side_to_move = side;
  game.game_move_number = number;
  interface_state.game_has_moves = had_moves;
  interface_state.transcript_file = transcript;
  return full;
}

}  // namespace

int command_savegame(SearchContext* root) {
  // Split again from the raw line with '=' as a separator too, so the file name may follow either
  // a blank or an equals sign.
  word_count = split_into_words(input_line, word_vector, " \t=");
  FILE* out = stdout;
  FileReplacement file;
  if (word_count > 1) {
    if (!open_file_replacement(&file, word_vector[1])) {
      std::printf("unable to open %s for write.\n", word_vector[1]);
      return COMMAND_DONE;
    }
    out = file.stream;
  }
  print_tags(out);
  const int played = slots_played();
  // A slot that cannot be read stays an empty string, which the loops below take as a gap.
  std::vector<std::string> slots(size_t(std::max(played, 0)));
  for (int i = 0; i < played; i++) {
    char word[16];
    if (read_game_slot(i, word, sizeof word)) slots[size_t(i)] = word;
  }
  bool white_first = true;
  // At move 1 with White due no slot has been played, so slot 0 is not consulted.
  if (!(game.game_move_number == 1 && game.side_to_move == WHITE)) {
    char first[16];
    if (read_game_slot(0, first, sizeof first) && !std::strcmp(first, "pass")) white_first = false;
  }
  // A pass in mid-game (the same side to move twice) is no PGN move: the game
  // is saved from the position after the last one, the moves before it kept
  // in a comment.
  int last_pass = 0;
  // Begins at 1 because a pass in slot 0 means a start with Black to move. That also frees 0 to
  // mean that there was no pass in mid-game.
  for (int i = 1; i < played; i++)
    if (slots[size_t(i)] == "pass") last_pass = i;
  int first = white_first ? 0 : 1;
  if (last_pass) {
    // A pass in slot 8, White's fifth move, makes first 9: the FEN is the position after nine
    // slots, and the moves start with "5... ".
    first = last_pass + 1;
    print_tag_line(out, "FEN", compose_fen_after_slots(root, first).c_str());
    print_tag_line(out, "SetUp", "1");
  } else if (start_fen_text[0]) {
    // `white` or `black` at the set-up itself gave the move to the side the
    // text does not name: the FEN names the side whose move comes first.
    const bool text_side_moves_first = (start_text_side() == WHITE) == white_first;
    // If the text names Black but White took the move at the set-up, first is 0 and the FEN is
    // composed with White due. In the opposite case first is 1 and Black is due.
    print_tag_line(
        out, "FEN",
        text_side_moves_first ? format_start_fen_for_pgn().c_str() : compose_fen_after_slots(root, first).c_str());
    print_tag_line(out, "SetUp", "1");
  } else if (!white_first) {
    print_tag_line(out, "FEN", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    print_tag_line(out, "SetUp", "1");
  }
  std::fprintf(out, "\n");
  std::string buffer;
  auto append = [&](const std::string& text) {
    buffer += text;
    // The line is broken after a whole item, so a move is not split from its number; a line may
    // run past 60 characters by the length of its last item.
    if (buffer.size() >= 60) {
      std::fprintf(out, "%s\n", buffer.c_str());
      buffer.clear();
    }
  };
  if (last_pass) {
    // The earlier moves as they stood in the record, passes and all.
    std::string earlier;
    for (int i = white_first ? 0 : 1; i <= last_pass; i++) {
      if (slots[size_t(i)].empty()) continue;
      if (!earlier.empty()) earlier += ' ';
      if (i % 2 == 0) earlier += std::to_string(i / 2 + 1) + ". ";
      else if (earlier.empty()) earlier += "1... ";
      earlier += slots[size_t(i)];
    }
    append("{" + earlier + "} ");
  }
  // Moves are numbered as they were played: slots `mn` skipped hold no move.
  int number = first / 2 + 1;
  bool numbered = false;
  for (int i = first; i < played; i++) {
    if (slots[size_t(i)].empty()) continue;
    const bool white = i % 2 == 0;
    // White's moves carry their number. Black's gets one, as in "5... ", when it is the first move
    // written.
    std::string text = white ? std::to_string(number) + ". " : numbered ? "" : std::to_string(number) + "... ";
    numbered = true;
    append(text + slots[size_t(i)] + " ");
    if (!white) number++;
  }
  std::fprintf(out, "%s%s\n", buffer.c_str(), pgn_tags.result);
  // A failed finish must be caught before the success message, as a write error may show up no
  // earlier than this.
  if (out != stdout && !finish_file_replacement(&file)) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to write %s; PGN not saved.\n", file.target.c_str());
    return COMMAND_DONE;
  }
  std::printf("PGN save complete.\n");
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_savepos(SearchContext* root) {
  word_count = split_into_words(input_line, word_vector, " \t=");
  if (word_count > 1 && !std::strcmp(word_vector[1], "*")) {
    store_start_position(root);
    return COMMAND_DONE;
  }
  char fen[sizeof start_fen_text];
  compose_fen(root, fen, sizeof fen);
  FILE* out = stdout;
  FileReplacement file;
  if (word_count > 1) {
    if (!open_file_replacement(&file, word_vector[1])) {
      std::printf("unable to open %s for write.\n", word_vector[1]);
      return COMMAND_DONE;
    }
    out = file.stream;
  }
  std::fprintf(out, "setboard %s\n", fen);
  if (out != stdout) {
    // A file gets a closing "exit" after its setboard command; on the screen that word would be
    // noise.
    std::fprintf(out, "exit\n");
    if (!finish_file_replacement(&file)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to write %s; FEN not saved.\n", file.target.c_str());
      return COMMAND_DONE;
    }
  }
  std::printf("FEN save complete.\n");
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_search(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  search <move>\n");
    return COMMAND_DONE;
  }
  // Only a move of the side to move: any other leaves the search nothing to
  // play. A refused word keeps the move named before.
  PackedMove move = parse_move_algebraic(root, word_vector[1], 0, game.side_to_move, 0, 0);
  if (!move) {
    std::printf("illegal move.\n");
    std::fflush(stdout);
    return COMMAND_DONE;
  }
  // Stays in force until forget_old_position clears it, as a reset, a set-up or a hand-over of the
  // move does.
  game.search_only_move = int32_t(move);
  return COMMAND_DONE;
}

// A refused position leaves the game as it was, its record included.
namespace {

// Counts refused attempts too. A caller that compares the count before and after a command can
// tell whether it tried to set up a position, and last_refused then tells how the latest attempt
// ended.
unsigned set_up_attempts = 0;
bool last_refused = false;

int set_up_position_command(SearchContext* root, int first_word) {
  set_up_attempts++;
  last_refused = !set_up_from_words(root, first_word);
  if (last_refused) return COMMAND_DONE;
  return finish_position_setup(root);
}

}  // namespace

int command_setboard(SearchContext* root) { return set_up_position_command(root, 1); }

int command_fen_line(SearchContext* root) { return set_up_position_command(root, 0); }

SetUpOutcome last_position_set_up() { return {set_up_attempts, last_refused}; }

int command_tags(SearchContext*) {
  print_tags(stdout);
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_undo(SearchContext* root) {
  // At the start position nothing has been played; with a start for Black this also keeps the
  // opening pass from being undone.
  if (game.game_move_number == 1 && game.side_to_move == start_text_side()) return COMMAND_DONE;
  game.side_to_move = 1 - game.side_to_move;
  // The side is turned before the number is judged: from move 8 with White due, Black is due at
  // move 7, and the reset replays 13 of the 14 slots.
  if (game.side_to_move == BLACK) game.game_move_number--;
  run_reset(root, game.game_move_number);
  return COMMAND_DONE;
}

int command_wild(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  wild <value>\n");
    return COMMAND_DONE;
  }
  long long variant = 0;
  // Runs as a setboard command, so the position also becomes the start text and the record begins
  // anew.
  if (parse_whole_number(word_vector[1], &variant) && variant == 7)
    execute_command_text(root, "setboard 4k3/5ppp/8/8/8/8/PPP5/3K4 w");
  else std::printf("sorry, only wild7 implemented at present\n");
  return COMMAND_DONE;
}
