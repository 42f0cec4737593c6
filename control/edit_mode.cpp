#include "control/edit_mode.h"

#include <cstdio>
#include <cstring>

#include "board/legality.h"
#include "board/make_move.h"
#include "board/output.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "core/state.h"

namespace {

// Place in this text divided by two gives the piece kind; "*" fills the
// place of kind 4, which is no kind.
constexpr const char PIECE_LETTERS[] = "xXPpNnKk**BbRrQq";

int piece_kind_of_letter(char letter) {
  if (letter == '*' || letter == 0) return -1;
  const char* place = std::strchr(PIECE_LETTERS, letter);
  return place ? int(place - PIECE_LETTERS) / 2 : -1;
}

// Files beyond h and ranks beyond 8 are refused, not wrapped onto another square.
int square_of(const char* text) {
  if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return -1;
  return (text[0] - 'a') + 8 * (text[1] - '1');
}

void put_man(int8_t* board, const char* word, const char* square_text, int kind, int colour) {
  int square = square_of(square_text);
  if (square < 0) {
    std::printf("unrecognized square %s\n", word);
    std::fflush(stdout);
    return;
  }
  board[square] = int8_t(colour == WHITE ? kind : -kind);
}

// The rules every set-up ends in, for the side that will be to move; the
// message is the one `setboard` gives.
bool edited_board_is_playable(const int8_t* board, bool quiet) {
  const char* fault = find_position_fault(board, game.side_to_move);
  if (fault && !quiet) {
    std::printf("%s", fault);
    std::fflush(stdout);
  }
  return !fault;
}

constexpr int8_t HOME_RANK[8] = {PIECE_ROOK, PIECE_KNIGHT, PIECE_BISHOP, PIECE_QUEEN,
                                 PIECE_KING, PIECE_BISHOP, PIECE_KNIGHT, PIECE_ROOK};

// Rights the placement allows: all four for the untouched starting array, none
// when every home square is filled some other way, else by king and rook squares.
void infer_castling_rights(const int8_t* board, PlyState& state) {
  state.white_castling = state.black_castling = 0;
  bool home_ranks_full = true;
  for (int s = 0; s < 64; s++) {
    int rank = s >> 3;
    if ((rank <= 1 || rank >= 6) && board[s] == 0) home_ranks_full = false;
  }
  if (home_ranks_full) {
    bool starting_array = true;
    for (int f = 0; f < 8; f++) starting_array &= board[f] == HOME_RANK[f] && board[56 + f] == -HOME_RANK[f];
    if (starting_array) state.white_castling = state.black_castling = 3;
    return;
  }
  if (board[4] == PIECE_KING) {
    if (board[0] == PIECE_ROOK) state.white_castling |= 2;
    if (board[7] == PIECE_ROOK) state.white_castling |= 1;
  }
  if (board[60] == -PIECE_KING) {
    if (board[56] == -PIECE_ROOK) state.black_castling |= 2;
    if (board[63] == -PIECE_ROOK) state.black_castling |= 1;
  }
}

// The rest of the game starts from the edited position.
void rebuild_edited_position(SearchContext& main) {
  PlyState& root = main.ply_state[0];
  root.ep_target = 0;
  infer_castling_rights(main.position.board, root);
  rebuild_board_state(&root);
  if (interface_state.transcript_file) write_board_diagram(interface_state.transcript_file, main.position);
  game.game_move_number = 1;
  main.repetition_list[0] = main.position.hash_key;
  main.repetition_count = 0;
  root.reversible_count = 0;
  reset_game_state(&main, RESET_FOR_EDIT);
}

void put_back(const int8_t board_before[64], const PlyState& state_before) {
  SearchContext& main = main_context();
  std::memcpy(main.position.board, board_before, 64);
  main.ply_state[0] = state_before;
  rebuild_board_state(&main.ply_state[0]);
}

}  // namespace

bool run_edit_mode() {
  SearchContext& main = main_context();
  int8_t* board = main.position.board;
  int8_t board_before[64];
  std::memcpy(board_before, board, sizeof board_before);
  const PlyState state_before = main.ply_state[0];
  int colour = WHITE;
  char line[INPUT_LINE_SIZE];
  for (;;) {
    if (interface_state.command_input == stdin && !interface_state.xboard_mode) {
      std::printf("edit(%s): ", colour == WHITE ? "white" : "black");
      std::fflush(stdout);
    }
    if (read_input_line(1, line) < 0) {
      // No "." will come. A board the engine cannot play from is put back as it was.
      if (!edited_board_is_playable(board, true)) {
        put_back(board_before, state_before);
        return false;
      }
      break;
    }
    word_count = split_into_words(line, word_vector, " \t;");
    if (word_count == 0) continue;
    const char* word = word_vector[0];
    if (interface_state.xboard_mode) write_output_masked(DISPLAY_GENERAL, "edit.command:%s\n", word);
    if (!std::strcmp(word, "white")) {
      colour = WHITE;
    } else if (!std::strcmp(word, "black")) {
      colour = BLACK;
    } else if (!std::strcmp(word, "#")) {
      std::memset(board, 0, 64);
    } else if (!std::strcmp(word, "c")) {
      colour = 1 - colour;
    } else if (!std::strcmp(word, "end") || !std::strcmp(word, ".")) {
      if (edited_board_is_playable(board, false)) break;
      // At the console the user can mend the board; an interface or a file
      // cannot answer, so there the board is refused and put back as it was.
      if (interface_state.xboard_mode || interface_state.command_input != stdin) {
        put_back(board_before, state_before);
        return false;
      }
    } else if (!std::strcmp(word, "d")) {
      write_board_diagram(stdout, main.position);
    } else if (std::strlen(word) == 3) {
      int kind = piece_kind_of_letter(word[0]);
      if (kind >= 0) put_man(board, word, word + 1, kind, colour);
    } else if (std::strlen(word) == 2) {
      put_man(board, word, word, PIECE_PAWN, colour);
    } else {
      std::printf("unrecognized piece %s\n", word);
      std::fflush(stdout);
    }
  }
  rebuild_edited_position(main);
  return true;
}

int command_edit(SearchContext* root) {
  if (search_is_running()) return COMMAND_BUSY;
  // A refused board leaves the game, its record and its start text as they were.
  if (!run_edit_mode()) return COMMAND_DONE;
  game.game_move_number = 1;
  if (game.side_to_move == BLACK) {
    game.side_to_move = WHITE;
    record_pass();
  }
  forget_old_position();
  execute_command_text(root, "savepos *");
  return COMMAND_DONE;
}
