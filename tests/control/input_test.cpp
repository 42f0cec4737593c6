// Line input over pipes and files, the input test, `input` and `exit`, and
// what a line does when it arrives during a search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/commands.h"
#include "control/input.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "search/root.h"
#include "test_support.h"

namespace {

// A single write may take just part of the text, so the loop goes on from the bytes already sent.
// A result of zero or less has to end it before the addition, where -1 turned into size_t would
// wrap. ASSERT_GT returns from this helper alone; the calling test carries on.
void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    ASSERT_GT(n, 0);
    done += size_t(n);
  }
}

// Feeds the line reader from a pipe standing in for the command input stream.
struct PipeInputTest : testing::Test {
  // -1 marks an end that is not open. close_writer tests for it, so teardown also works when SetUp
  // stops early or a test has already closed the writer.
  int pipe_ends[2] = {-1, -1};
  FILE* reader = nullptr;
  void SetUp() override {
    prepare_engine_for_tests();
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Large enough that the writes below never block.
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 16);
    // From here the stream owns the read descriptor: closing the stream closes pipe_ends[0], so
    // the fixture never closes that number itself.
    reader = fdopen(pipe_ends[0], "r");
    interface_state.command_input = reader;
    // The pending text is global and outlives a test. Anything left in it would be handed out
    // before the first line from this pipe.
    clear_input_buffer();
  }
  void TearDown() override {
    // At end of input the reader closes the stream itself.
    if (interface_state.command_input == reader) std::fclose(reader);
    // The other tests share this global, so it must not keep pointing at a closed stream.
    interface_state.command_input = stdin;
    close_writer();
    clear_input_buffer();
  }
  // Tests call this to signal end of input, and TearDown calls it again. Resetting to -1 makes the
  // second call do nothing; otherwise it could close an unrelated file that had been given the
  // same number.
  void close_writer() {
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    pipe_ends[1] = -1;
  }
  // Reads one line with first argument 1. The result is 1 for a line, including a last one without
  // a line end, and -1 at the end of the input, where the buffer must still hold an empty string
  // because it is returned as text.
  std::string next_line(int* result = nullptr) {
    char buffer[INPUT_LINE_SIZE];
    int r = read_input_line(1, buffer);
    if (result) *result = r;
    return buffer;
  }
};

TEST_F(PipeInputTest, TwoLinesInOneReadAreTakenInTurn) {
  write_all(pipe_ends[1], "first line\nsecond\n");
  EXPECT_EQ(next_line(), "first line");
  // The second line is already pending: no read is needed for it.
  EXPECT_STREQ(pending_input.text, "second\n");
  EXPECT_EQ(next_line(), "second");
  EXPECT_EQ(pending_input.length, 0u);
}

TEST_F(PipeInputTest, CarriageReturnBecomesABlank) {
  // A line loses just its first carriage return to a blank. "st 1\r\r\n" therefore keeps the
  // second one and comes out as "st 1 \r".
  write_all(pipe_ends[1], "sd 5\r\nst 1\r\r\n");
  EXPECT_EQ(next_line(), "sd 5 ");
  EXPECT_EQ(next_line(), "st 1 \r");
}

TEST_F(PipeInputTest, PartialLastLineAndEndOfInput) {
  write_all(pipe_ends[1], "whole\npart");
  // Closing the writer turns "part" into a complete last line. While the pipe stayed open, more of
  // that line could still arrive.
  close_writer();
  int result = 0;
  EXPECT_EQ(next_line(&result), "whole");
  EXPECT_EQ(next_line(&result), "part");
  EXPECT_EQ(result, 1);
  // The pipe stands in for a file: its end goes back to standard input.
  EXPECT_EQ(next_line(&result), "");
  EXPECT_EQ(result, -1);
  // The reader has closed the pipe stream by now. TearDown sees that command_input differs from
  // reader and does not close it a second time.
  EXPECT_EQ(interface_state.command_input, stdin);
}

TEST_F(PipeInputTest, OverlongLinesAreRefusedAndTheNextLineSurvives) {
  struct Case {
    size_t length;
    bool kept;
  } cases[] = {{511, true}, {512, false}, {600, false}, {5000, false}};
  // All lengths go through the same pipe and pending text, so a remainder of one case would spoil
  // the next. The limit lies between the first two: 511 characters are kept, 512 are refused.
  for (const Case& c : cases) {
    std::string line(c.length, 'x');
    // The following line is sent in the same write, so dropping the long one must stop exactly at
    // its line end.
    write_all(pipe_ends[1], line + "\nnext\n");
    testing::internal::CaptureStdout();
    std::string first = next_line();
    // A refused line yields no result of its own: the first call already returns "next". A second
    // call would then wait on an empty pipe with its writer open.
    std::string second = c.kept ? next_line() : "";
    std::string printed = testing::internal::GetCapturedStdout();
    if (c.kept) {
      EXPECT_EQ(first, line);
      EXPECT_EQ(second, "next");
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(first, "next") << c.length;
      EXPECT_EQ(printed, "ERROR.  input line longer than 511 characters ignored.\n") << c.length;
    }
    EXPECT_EQ(pending_input.length, 0u) << c.length;
  }
}

TEST_F(PipeInputTest, LongInputWithoutLineEndNeverOverrunsThePendingText) {
  // 9000 bytes fit in the 65536-byte pipe, so the write finishes before anything reads.
  write_all(pipe_ends[1], std::string(9000, 'y'));
  close_writer();
  testing::internal::CaptureStdout();
  int result = 0;
  std::string line = next_line(&result);
  testing::internal::GetCapturedStdout();
  // Text that is too long and never ends is not delivered in shortened form. The call reports end
  // of input with an empty line.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(line, "");
  // Strictly less, which leaves room for the terminating zero that other tests rely on when they
  // compare pending_input.text as a string.
  EXPECT_LT(pending_input.length, PENDING_INPUT_SIZE);
}

TEST_F(PipeInputTest, InputSwitchesToAFileAndExitSwitchesBack) {
  SearchContext* root = prepare_engine_for_tests();
  std::string directory = make_temporary_directory();
  // The semicolon belongs to the file name, so `input` must pass it on as an ordinary character.
  std::string name = directory + "/commands;v1.txt";
  FILE* file = std::fopen(name.c_str(), "w");
  std::fputs("echo from file\n", file);
  std::fclose(file);

  // SetUp pointed the command input at the pipe. Starting from stdin makes the next check show
  // that `input` did the switching.
  interface_state.command_input = stdin;
  EXPECT_EQ(execute_command_text(root, ("input " + name).c_str()), COMMAND_DONE);
  ASSERT_NE(interface_state.command_input, stdin);
  EXPECT_EQ(next_line(), "echo from file");

  write_all(pipe_ends[1], "typed ahead\n");
  interface_state.command_input = reader;
  // Moves the typed-ahead line from the pipe into the pending text, so that `exit` has something
  // to drop.
  read_raw_input();
  testing::internal::CaptureStdout();
  EXPECT_EQ(execute_command_text(root, "exit"), COMMAND_DONE);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(interface_state.command_input, stdin);
  EXPECT_EQ(pending_input.length, 0u);  // typed-ahead text dropped
  reader = nullptr;

  testing::internal::CaptureStdout();
  EXPECT_EQ(execute_command_text(root, "input /no/such/file"), COMMAND_DONE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file does not exist.\n");
  // A file that cannot be opened leaves the current input as it was.
  EXPECT_EQ(interface_state.command_input, stdin);
  testing::internal::CaptureStdout();
  EXPECT_EQ(execute_command_text(root, "input"), COMMAND_DONE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage:  input <filename>\n");
}

TEST_F(PipeInputTest, LinesFromAFileNeverCarryTheConsoleMark) {
  write_all(pipe_ends[1], "!echo x\n");
  next_line();
  EXPECT_FALSE(take_console_line_mark());
}

// Standard input itself replaced by a pipe, for the input test and the
// in-search handler.
struct StandardInputPipeTest : testing::Test {
  int pipe_ends[2] = {-1, -1};
  int saved_stdin = -1;
  void SetUp() override {
    prepare_engine_for_tests();
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 16);
    // Keeps a second descriptor for the real standard input. dup2 then puts the pipe on descriptor
    // 0, and the original read end is closed so that descriptor 0 is the one way to read the pipe.
    saved_stdin = dup(STDIN_FILENO);
    dup2(pipe_ends[0], STDIN_FILENO);
    close(pipe_ends[0]);
    interface_state.command_input = stdin;
    // Polling needs this mode: with standard input redirected, console mode reports no input at
    // all.
    interface_state.xboard_mode = 1;
    interface_state.ics_mode = 0;
    options.batch = 0;
    // Called after descriptor 0 has changed, here and again in TearDown, so that neither input is
    // read with state left from the other.
    reset_standard_input();
    reset_search_flags();
  }
  void TearDown() override {
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    interface_state.xboard_mode = 0;
    reset_standard_input();
    reset_search_flags();
  }
  // These flags are globals that a poll changes. Tests also call this between two polls, since a
  // stop left over from the first would let the second check pass by itself.
  static void reset_search_flags() {
    interface_state.search_on_own_time = 0;
    interface_state.ponder_search_running = 0;
    interface_state.analyzing = 0;
    interface_state.choosing_ponder_move = 0;
    stop_flags.stop_all_searches = 0;
    driver.time_abort_count = 0;
    interface_state.abort_reason = 0;
    interface_state.new_game_pending = 0;
  }
  // Sends lines and lets the search's poll handle them; returns what was printed.
  std::string poll_with(const std::string& lines) {
    // An empty string writes nothing, so that poll works just on lines still pending from an
    // earlier one.
    write_all(pipe_ends[1], lines);
    testing::internal::CaptureStdout();
    // The handler runs once per call. Lines behind the one that ends the poll stay in
    // pending_input for the next call.
    if (input_pending()) handle_input_while_searching(1);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(StandardInputPipeTest, InputPendingOnAPipe) {
  EXPECT_EQ(input_pending(), 0);
  write_all(pipe_ends[1], "x");
  EXPECT_NE(input_pending(), 0);
  char buffer[INPUT_LINE_SIZE];
  EXPECT_EQ(read_input_line(0, buffer), 0);  // no line end yet
  // The "x" has moved from the pipe to the pending text. An unfinished line held there does not
  // count as input, or a search would keep polling for a line it cannot take.
  EXPECT_EQ(input_pending(), 0);
  write_all(pipe_ends[1], "y\n");
  EXPECT_EQ(read_input_line(0, buffer), 1);
  EXPECT_STREQ(buffer, "xy");

  // Batch mode hides the input without consuming it: "z" is still there once the option is off
  // again.
  options.batch = 1;
  write_all(pipe_ends[1], "z\n");
  EXPECT_EQ(input_pending(), 0);
  options.batch = 0;
  EXPECT_NE(input_pending(), 0);

  // At the console with standard input redirected, input is never polled.
  interface_state.xboard_mode = 0;
  EXPECT_EQ(input_pending(), 0);
  interface_state.xboard_mode = 1;

  // End of input counts as pending, so that it gets read.
  EXPECT_EQ(read_input_line(0, buffer), 1);
  close(pipe_ends[1]);
  pipe_ends[1] = -1;
  EXPECT_NE(input_pending(), 0);
  // With first argument 0, end of input gives 0, the same result as an unfinished line.
  EXPECT_EQ(read_input_line(0, buffer), 0);
}

TEST_F(StandardInputPipeTest, OwnSearchRefusesBusyCommandsAndStopsForRestarts) {
  interface_state.search_on_own_time = 1;
  // None of the three lines stops the search: "undo" is refused, "echo" runs and "zzz" is
  // reported. The poll therefore continues until the pending text is empty.
  std::string printed = poll_with("undo\necho\nzzz\n");
  EXPECT_NE(printed.find("command not legal now.\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("unrecognized/illegal command: zzz\n"), std::string::npos) << printed;
  EXPECT_EQ(stop_flags.stop_all_searches, 0);
  EXPECT_EQ(pending_input.length, 0u);

  printed = poll_with("new\nsd 3\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(interface_state.abort_reason, ABORT_COMMAND_WAITING);
  EXPECT_EQ(interface_state.new_game_pending, 1);
  EXPECT_STREQ(pending_input.text, "sd 3\n");  // later lines wait for the next poll
}

TEST_F(StandardInputPipeTest, MoveNowOnlyInTheEnginesOwnSearch) {
  interface_state.ponder_search_running = 1;
  // While pondering, "?" leaves the search running. In the engine's own search it sets the stop
  // flag and counts one time abort.
  poll_with("?\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 0);
  interface_state.ponder_search_running = 0;
  interface_state.search_on_own_time = 1;
  poll_with("?\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(driver.time_abort_count, 1);
}

TEST_F(StandardInputPipeTest, PonderingStopsForBusyCommandsAndKeepsTheLine) {
  interface_state.ponder_search_running = 1;
  poll_with("undo\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(interface_state.abort_reason, ABORT_COMMAND_WAITING);
  // The line that stopped the search stays in input_line, so that it can be run once the search
  // has ended.
  EXPECT_STREQ(input_line, "undo");

  reset_search_flags();
  interface_state.ponder_search_running = 1;
  // During pondering an unknown word is taken as an attempted move, hence a different message from
  // the one in the engine's own search. The search goes on.
  std::string printed = poll_with("zzz\n");
  EXPECT_EQ(printed.find("Illegal move: zzz\n") != std::string::npos, true) << printed;
  EXPECT_EQ(stop_flags.stop_all_searches, 0);
  poll_with("SP\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  // The stop came without ABORT_COMMAND_WAITING, so unlike "undo" this line is not left to be run.
  EXPECT_EQ(interface_state.abort_reason, 0);
}

TEST_F(StandardInputPipeTest, TheOpponentsMoveWhilePondering) {
  // The engine (Black) ponders on e2-e4; White's legal moves are stored.
  prepare_engine_for_tests();
  search_globals.root_side = BLACK;
  // Squares count from a1 = 0, eight to a rank: e2 is 8 + 4 = 12 and e4 is 24 + 4 = 28. d2 and d4
  // are one less, 11 and 27.
  constexpr PackedMove E4 = make_move(12, 28, PIECE_PAWN), D4 = make_move(11, 27, PIECE_PAWN);
  interface_state.opponent_move_list[0] = E4;
  interface_state.opponent_move_list[1] = D4;
  interface_state.opponent_move_count = 2;
  game.ponder_move = E4;
  int predicted = game.predicted_moves;

  interface_state.ponder_search_running = 1;
  // The typed move equals game.ponder_move, so the running search is kept: it changes from
  // pondering to the engine's own search without a stop, and the count of predicted moves rises by
  // one.
  std::string printed = poll_with("e4\n");
  EXPECT_NE(printed.find("predicted move made.\n"), std::string::npos) << printed;
  EXPECT_EQ(interface_state.abort_reason, ABORT_PREDICTED_MOVE);
  EXPECT_EQ(interface_state.ponder_search_running, 0);
  EXPECT_EQ(interface_state.search_on_own_time, 1);
  EXPECT_EQ(stop_flags.stop_all_searches, 0);
  EXPECT_EQ(game.predicted_moves, predicted + 1);

  // The predicted move left search_on_own_time set. It has to be cleared so that the second half
  // starts as pondering again.
  reset_search_flags();
  interface_state.ponder_search_running = 1;
  // d4 is in the opponent's move list but is not the predicted move, so the search on e4 is of no
  // use and must stop.
  poll_with("d4\nsd 4\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(interface_state.abort_reason, ABORT_COMMAND_WAITING);
  EXPECT_STREQ(input_line, "d4");  // the main loop plays it
  // The move list, ponder move, count and root side are globals. They go back so that later tests
  // do not meet this made-up ponder state.
  interface_state.opponent_move_count = 0;
  game.ponder_move = 0;
  game.predicted_moves = predicted;
  search_globals.root_side = WHITE;
}

TEST_F(StandardInputPipeTest, AnalysisStopsForAnythingThatIsNoPlainCommand) {
  interface_state.analyzing = 1;
  // Analysis runs with the pondering flag set as well, yet "e4" stops it here without being
  // checked against a predicted move.
  interface_state.ponder_search_running = 1;
  poll_with("echo\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 0);
  poll_with("e4\n");
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(interface_state.abort_reason, ABORT_COMMAND_WAITING);
  EXPECT_STREQ(input_line, "e4");
}

TEST_F(StandardInputPipeTest, ChoosingAPonderMoveStopsWithoutReading) {
  interface_state.choosing_ponder_move = 1;
  write_all(pipe_ends[1], "echo\n");
  // Calls the handler directly, since the point is that it sets the stop flag before taking
  // anything from the pipe.
  handle_input_while_searching(1);
  EXPECT_EQ(stop_flags.stop_all_searches, 1);
  EXPECT_EQ(pending_input.length, 0u);
  EXPECT_NE(input_pending(), 0);  // still unread
}

TEST_F(StandardInputPipeTest, StatusEmptyLineAndMoveNumber) {
  interface_state.search_on_own_time = 1;
  driver.iteration_depth = 7;
  driver.root_move_count = 20;
  // Five of the twenty root moves are marked as searched, so the status line must report 20 - 5 =
  // 15 left.
  for (int i = 0; i < 20; i++) driver.root_list[i].status = i < 5 ? ROOT_SEARCHED : 0;
  main_context().nodes = 12345;
  std::string printed = poll_with(".\necho\n");
  int t = -1, depth = 0, left = 0, total = 0;
  unsigned long long nodes = 0;
  // The time depends on the clock, so it is parsed but not compared. All five fields must be
  // present.
  ASSERT_EQ(std::sscanf(printed.c_str(), "stat01: %d %llu %d %d %d\n", &t, &nodes, &depth, &left, &total), 5)
      << printed;
  EXPECT_EQ(nodes, 12345u);
  EXPECT_EQ(depth, 7);
  EXPECT_EQ(left, 15);
  EXPECT_EQ(total, 20);
  EXPECT_STREQ(pending_input.text, "echo\n");  // "." in xboard mode returns at once

  // Drops the "echo" left behind by the status poll, so that the next poll starts with the empty
  // line.
  clear_input_buffer();
  printed = poll_with("\nmn 12\n");
  EXPECT_NE(printed.find("ok.\n"), std::string::npos) << printed;
  EXPECT_STREQ(pending_input.text, "mn 12\n");  // the empty line ends this poll
  int saved = game.game_move_number;
  // Nothing new is written: the pending "mn 12" alone must count as input and be run.
  poll_with("");
  EXPECT_EQ(game.game_move_number, 12);
  EXPECT_EQ(pending_input.length, 0u);
  game.game_move_number = saved;
}

}  // namespace
