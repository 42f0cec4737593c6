#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "board/position.h"
#include "control/analyze.h"
#include "control/commands.h"
#include "control/input.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "test_support.h"
#include "tools_helpers.h"

namespace {

// Runs the engine with its standard input on a real pipe, writing each chunk
// after the pause before it, so that lines arrive while a search runs.
struct TimedChunk {
  int pause_milliseconds;
  std::string text;
};

std::string run_over_pipe(const std::vector<TimedChunk>& chunks) {
  std::string directory = make_temporary_directory();
  std::string output_path = directory + "/output";
  int to_engine[2];
  if (pipe(to_engine) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(to_engine[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    close(to_engine[1]);
    execl(PELKAR_BINARY, PELKAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_engine[0]);
  std::signal(SIGPIPE, SIG_IGN);
  for (const TimedChunk& chunk : chunks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(chunk.pause_milliseconds));
    if (write(to_engine[1], chunk.text.data(), chunk.text.size()) < 0) break;
  }
  close(to_engine[1]);
  // The engine ends at "quit" or the end of its input; a hang is a failure, not a stuck test.
  int status = 0;
  for (int waited = 0; waited < 200; waited++) {
    if (waitpid(child, &status, WNOHANG) == child) return read_file(output_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return read_file(output_path) + "\n<engine did not finish>";
}

std::string diagram_of(const std::string& fen) {
  set_tools_position(fen);
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  write_board_diagram(stream, main_context().position);
  std::fclose(stream);
  std::string diagram(text, size);
  std::free(text);
  return diagram;
}

TEST(AnalyzeMode, XboardOverAPipe) {
  const std::string start = diagram_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  const std::string after_e4 = diagram_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  // `display` draws the game position, never the board of the running search.
  std::string out = run_over_pipe({
      {0, "xboard\nprotover 2\nanalyze\n"},
      {150, "e4\n"},
      {150, ".\n"},
      {150, "display\n"},
      {150, "undo\n"},
      {150, "display\n"},
      {150, "e4\n"},
      {150, "b\n"},
      {150, "display\n"},
      {150, "exit\n"},
      {100, "savepos\nquit\n"},
  });
  EXPECT_EQ(out.find("<engine did not finish>"), std::string::npos) << out;
  EXPECT_NE(out.find("Analyze Mode: type \"exit\" to terminate.\n"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nstat01: \\d+ \\d+ \\d+ \\d+ \\d+\n"))) << out;
  // After e4 the position has it; undo takes it back; "b" is `back` inside
  // the mode (not `batch`) and takes the second e4 back.
  size_t first = out.find(after_e4);
  ASSERT_NE(first, std::string::npos) << out;
  size_t second = out.find(start, first);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(out.find(start, second + start.size()), std::string::npos) << out;
  EXPECT_NE(out.find("analyze complete.\n"), std::string::npos);
  EXPECT_NE(out.find("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"), std::string::npos) << out;
  EXPECT_EQ(out.find("analyze.White"), std::string::npos) << "no console prompt under xboard";
}

TEST(AnalyzeMode, EndOfInputDuringTheSearchEndsTheMode) {
  std::string out = run_over_pipe({{0, "xboard\nprotover 2\nanalyze\n"}, {300, ""}});
  EXPECT_EQ(out.find("<engine did not finish>"), std::string::npos) << out;
  EXPECT_NE(out.find("analyze complete.\n"), std::string::npos) << out;
}

std::vector<std::string> prompts(const std::string& out) {
  std::vector<std::string> found;
  std::regex prompt("analyze\\.(White|Black)\\((\\d+)\\): ");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), prompt); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str() + " " + (*it)[2].str());
  return found;
}

TEST(AnalyzeMode, ConsoleBackTimeleftAndMoves) {
  std::string shuffle;
  for (int i = 0; i < 4; i++) shuffle += "Nf3\nNf6\nNg1\nNg8\n";
  std::string directory = make_temporary_directory();
  // Console input from a file is never polled, so each search ends at its depth.
  ProgramRun run = run_program(directory, "",
                               "sd 2\nanalyze\n"
                               "e4\nback\nback\n\nba\n"
                               "timeleft 100\n" +
                                   shuffle +
                                   "Nf3\nNf6\nNg1\n"
                                   "back 3\nsavepos\nback 0\nxyz\nanalyze\nexit\nquit\n");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::vector<std::string> seen = prompts(run.output);
  // e4, back, back at move 1, the empty line, "ba", then the timeleft line is
  // skipped with a fresh prompt.
  ASSERT_GE(seen.size(), 7u) << run.output;
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 7),
            (std::vector<std::string>{"White 1", "Black 1", "White 1", "White 1", "White 1", "White 1", "White 1"}))
      << run.output;
  // Nineteen half-moves later Black is to move at move 10; back 3 reaches
  // move 9 with White to move, the start position again.
  ASSERT_GE(seen.size(), 30u) << run.output;
  EXPECT_EQ(seen[25], "Black 10") << run.output;
  EXPECT_EQ(seen[26], "White 9") << run.output;
  EXPECT_NE(run.output.find("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"), std::string::npos);
  EXPECT_NE(run.output.find("illegal move: xyz\n"), std::string::npos);
  EXPECT_NE(run.output.find("already in analyze mode.\n"), std::string::npos) << "analyze does not nest";
  EXPECT_EQ(count_occurrences(run.output, "analyze complete.\n"), 1);
  EXPECT_EQ(run.output.find("unrecognized"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("analyze complete.\n"), std::string::npos);
}

TEST(AnalyzeMode, LeavingPutsSwindleAndAsymmetryBack) {
  SearchContext* main = prepare_tool_tests();
  set_tools_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  std::string script = write_temporary_file("analyze-exit.txt", "analyze\nexit\n");
  int saved_sd = options.sd;
  uint32_t saved_display = options.display;
  options.sd = 1;
  options.swindle = 1;
  options.asymmetry = -40;
  search_globals.root_side_terms = 1;
  interface_state.command_input = std::fopen(script.c_str(), "r");
  ASSERT_NE(interface_state.command_input, nullptr);
  testing::internal::CaptureStdout();
  // The first line starts the mode as the interpreter would; the loop reads the rest.
  int result = COMMAND_NOT_RECOGNISED;
  char line[512];
  if (read_input_line(1, line) > 0) result = execute_command_text(main, line);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, COMMAND_DONE);
  EXPECT_NE(out.find("analyze complete.\n"), std::string::npos) << out;
  EXPECT_EQ(options.swindle, 1);
  EXPECT_EQ(options.asymmetry, -40);
  EXPECT_EQ(search_globals.root_side_terms, 0);
  EXPECT_EQ(interface_state.analyzing, 0);
  EXPECT_EQ(interface_state.ponder_search_running, 0);
  EXPECT_EQ(options.display & 0x7u, 0x7u) << "the widened display is kept";
  options.sd = saved_sd;
  options.display = saved_display;
  search_globals.root_side_terms = 1;
  interface_state.command_input = stdin;
}

TEST(AnalyzeMode, LoopWords) {
  EXPECT_TRUE(analyze_loop_reads_word("exit"));
  EXPECT_TRUE(analyze_loop_reads_word("b"));
  EXPECT_TRUE(analyze_loop_reads_word("ba"));
  EXPECT_TRUE(analyze_loop_reads_word("back"));
  EXPECT_FALSE(analyze_loop_reads_word(""));
  EXPECT_FALSE(analyze_loop_reads_word("exi"));
  EXPECT_FALSE(analyze_loop_reads_word("backs"));
  EXPECT_FALSE(analyze_loop_reads_word("e4"));
}

}  // namespace
