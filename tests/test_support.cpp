#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#include "board/position.h"
#include "board/tables.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/startup.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "search/hash_table.h"
#include "search/memory.h"

SearchContext* prepare_engine_for_tests() {
  static bool prepared = false;
  if (!prepared) {
    start_up_engine(START_UP_FOR_TESTS);
    prepared = true;
  }
  // A start text left by an earlier test's set-up would replace the standard array.
  start_fen_text[0] = 0;
  // Moves an earlier test played would make the next `new` open a game file in
  // the working directory.
  interface_state.game_has_moves = 0;
  SearchContext* main = &main_context();
  reset_game_state(main, RESET_FOR_START, set_start_position(&main->ply_state[0]));
  return main;
}

SearchContext* prepare_search_for_tests() {
  SearchContext* main = prepare_engine_for_tests();
  if (!hash_tables.transposition_table) allocate_transposition_table(START_TRANSPOSITION_LOG2, 1);
  if (!pawn_table.entries) allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  wipe_transposition_tables();
  return main;
}

void reset_settings_for_tests() { options = EngineOptions{}; }

namespace {

// The temporary directories not yet settled, by who made them: the running test,
// a test suite's set-up, or the program outside any test.
struct MadeDirectories {
  std::vector<std::string> by_test, by_suite, by_program;
  pid_t maker = getpid();
  // Removes them, or keeps them and says where when what made them failed.
  static void settle(std::vector<std::string>& paths, bool failed) {
    for (const std::string& path : paths) {
      if (failed) {
        std::printf("temporary directory kept: %s\n", path.c_str());
      } else {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    }
    std::fflush(stdout);
    paths.clear();
  }
  // What is left when the process ends: a program that runs no tests, or a death
  // test's child ending in the middle of its test. A child forked without a new
  // start holds the parent's directories too, and leaves them to the parent.
  ~MadeDirectories() {
    if (getpid() != maker) return;
    settle(by_test, false);
    settle(by_suite, false);
    settle(by_program, false);
  }
};

MadeDirectories& made_directories() {
  static MadeDirectories made;
  return made;
}

struct TemporaryDirectoryCleaner : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    MadeDirectories::settle(made_directories().by_test, test.result()->Failed());
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    MadeDirectories::settle(made_directories().by_suite, suite.Failed());
  }
  void OnTestProgramEnd(const testing::UnitTest& program) override {
    MadeDirectories::settle(made_directories().by_program, program.Failed());
  }
};

// Standard input is the empty /dev/null before main runs, however the program was
// started: a terminal would block the tests that read to the end of input, a pipe
// would feed them its lines, and a closed descriptor 0 would be handed to the next
// pipe a test makes. A test that needs other input puts its own in place.
const bool standard_input_emptied = [] {
  int empty = open("/dev/null", O_RDONLY);
  if (empty > STDIN_FILENO) {
    dup2(empty, STDIN_FILENO);
    close(empty);
  }
  return true;
}();

// Installed before main runs, so every test program removes what it made.
const bool cleaner_installed = [] {
  made_directories();  // made first, so that it outlives the listener's last call
  testing::UnitTest::GetInstance()->listeners().Append(new TemporaryDirectoryCleaner);
  return true;
}();

}  // namespace

std::string make_temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelkar-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    // Never a shared directory in its place: the test would write into it and the
    // clean-up remove it.
    ADD_FAILURE() << "no temporary directory could be made from " << pattern;
    return pattern;
  }
  testing::UnitTest* unit = testing::UnitTest::GetInstance();
  MadeDirectories& made = made_directories();
  (unit->current_test_info()    ? made.by_test
   : unit->current_test_suite() ? made.by_suite
                                : made.by_program)
      .push_back(pattern);
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string find_pgn_extract() {
  struct stat info;
  for (const char* path : {"/usr/games/pgn-extract", "/usr/bin/pgn-extract"})
    if (stat(path, &info) == 0) return path;
  return "";
}

std::string run_pgn_extract(const std::string& tool, const std::string& games, const std::string& copy) {
  std::string report;
  FILE* pipe = popen((tool + " -s -o" + copy + " " + games + " 2>&1").c_str(), "r");
  if (!pipe) return "(pgn-extract did not start)";
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.append(buffer, n);
  pclose(pipe);
  return report;
}

std::string read_test_data(const std::string& name) {
  std::string path = PELKAR_TEST_DATA "/" + name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file.is_open()) ADD_FAILURE() << "test data file " << path << " is missing";
  else if (text.str().find_first_not_of(" \t\r\n") == std::string::npos)
    ADD_FAILURE() << "test data file " << path << " is empty";
  return text.str();
}

std::vector<std::string> read_test_data_lines(const std::string& name) {
  std::istringstream text(read_test_data(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line != "\r") lines.push_back(line);
  return lines;
}

std::vector<std::string> perft_suite_fens() {
  std::vector<std::string> fens;
  // Without a ';' find gives npos, and substr then keeps the whole line.
  for (const std::string& line : read_test_data_lines("perftsuite.epd")) fens.push_back(line.substr(0, line.find(';')));
  return fens;
}

ProgramRun run_program(const std::string& directory, const std::string& arguments, const std::string& script,
                       const std::string& environment) {
  std::string script_path = directory + "/.script";
  std::ofstream(script_path, std::ios::binary) << script;
  // The cd happens in the shell that popen starts, so the test's own working directory stays put
  // and .script is found by its relative name. Standard error is merged into the captured output.
  std::string command = "cd '" + directory + "' && env " + environment + " '" PELKAR_BINARY "' " + arguments +
                        " < .script 2>&1";
  ProgramRun run{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  // This is the shell's status; -1 means it did not exit normally, or that the pipe never opened.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(script_path.c_str());
  return run;
}

int set_up_fen(const std::string& fen) {
  // Prepared once: a refused set-up must leave the position it found.
  static SearchContext* main = prepare_engine_for_tests();
  reset_game_state(main, RESET_FOR_FEN, setup_position_from_text(fen.c_str()));
  main->ply_state[1] = main->ply_state[0];
  return game.side_to_move;
}

void prepare_root_search_with_clearing(SearchContext* context, int root_side) {
  clear_tables_as_asked(prepare_root_search(context, root_side));
}

std::string capture_output(const std::function<void()>& work) {
  // Text already buffered must reach the real output before the switch, or it would end up in the
  // capture.
  std::fflush(stdout);
  int saved = dup(fileno(stdout));
  FILE* capture = std::tmpfile();
  dup2(fileno(capture), fileno(stdout));
  work();
  // Flushed again before the descriptor is restored, or the last of the work's text would miss the
  // capture.
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::string text;
  // The duplicated descriptor shares its file offset with the capture, which therefore stands at
  // the end of the written text.
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
  std::fclose(capture);
  return text;
}

std::string run_command_handler(int (*handler)(SearchContext*), const char* line, int* result) {
  // Copied through "%s" so that percent signs in a fuzzed line stay plain text.
  std::snprintf(input_line, sizeof input_line, "%s", line);
  int slashes = 0;
  for (const char* p = line; *p; p++) slashes += *p == '/';
  // A FEN board has seven slashes between its eight ranks, so a line with that many keeps them
  // inside its words; with fewer, '/' separates words too.
  word_count = split_into_words(input_line, word_vector, slashes >= 7 ? " \t;=" : " \t;=/");
  int answer = 0;
  std::string printed = capture_output([&] { answer = handler(&main_context()); });
  if (result) *result = answer;
  return printed;
}

std::string mutate_text(const std::string& text, std::mt19937& random) {
  // Characters and words that the readers treat specially, and numbers at the
  // edges of the widths they are read into.
  static const char* const pieces[] = {
      "/",          " ",           "-",     "8",   "9",          "0",          "K",
      "k",          "P",           "p",     "Q",   "x",          "=",          "+",
      "#",          ";",           "\t",    "a1",  "h8",         "e3",         "e6",
      "w",          "b",           "KQkq",  "-1",  "2147483647", "2147483648", "9223372036854775808",
      "4294967296", "-2147483648", "1e300", "nan", "%s%n",       "\xff",       "O-O",
      "32G",        "999999M"};
  std::string out = text;
  auto position = [&](size_t size) { return size ? size_t(random() % (size + 1)) : 0; };
  switch (random() % 7) {
    case 0:
      if (!out.empty()) out[random() % out.size()] = char(32 + random() % 95);
      break;
    case 1: out.insert(position(out.size()), 1, char(32 + random() % 95)); break;
    case 2:
      if (!out.empty()) out.erase(random() % out.size(), 1 + random() % 3);
      break;
    case 3: {
      if (out.empty()) break;
      size_t from = random() % out.size(), length = 1 + random() % 8;
      out.insert(position(out.size()), out.substr(from, length));
      break;
    }
    case 4:
      if (!out.empty()) out.erase(random() % out.size());
      break;
    default: out.insert(position(out.size()), pieces[random() % (sizeof pieces / sizeof *pieces)]); break;
  }
  return out;
}

int fuzz_rounds(int quick) {
  const char* asked = std::getenv("PELKAR_FUZZ_ROUNDS");
  // atoi gives 0 for text that is not a number, which falls back to the quick count just as an
  // unset variable does.
  int rounds = asked ? std::atoi(asked) : 0;
  return rounds > 0 ? rounds : quick;
}
