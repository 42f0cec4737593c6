#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "control/commands.h"
#include "control/edit_mode.h"
#include "control/input.h"
#include "core/board.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Lines the editor reads next, as if they had arrived on standard input.
void queue_input(const std::string& text) {
  std::snprintf(pending_input.text, sizeof pending_input.text, "%s", text.c_str());
  pending_input.length = std::strlen(pending_input.text);
}

struct EditRun {
  SearchContext* main;
  std::string output;
};

EditRun run_edit(const std::string& lines, int side_to_move = WHITE) {
  SearchContext* main = prepare_engine_for_tests();
  game.side_to_move = side_to_move;
  game.game_move_number = 7;
  interface_state.xboard_mode = 0;
  interface_state.command_input = stdin;
  queue_input(lines);
  std::snprintf(input_line, sizeof input_line, "edit");
  testing::internal::CaptureStdout();
  command_edit(main);
  return {main, testing::internal::GetCapturedStdout()};
}

int8_t at(SearchContext* main, const char* square) {
  return main->position.board[(square[0] - 'a') + 8 * (square[1] - '1')];
}

TEST(EditMode, CastlingRightsComeFromKingAndRookSquares) {
  struct Case {
    const char* lines;
    int white_rights, black_rights;
  } cases[] = {
      {"#\nKe1\nRa1\nc\nke8\n.\n", 2, 0},  // no black rooks
      {"#\nKe1\nRa1\nRh1\nc\nke8\nrh8\nra8\n.\n", 3, 3},
      {"#\nKf1\nRa1\nRh1\nc\nke8\nrh8\n.\n", 0, 1},  // a king off e1 gives no right
      {".\n", 3, 3},                                 // the starting array, untouched
      {"Bb1\nNc1\n.\n", 0, 0},                       // home squares all full, array changed
      {"xb1\n.\n", 3, 3},                            // a gap: rights by kings and rooks
      {"#\nKe8\nRh8\nc\nke1\nra1\n.\n", 0, 0},       // kings swapped
  };
  for (const Case& c : cases) {
    EditRun run = run_edit(c.lines);
    EXPECT_EQ(run.main->ply_state[0].white_castling, c.white_rights) << c.lines;
    EXPECT_EQ(run.main->ply_state[0].black_castling, c.black_rights) << c.lines;
    EXPECT_EQ(run.main->ply_state[0].ep_target, 0);
  }
}

TEST(EditMode, WordsPlaceAndRemoveMenOfTheCurrentColour) {
  EditRun run = run_edit("Pe4\nc\npd4\nNf3\ne5\nxd7\nxe7\nxb8\nxc8\nwhite\nQh5\nxd1\nxe2\nblack\nbb4\n.\n");
  EXPECT_EQ(at(run.main, "e4"), PIECE_PAWN);
  EXPECT_EQ(at(run.main, "d4"), -PIECE_PAWN);  // the letter's case does not give the colour
  EXPECT_EQ(at(run.main, "f3"), -PIECE_KNIGHT);
  EXPECT_EQ(at(run.main, "e5"), -PIECE_PAWN);
  EXPECT_EQ(at(run.main, "h5"), PIECE_QUEEN);
  EXPECT_EQ(at(run.main, "e2"), 0);
  EXPECT_EQ(at(run.main, "b4"), -PIECE_BISHOP);
  // "white" and "black" print nothing; the prompt follows the colour.
  EXPECT_NE(run.output.find("edit(white): edit(white): edit(black): "), std::string::npos) << run.output;
  // Derived fields agree with the board, and the game restarts at move 1.
  const BoardState& p = run.main->position;
  EXPECT_EQ(count_bits(p.w_pawn), 8);  // e4 added, e2 emptied
  EXPECT_EQ(count_bits(p.b_pawn), 8);  // d4 and e5 added, d7 and e7 emptied
  EXPECT_EQ(count_bits(p.b_knight | p.b_bishop), 4);
  EXPECT_EQ(game.game_move_number, 1);
  EXPECT_EQ(run.main->repetition_count, 0);
  EXPECT_EQ(run.main->repetition_list[0], p.hash_key);
}

TEST(EditMode, BadWordsAreReportedAndChangeNothing) {
  EditRun run = run_edit("Ki9\nz1\nKing\nQ\n*e4\n.\n");
  EXPECT_NE(run.output.find("unrecognized square Ki9\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("unrecognized square z1\n"), std::string::npos);
  EXPECT_NE(run.output.find("unrecognized piece King\n"), std::string::npos);
  EXPECT_NE(run.output.find("unrecognized piece Q\n"), std::string::npos);
  EXPECT_EQ(at(run.main, "e4"), 0);  // "*" is no piece letter
  EXPECT_EQ(run.main->ply_state[0].white_castling, 3);
}

TEST(EditMode, BlackToMoveBecomesAWhitePassAtMoveOne) {
  FILE* game_file = std::tmpfile();
  interface_state.game_file = game_file;
  EditRun run = run_edit(".\n", BLACK);
  interface_state.game_file = nullptr;
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(game.game_move_number, 1);
  char slot[16] = {};
  std::rewind(game_file);
  ASSERT_EQ(std::fread(slot, 1, 10, game_file), 10u);
  EXPECT_STREQ(slot, "     pass\n");
  std::fclose(game_file);
}

TEST(EditMode, LeavingNeedsExactlyOneKingEach) {
  EditRun run = run_edit("#\nKe1\n.\nKd1\nc\nke8\nend\nwhite\nxd1\n.\n");
  size_t first = run.output.find("exactly one king");
  ASSERT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("exactly one king", first + 1), std::string::npos);
  EXPECT_EQ(run.main->position.white_king, 4);
  EXPECT_EQ(run.main->position.black_king, 60);
  EXPECT_EQ(run.main->ply_state[0].white_castling, 0);
}

TEST(EditMode, ABoardTheSetUpRulesRefuseLeavesTheGameAsItWas) {
  // Under an interface the editor cannot wait for a mended board: fifteen
  // queens, a pawn on the last rank or a king left in check are refused with
  // the set-up's message, and the game with its record goes on untouched.
  struct Case {
    const char* edit;
    const char* message;
  } cases[] = {
      {"#\nKe1\nQa1\nQb1\nQc1\nQd1\nQf1\nQg1\nQh1\nQa2\nQb2\nQc2\nQd2\nQe2\nQf2\nQg2\nQh2\nc\nke8\n.\n",
       "ERROR-- more men than one side can have\n"},
      {"#\nKe1\nPa8\nc\nke8\n.\n", "ERROR-- a pawn can not stand on the first or last rank\n"},
      {"#\nKe1\nRe7\nc\nke8\n.\n", "ERROR side not on move is in check!\n"},
  };
  for (const Case& c : cases) {
    std::string script = std::string("xboard\nprotover 2\nnew\nforce\ne2e4\ne7e5\nedit\n") + c.edit +
                         "remove\nsavepos\nsd 2\ngo\nquit\n";
    ProgramRun run = run_program(make_temporary_directory(), "", script);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // remove took back both moves of the game: the start array again, not an edited board.
    EXPECT_NE(run.output.find("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("move "), std::string::npos);
  }
}

TEST(EditMode, EndOfInputLeavesAPlayablePosition) {
  // Without kings the board goes back to what it was before `edit`.
  EditRun cleared = run_edit("#\nQd4\n");
  EXPECT_EQ(at(cleared.main, "d4"), 0);
  EXPECT_EQ(at(cleared.main, "e1"), PIECE_KING);
  EXPECT_EQ(count_bits(cleared.main->position.w_pawn), 8);
  // With both kings the edit stands and is rebuilt.
  EditRun kept = run_edit("#\nKe1\nc\nke8\nQd4\n");
  EXPECT_EQ(at(kept.main, "d4"), -PIECE_QUEEN);
  EXPECT_EQ(kept.main->position.b_queen, square_bit(27));
  EXPECT_EQ(count_bits(kept.main->position.w_pawn), 0);
}

}  // namespace
