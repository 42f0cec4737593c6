/*
 * Exercises pondering, the search the engine makes on a predicted opponent move while it waits for
 * input. The fixture puts a pipe in place of standard input, a second thread writes lines into it
 * after a delay, and the ponder call runs on the test's own thread with its output captured.
 * Several tests snapshot the global main context and game state before the call and require the
 * same state afterwards, whichever result code came back. A position has to be set up before a
 * move is parsed, because parsing reads that same global state.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/input.h"
#include "control/ponder.h"
#include "control/protocol.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {

// What must be the same before and after a ponder attempt.
struct GamePosition {
  BoardState position;
  PlyState root_state;
  // Holds entries 0 to 7 only, enough for the small repetition counts these tests use.
  u64 repetition_list[8];
  int repetition_count;
  int move_number, side_to_move;
  PackedMove last_opponent_move;
};

GamePosition snapshot() {
  SearchContext& main = main_context();
  GamePosition s;
  // Clears padding as well as fields, because expect_same compares the position and the root state
  // as raw bytes.
  std::memset(&s, 0, sizeof s);
  s.position = main.position;
  s.root_state = main.ply_state[0];
  // The size is that of the copy, so exactly eight keys are taken from the context's list.
  std::memcpy(s.repetition_list, main.repetition_list, sizeof s.repetition_list);
  s.repetition_count = main.repetition_count;
  s.move_number = game.game_move_number;
  s.side_to_move = game.side_to_move;
  s.last_opponent_move = game.last_opponent_move;
  return s;
}

// Compares the position byte by byte, so that a failure names the offset of the field that was not
// restored. The root state gets a single memcmp and reports only that it differs.
void expect_same(const GamePosition& a, const GamePosition& b, const char* label) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(&a.position);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(&b.position);
  for (size_t i = 0; i < sizeof a.position; i++) EXPECT_EQ(x[i], y[i]) << label << " byte " << i;
  EXPECT_EQ(std::memcmp(&a.root_state, &b.root_state, sizeof a.root_state), 0) << label;
  // The loop that follows includes the entry at the count itself: a count of 2 compares entries 0,
  // 1 and 2. The limit of 8 keeps it inside the snapshot's array.
  EXPECT_EQ(a.repetition_count, b.repetition_count) << label;
  // Entries past the count are scratch space for the search.
  for (int i = 0; i <= a.repetition_count && i < 8; i++) EXPECT_EQ(a.repetition_list[i], b.repetition_list[i]) << label;
  EXPECT_EQ(a.move_number, b.move_number) << label;
  EXPECT_EQ(a.side_to_move, b.side_to_move) << label;
  EXPECT_EQ(a.last_opponent_move, b.last_opponent_move) << label;
}

// Standard input becomes a pipe the test writes into while the engine ponders,
// the way an interface's lines arrive.
class Pondering : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_search_for_tests();
    reset_settings_for_tests();
    options.display = 0xcff;
    game = GameState{};
    game.clock_engine = game.clock_opponent = 100 * 6000;
    interface_state.xboard_mode = 1;
    interface_state.command_input = stdin;
    interface_state.abort_reason = 0;
    reset_standard_input();
    ASSERT_EQ(pipe(feed), 0);
    // Keeps the real standard input open under another number, since the dup2 that follows
    // replaces descriptor 0 with the pipe's read end.
    saved_stdin = dup(STDIN_FILENO);
    dup2(feed[0], STDIN_FILENO);
  }
  void TearDown() override {
    // The thread writes to feed[1], so it must finish before the pipe is closed. Destroying a
    // std::thread that is still joinable would also end the whole test program.
    if (writer.joinable()) writer.join();
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(feed[0]);
    close(feed[1]);
    reset_standard_input();
    interface_state.xboard_mode = 0;
    reset_settings_for_tests();
    game = GameState{};
  }
  // The lines reach standard input once pondering has begun.
  void send_later(const std::string& lines, int milliseconds = 150) {
    // The text and the delay are captured by value because the thread outlives this call.
    // Assigning to a writer that is still joinable terminates the program, so a test that sends
    // twice must join in between.
    writer = std::thread([this, lines, milliseconds] {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      ssize_t written = write(feed[1], lines.data(), lines.size());
      (void)written;
    });
  }
  int ponder(std::string* output) {
    testing::internal::CaptureStdout();
    int result = ponder_on_opponent_time(&main_context());
    *output = testing::internal::GetCapturedStdout();
    return result;
  }
  // Reads the main context's position and game.side_to_move, so it gives the intended move only
  // after set_up_fen.
  PackedMove parse(const char* san) { return parse_move_algebraic(&main_context(), san, 0, game.side_to_move, 1, 0); }
  int feed[2] = {-1, -1};
  int saved_stdin = -1;
  std::thread writer;
};

TEST_F(Pondering, PositionKeysRepetitionListAndMoveNumberAreRestored) {
  // Covers a double pawn step, castling, an en passant capture and a promotion with check: moves
  // that alter castling rights, the en passant square or the piece set, and so test different
  // parts of the restoring.
  struct Case {
    const char* fen;
    const char* predicted;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "e5"},
      {"r3k2r/pppq1ppp/2n2n2/3pp3/1b1PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 8", "O-O-O"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 40", "exd6"},
      {"4k3/1P6/8/8/8/8/6p1/4K3 b - - 0 50", "g1=Q+"},
  };
  options.sd = 2;
  for (const Case& c : cases) {
    set_up_fen(c.fen);
    SearchContext& main = main_context();
    // Earlier positions of the game, as the main loop keeps them.
    main.repetition_list[1] = 0x1234;
    main.repetition_list[2] = main.position.hash_key;
    main.repetition_count = 2;
    game.game_move_number = 9;
    // An arbitrary marker; the snapshot comparison shows whether pondering overwrote it.
    game.last_opponent_move = 77;
    game.ponder_move = parse(c.predicted);
    ASSERT_NE(game.ponder_move, 0u) << c.fen;
    // Taken after the predicted move is stored. That move is not part of the snapshot, so only the
    // position and game fields are held to be unchanged.
    GamePosition before = snapshot();
    std::string output;
    EXPECT_EQ(ponder(&output), PONDER_ENDED) << c.fen;
    expect_same(before, snapshot(), c.fen);
    EXPECT_STREQ(game.hint_text, c.predicted);
    EXPECT_EQ(interface_state.ponder_search_running, 0);
    EXPECT_EQ(interface_state.search_on_own_time, 0);
    // The opponent's legal moves were listed for the in-search move parser.
    EXPECT_GT(interface_state.opponent_move_count, 0);
  }
}

TEST_F(Pondering, PredictedMoveTurnsTheSearchIntoTheEnginesOwn) {
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  game.ponder_move = parse("e5");
  options.st = 20;  // the engine's own search then ends at once
  GamePosition before = snapshot();
  send_later("e5\n");
  std::string output;
  EXPECT_EQ(ponder(&output), PONDER_HIT);
  // Even on a hit the predicted move is not left on the board; the caller gets the position as it
  // was before pondering.
  expect_same(before, snapshot(), "hit");
  EXPECT_NE(output.find("Black(1): e5 [pondering]\n"), std::string::npos) << output;
  EXPECT_NE(output.find("predicted move made.\n"), std::string::npos) << output;
  EXPECT_EQ(game.predicted_moves, 1);
  // The answer is a legal White move in the position after e5.
  SearchContext& main = main_context();
  // Makes the predicted move from ply 0, which fills ply_state[1]. Copying that state back to ply
  // 0 lets the legality check treat the position after e5 as the root.
  apply_move(&main, 0, game.ponder_move, BLACK);
  main.ply_state[0] = main.ply_state[1];
  EXPECT_TRUE(confirm_move_is_legal(&main, 0, WHITE, main.pv[0].path[1]));
}

TEST_F(Pondering, AnotherMoveOrARefusedCommandStopsItAndWaits) {
  struct Case {
    const char* line;
    const char* waiting;
  } cases[] = {{"d5\n", "d5"}, {"setboard 4k3/8/8/8/8/8/8/4K3 w - -\n", "setboard 4k3/8/8/8/8/8/8/4K3 w - -"}};
  for (const Case& c : cases) {
    set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    game.ponder_move = parse("e5");
    // Cleared in each round so that the reason left by the first case cannot affect the second.
    interface_state.abort_reason = 0;
    GamePosition before = snapshot();
    send_later(c.line);
    std::string output;
    EXPECT_EQ(ponder(&output), PONDER_COMMAND_WAITING) << c.line;
    // The next round assigns a new thread to writer, which is allowed only once this one is
    // joined.
    writer.join();
    expect_same(before, snapshot(), c.line);
    // The line that stopped pondering stays in input_line, without its newline, for the caller to
    // carry out.
    EXPECT_STREQ(input_line, c.waiting);
  }
}

TEST_F(Pondering, PingIsAnsweredAtOnceAndSPEndsThePonderSearch) {
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  game.ponder_move = parse("e5");
  // Three lines arrive in one write. The ping and the unknown word are answered while the search
  // goes on, and SP is the one that ends it.
  send_later("ping 5\nnonsense\nSP\n");
  std::string output;
  EXPECT_EQ(ponder(&output), PONDER_ENDED);
  EXPECT_NE(output.find("pong 5\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Illegal move: nonsense\n"), std::string::npos) << output;
  // The ping was already answered during pondering, so it must not be queued for a second answer.
  EXPECT_EQ(capture_output(answer_owed_pings), "");
}

TEST_F(Pondering, NothingIsPonderedWhenNotWanted) {
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  game.ponder_move = parse("e5");
  std::string output;
  // Each switch is put back before the next is set, so every refusal has a single cause.
  options.ponder = 0;
  EXPECT_EQ(ponder(&output), PONDER_NONE);
  options.ponder = 1;
  game.force = 1;
  EXPECT_EQ(ponder(&output), PONDER_NONE);
  game.force = 0;
  game.game_over = 1;
  EXPECT_EQ(ponder(&output), PONDER_NONE);
  game.game_over = 0;
  // A line already waiting is read at once.
  ASSERT_EQ(write(feed[1], "go\n", 3), 3);
  EXPECT_EQ(ponder(&output), PONDER_NONE);
  EXPECT_STREQ(game.hint_text, "");
}

TEST_F(Pondering, WithoutAStoredMoveAShortSearchFindsOne) {
  options.sd = 2;
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  // A stored move that is not legal for Black is dropped with its report.
  game.ponder_move = make_move(12, 28, PIECE_PAWN);
  GamePosition before = snapshot();
  std::string output;
  EXPECT_EQ(ponder(&output), PONDER_ENDED);
  expect_same(before, snapshot(), "searched");
  EXPECT_NE(output.find("ERROR.  ponder_move is illegal (1).\n"), std::string::npos) << output;
  EXPECT_NE(output.find("puzzling over a move to ponder.\n"), std::string::npos) << output;
  ASSERT_NE(game.ponder_move, 0u);
  EXPECT_TRUE(confirm_move_is_legal(&main_context(), 0, BLACK, game.ponder_move));
  EXPECT_NE(std::string(game.hint_text), "none");
  EXPECT_EQ(interface_state.choosing_ponder_move, 0);
}

// The root key stands at entries 0, 2 and 4, three occurrences, which gives 1. Overwriting entry 2
// leaves two occurrences and gives 0. A reversible count of 100 at ply 1, the state after the
// predicted move, then gives 2.
TEST_F(Pondering, RootDrawAfterThePredictedMove) {
  set_up_fen("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
  SearchContext& main = main_context();
  u64 key = main.position.hash_key;
  main.repetition_list[0] = key;
  main.repetition_list[1] = 1;
  main.repetition_list[2] = key;
  main.repetition_list[3] = 2;
  main.repetition_list[4] = key;
  main.repetition_count = 4;
  EXPECT_EQ(test_root_draw(&main), 1);
  main.repetition_list[2] = 3;
  EXPECT_EQ(test_root_draw(&main), 0);
  main.ply_state[1].reversible_count = 100;
  EXPECT_EQ(test_root_draw(&main), 2);
}

}  // namespace
