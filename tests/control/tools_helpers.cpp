/*
 * Sets up the engine for tests, runs a command handler with its output captured, and offers small
 * text and file helpers. The helpers work on the engine's globals: words are split into
 * word_vector and word_count, and the handlers read their arguments from there. The position is
 * set first and the command run afterwards, on whatever board is then in the main context.
 */
#include "tools_helpers.h"

#include <gtest/gtest.h>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/position.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {
bool prepared = false;
}

// The general set-up runs on each call, whereas the hash tables are allocated on the first one and
// kept for the rest of the process.
SearchContext* prepare_tool_tests() {
  SearchContext* main = prepare_engine_for_tests();
  if (!prepared) {
    allocate_transposition_table(14, 1);
    allocate_pawn_table(12, 1);
    prepared = true;
  }
  return main;
}

void set_tools_position(const std::string& fen) {
  SearchContext* main = prepare_tool_tests();
  word_count = split_into_words(fen.c_str(), word_vector, " \t;");
  // The FEN is set up while the arguments are evaluated, so reset_game_state runs on the new board
  // and receives the result of that set-up.
  reset_game_state(main, RESET_FOR_FEN, setup_position_from_fen(&main->ply_state[0], word_count, word_vector, 0));
}

std::string run_tool_command(int (*handler)(SearchContext*), const std::string& line) {
  // The position stays as the test set it up.
  if (!prepared) prepare_tool_tests();
  copy_bounded(input_line, sizeof input_line, line.c_str());
  // "=" separates words here too, unlike in set_tools_position.
  word_count = split_into_words(input_line, word_vector, " \t;=");
  testing::internal::CaptureStdout();
  handler(&main_context());
  return testing::internal::GetCapturedStdout();
}

std::string write_temporary_file(const std::string& name, const std::string& text) {
  std::string path = make_temporary_directory() + "/" + name;
  // Binary mode keeps "\r\n" as written. The unnamed stream is closed at the end of this
  // statement, so the file is complete when its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
int count_occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// Letters change colour by flipping bit 0x20, which swaps ASCII case: "K" becomes "k". A board
// "4k3/8/.../3QK3" with White to move becomes "3qk3/.../8/4K3" with Black to move. The en passant
// field is written as "-", so use it for positions that have no such square.
std::string flip_fen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling = "-", passant = "-";
  in >> board >> side >> castling >> passant;
  std::vector<std::string> ranks;
  std::string rank;
  for (std::istringstream rows(board); std::getline(rows, rank, '/');) ranks.push_back(rank);
  std::string flipped;
  for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
    if (!flipped.empty()) flipped += '/';
    for (char c : *it) flipped += std::isalpha(static_cast<unsigned char>(c)) ? (c ^ 0x20) : c;
  }
  std::string rights;
  for (char c : castling) rights += c == '-' ? c : char(c ^ 0x20);
  return flipped + (side == "w" ? " b " : " w ") + rights + " -";
}
