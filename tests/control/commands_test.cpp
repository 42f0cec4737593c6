// The command interpreter: splitting, the order of the command tests, the
// busy rule, comment and shell lines, and the help texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Drives the interpreter inside the test process. A test either calls command_for, which splits a
// line and looks its command up without running it, or run, which executes the line, returns the
// answer code and leaves the output in `printed`. Words, interface flags, game and options are
// globals shared between tests, so SetUp puts the flags into an idle console state and TearDown
// clears them again; some tests put back other globals themselves. HelpTest extends the fixture
// with a temporary file as command input, so that help prints straight through.
struct InterpreterTest : testing::Test {
  SearchContext* root = nullptr;
  void SetUp() override {
    root = prepare_engine_for_tests();
    interface_state.search_on_own_time = 0;
    interface_state.ponder_search_running = 0;
    interface_state.xboard_mode = 0;
    interface_state.ics_mode = 0;
    interface_state.analyzing = 0;
    interface_state.command_input = stdin;
    // The result is dropped on purpose: the shell-line test counts on no console mark being left
    // when it starts.
    take_console_line_mark();
  }
  void TearDown() override {
    interface_state.search_on_own_time = 0;
    interface_state.ponder_search_running = 0;
    interface_state.xboard_mode = 0;
    interface_state.analyzing = 0;
    // `new` during a search leaves this at 1, and a later test must not inherit it.
    interface_state.new_game_pending = 0;
  }
  // Runs a line and returns its answer, the printed text kept in `printed`.
  int run(const char* line) {
    testing::internal::CaptureStdout();
    int result = execute_command_text(root, line);
    printed = testing::internal::GetCapturedStdout();
    return result;
  }
  // Holds the output of the latest run only, so check it before running the next line.
  std::string printed;
};

// Finds the command a line would select without executing it, so the tables below can name
// commands such as quit or exit. It overwrites word_count and word_vector, and snprintf cuts a
// line that does not fit the buffer. A null answer means no command.
const char* command_for(const char* line) {
  static char copy[INPUT_LINE_SIZE];
  std::snprintf(copy, sizeof copy, "%s", line);
  word_count = split_into_words(copy, word_vector, " \t;=");
  return find_command_name(word_count, word_vector);
}

TEST_F(InterpreterTest, ShortenedWordsSelectTheCommandTheOrderGives) {
  // The rows pin which command wins when several begin with the typed letters, so moving a test in
  // the interpreter can break them. `wh` and `whi` give whisper although white fits too, and only
  // `whit` reaches white. `fla` gives nothing while `flag` works, so not every command accepts a
  // shortened form. Case counts (`End` selects nothing), extra letters spoil a match (`quitx`),
  // and moves such as `e4` must stay free of any command.
  struct Case {
    const char* typed;
    const char* command;  // nullptr: no command
  } cases[] = {
      {"e", "easy"},
      {"b", "batch"},
      {"s", "smpgroup"},
      {"m", "move"},
      {"h", "history"},
      {"l", "learn"},
      {"n", "name"},
      {"t", "title"},
      {"f", "flip"},
      {"r", "random"},
      {"en", "end"},
      {"i", "ics"},
      {"x", "xboard"},
      {"w", "whisper"},
      {"wh", "whisper"},
      {"whi", "whisper"},
      {"whit", "white"},
      {"white", "white"},
      {"boo", "bookpath"},
      {"book", "book"},
      {"bookw", "bookw"},
      {"lo", "load"},
      {"log", "log"},
      {"logp", "logpath"},
      {"ed", nullptr},
      {"edi", "edit"},
      {"edit", "edit"},
      {"eg", "egtb"},
      {"ex", "exit"},
      {"ev", "evaluation"},
      {"q", "quit"},
      {"ha", "hard"},
      {"hash", "hash"},
      {"hashp", "hashp"},
      {"per", "perf"},
      {"perft", "perft"},
      {"annotate", "annotateh"},
      {"an", "analyze"},
      {"se", "search"},
      {"st", "st"},
      {"sto", "store"},
      {"wi", "wild"},
      {"win", "winboard"},
      {"mt", "mt"},
      {"mo", "move"},
      {"mn", "mn"},
      {"u", "usage"},
      {"c", "channel"},
      {"d", "display"},
      {".", "."},
      {"?", "?"},
      {"fla", nullptr},
      {"flag", "flag"},
      {"hin", nullptr},
      {"hint", "hint"},
      {"bla", nullptr},
      {"black", "black"},
      {"rem", nullptr},
      {"und", nullptr},
      {"undo", "undo"},
      {"de", nullptr},
      {"depth", "depth"},
      {"pi", nullptr},
      {"y", nullptr},
      {"e4", nullptr},
      {"Nf3", nullptr},
      {"End", nullptr},
      {"quitx", nullptr},
  };
  for (const Case& c : cases) {
    const char* found = command_for(c.typed);
    if (c.command == nullptr) EXPECT_EQ(found, nullptr) << c.typed << " selected " << (found ? found : "");
    else EXPECT_STREQ(found ? found : "(none)", c.command) << c.typed;
  }
}

TEST_F(InterpreterTest, SecondWordCreateAndBareFenLinesHaveTheirPlaces) {
  // `create` is recognised as the second word, but only if the first word has not already selected
  // a command; that is why `book create` and `accepted create` stay with their first words.
  EXPECT_STREQ(command_for("mybook.bin create games.pgn 60"), "create");
  EXPECT_STREQ(command_for("book create games.pgn 60"), "book");  // test 16 comes first
  EXPECT_STREQ(command_for("accepted create"), "accepted");
  EXPECT_STREQ(command_for("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), "(fen)");
  // Four slashes in the first word are enough for a FEN here, three are not. command_for does not
  // split at slashes, so the word arrives whole.
  EXPECT_STREQ(command_for("a/b/c/d/e"), "(fen)");
  EXPECT_EQ(command_for("a/b/c/d"), nullptr);
  // setboard comes before the FEN test, score after it.
  EXPECT_STREQ(command_for("setboard 8/8/8/8/8/8/8/8"), "setboard");
}

TEST_F(InterpreterTest, SplittingAtDelimitersAndTheSlashRule) {
  // With "=" among the delimiters, `hash=16M` reads the same as `hash 16M`.
  EXPECT_EQ(split_into_words("hash=16M", word_vector, " \t;="), 2);
  EXPECT_STREQ(word_vector[0], "hash");
  EXPECT_STREQ(word_vector[1], "16M");
  // A run of delimiters makes no empty words, so a line of nothing else gives 0.
  EXPECT_EQ(split_into_words(" \t;;= ", word_vector, " \t;="), 0);

  // ";" separates words, not commands: only `sd` runs, with three more words.
  EXPECT_EQ(run("sd 5; st 10"), COMMAND_DONE);
  // Executing a line leaves its split in the shared words, which is what these checks read: sd, 5,
  // st, 10.
  EXPECT_EQ(word_count, 4);
  EXPECT_STREQ(word_vector[0], "sd");
  EXPECT_STREQ(word_vector[3], "10");
  EXPECT_NE(printed.find("search depth set to 5."), std::string::npos) << printed;
  EXPECT_EQ(printed.find("search time"), std::string::npos) << printed;

  // Seven slashes keep the board field whole.
  run("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(word_count, 6);
  EXPECT_STREQ(word_vector[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
  EXPECT_STREQ(word_vector[2], "KQkq");

  // Fewer than seven: every "/" separates, so no word holds one.
  EXPECT_EQ(run("8/8/8/k w"), COMMAND_NOT_RECOGNISED);
  // The three slashes and the blank give 8, 8, 8, k and w. With no slash left in the first word,
  // the line cannot pass as a FEN.
  EXPECT_EQ(word_count, 5);
  EXPECT_STREQ(word_vector[0], "8");
}

TEST_F(InterpreterTest, WordsPastTheBuffersAreRefusedNotOverrun) {
  std::string many;
  // Words w0 to w39 are more than the vector takes, so splitting stops at MAX_WORDS and sets the
  // cut flag.
  for (int i = 0; i < 40; i++) many += "w" + std::to_string(i) + " ";
  EXPECT_EQ(split_into_words(many.c_str(), word_vector, " "), MAX_WORDS);
  EXPECT_TRUE(last_split_was_cut());
  EXPECT_STREQ(word_vector[31], "w31");
  // `echo` prints nothing by itself, so the message shows that the whole line was refused and not
  // run with its first words. The answer is still done.
  EXPECT_EQ(run(("echo " + many).c_str()), COMMAND_DONE);
  EXPECT_NE(printed.find("line ignored"), std::string::npos);

  // The word is cut to WORD_SIZE - 1 characters plus the terminator. Refusing the line keeps
  // savegame from using a shortened file name.
  std::string long_word = "savegame " + std::string(200, 'a');
  EXPECT_EQ(run(long_word.c_str()), COMMAND_DONE);
  EXPECT_NE(printed.find("line ignored"), std::string::npos);
  EXPECT_EQ(std::strlen(word_vector[1]), WORD_SIZE - 1);

  // The flag describes the latest split only, so a line that fits must clear it.
  split_into_words("short words", word_vector, " ");
  EXPECT_FALSE(last_split_was_cut());
}

TEST_F(InterpreterTest, LeadingPartMatchingRule) {
  // The full name comes first and the typed part second; a typed part longer than the name never
  // matches.
  EXPECT_EQ(text_starts_with("edit", "ed"), 1);
  EXPECT_EQ(text_starts_with("edit", "edit"), 1);
  EXPECT_EQ(text_starts_with("edit", "edits"), 0);
  EXPECT_EQ(text_starts_with("edit", "Ed"), 0);
  // Empty text is a leading part of any name, so a line without words has to be caught before
  // names are compared.
  EXPECT_EQ(text_starts_with("edit", ""), 1);
}

TEST_F(InterpreterTest, CommentEmptyAndNoActionLines) {
  for (const char* line :
       {"", "   ", "\t;", "#", "# new game", "#x y z", "accepted", "echo hello", "title x", "eot", "?"}) {
    EXPECT_EQ(run(line), COMMAND_DONE) << line;
    EXPECT_EQ(printed, "") << line;
  }
  // An empty line never reaches the command tests.
  EXPECT_EQ(command_for(""), nullptr);
}

TEST_F(InterpreterTest, XboardOnlyWordsAreNoCommandsAtTheConsole) {
  // The earlier table finds `random` by name with xboard mode off, yet running it there is
  // declined: finding a command and accepting it are separate steps.
  for (const char* word : {"beep", "bogus", "random"}) {
    interface_state.xboard_mode = 0;
    EXPECT_EQ(run(word), COMMAND_NOT_RECOGNISED) << word;
    interface_state.xboard_mode = 1;
    EXPECT_EQ(run(word), COMMAND_DONE) << word;
  }
}

// Until its handler lands, a command says so plainly, under its full name,
// and still counts as a command (never as a move).
// Shortened words reach the game-record, book-building and FEN handlers and
// those do their work (a placeholder answering "done" would fail here).
TEST_F(InterpreterTest, ShortenedWordsRunTheirCommands) {
  // The current game file is set aside so that the save commands write to a temporary one, which
  // disappears when it is closed at the end.
  FILE* own_game_file = interface_state.game_file;
  interface_state.game_file = std::tmpfile();
  ASSERT_NE(interface_state.game_file, nullptr);
  // The checks on `black` and `whit` below count on White being to move at move 1.
  game.side_to_move = WHITE;
  game.game_move_number = 1;
  game.force = 0;
  end_game_record_here();

  struct Case {
    const char* typed;
    const char* printed_part;  // nullptr: checked below by its effect
    // Text that must be missing, or nullptr for no such check: `tag` shows the tags but must not
    // report a save.
    const char* not_printed;
  } cases[] = {
      {"his", "    white       black\n", nullptr},
      {"tag", "[Date \"", "PGN save complete."},
      {"sav", "PGN save complete.\n", nullptr},
      {"pelkar-no-such-book.bin create pelkar-no-such-games.pgn 20", "file pelkar-no-such-games.pgn does not exist.\n",
       nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.typed), COMMAND_DONE) << c.typed;
    EXPECT_NE(printed.find(c.printed_part), std::string::npos) << c.typed << ": " << printed;
    if (c.not_printed) {
      EXPECT_EQ(printed.find(c.not_printed), std::string::npos) << c.typed << ": " << printed;
    }
  }

  // With White to move this passes the turn. Taking the pass back must restore the move number as
  // well as the side, hence the check for 1.
  EXPECT_EQ(run("black"), COMMAND_DONE);
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(run("whit"), COMMAND_DONE);  // takes the pass back
  EXPECT_EQ(game.side_to_move, WHITE);
  EXPECT_EQ(game.game_move_number, 1);

  EXPECT_EQ(run("4k3/8/8/8/8/8/4P3/4K3 w - -"), COMMAND_DONE);
  // Two kings and a pawn. Squares count from a1 = 0 along the ranks, so e2 is 1*8 + 4 = 12 and e8
  // is 7*8 + 4 = 60.
  EXPECT_EQ(root->position.TotalPieces, 3);
  EXPECT_EQ(root->position.board[12], PIECE_PAWN);
  EXPECT_EQ(root->position.black_king, 60);

  EXPECT_EQ(run("fli"), COMMAND_DONE) << printed;
  // The flip mirrors the ranks and swaps the colours: e2 (12) becomes e7 (6*8 + 4 = 52), and a
  // negative value marks a black piece. White's king from e1 becomes Black's on e8, so black_king
  // is 60 again.
  EXPECT_EQ(root->position.board[52], -PIECE_PAWN);  // White's e2 pawn is now Black's on e7
  EXPECT_EQ(root->position.board[12], 0);
  EXPECT_EQ(root->position.black_king, 60);
  EXPECT_EQ(game.side_to_move, WHITE);

  std::fclose(interface_state.game_file);
  interface_state.game_file = own_game_file;
  // Emptied so that no start position from the FEN line above carries over into later tests.
  start_fen_text[0] = 0;
}

TEST_F(InterpreterTest, BusyRuleWhileASearchRuns) {
  // Either search flag makes the engine busy. Commands such as undo, setboard or hash then answer
  // busy, while force, mt and smpmt ask for the input to be restarted; noise and echo run at once.
  // `time` is busy at the console but done under xboard, and the last row shows undo working again
  // once both flags are clear.
  struct Case {
    const char* line;
    int own_search, ponder, xboard;
    int expected;
  } cases[] = {
      {"undo", 1, 0, 0, COMMAND_BUSY},
      {"undo", 0, 1, 0, COMMAND_BUSY},
      {"setboard 8/8/8/8/8/8/8/8 w", 1, 0, 0, COMMAND_BUSY},
      {"4k3/8/8/8/8/8/4P3/4K3 w - -", 1, 0, 0, COMMAND_BUSY},
      {"input somefile", 1, 0, 0, COMMAND_BUSY},
      {"e", 1, 0, 0, COMMAND_BUSY},
      {"hash 1M", 0, 1, 0, COMMAND_BUSY},
      {"force e4", 1, 0, 0, COMMAND_RESTART_INPUT},
      {"mt 4", 0, 1, 0, COMMAND_RESTART_INPUT},
      {"smpmt 4", 1, 0, 0, COMMAND_RESTART_INPUT},
      {"time 40/5", 1, 0, 0, COMMAND_BUSY},
      {"time 40/5", 1, 0, 1, COMMAND_DONE},
      {"noise 100", 1, 0, 0, COMMAND_DONE},
      {"echo", 1, 0, 0, COMMAND_DONE},
      {"undo", 0, 0, 0, COMMAND_DONE},
  };
  for (const Case& c : cases) {
    // All three flags are set for each row, since the values of the row before would otherwise
    // remain.
    interface_state.search_on_own_time = c.own_search;
    interface_state.ponder_search_running = c.ponder;
    interface_state.xboard_mode = c.xboard;
    EXPECT_EQ(run(c.line), c.expected) << c.line;
    // A command that was put off must leave no output.
    if (c.expected != COMMAND_DONE) {
      EXPECT_EQ(printed, "") << c.line;
    }
  }
}

TEST_F(InterpreterTest, NewDuringASearchOnlyMarksTheGame) {
  interface_state.ponder_search_running = 1;
  // Cleared first, so the 1 checked below can only come from this run.
  interface_state.new_game_pending = 0;
  EXPECT_EQ(run("new"), COMMAND_RESTART_INPUT);
  EXPECT_EQ(interface_state.new_game_pending, 1);
}

TEST_F(InterpreterTest, ShellLinesRunOnlyWhenTypedAtTheConsole) {
  // No console mark: the line came from a file, a pipe or another command.
  EXPECT_EQ(run("!echo should-not-run"), COMMAND_DONE);
  EXPECT_NE(printed.find("only when typed at the console"), std::string::npos) << printed;
  interface_state.xboard_mode = 1;
  EXPECT_EQ(run("!echo should-not-run"), COMMAND_DONE);
  // CaptureStdout redirects the file descriptor itself, so a shell's output would be caught here
  // too. Empty text means that neither the shell nor the refusal printed anything, although the
  // line still counts as done.
  EXPECT_EQ(printed, "");
  interface_state.xboard_mode = 0;
  // With a leading blank it is no shell line.
  EXPECT_EQ(run(" !echo x"), COMMAND_NOT_RECOGNISED);
}

TEST_F(InterpreterTest, PathCommandsKeepSlashesAndCheckLength) {
  char saved[PATH_TEXT_SIZE];
  std::strcpy(saved, options.bookpath);
  // A path is taken from the rest of the line and not from the split words, so its slashes and the
  // semicolon survive.
  EXPECT_EQ(run("bookpath /tmp/some/dir;x"), COMMAND_DONE);
  EXPECT_STREQ(options.bookpath, "/tmp/some/dir;x");
  // An equals sign may still stand between the command and its path.
  EXPECT_EQ(run("bookpath=/tmp/other"), COMMAND_DONE);
  EXPECT_STREQ(options.bookpath, "/tmp/other");
  // The path has 141 characters, too many to store. The line is refused and the earlier path
  // stays, rather than a cut one taking its place.
  std::string long_path = "bookpath /" + std::string(140, 'p');
  EXPECT_EQ(run(long_path.c_str()), COMMAND_DONE);
  EXPECT_STREQ(options.bookpath, "/tmp/other");
  EXPECT_NE(printed.find("line ignored"), std::string::npos);
  EXPECT_EQ(run("bookpath"), COMMAND_DONE);
  EXPECT_EQ(printed, "usage:  bookpath|logpath|tbpath <path>\n");
  std::strcpy(options.bookpath, saved);
}

TEST_F(InterpreterTest, ExitDeclinesWhileAnalyzing) {
  // During analysis the answer is "not recognised" and not "busy"; the same word is done once the
  // flag is cleared.
  interface_state.analyzing = 1;
  EXPECT_EQ(run("exit"), COMMAND_NOT_RECOGNISED);
  interface_state.analyzing = 0;
  EXPECT_EQ(run("exit"), COMMAND_DONE);
}

struct HelpTest : InterpreterTest {
  FILE* not_a_console = nullptr;
  void SetUp() override {
    // Must run first: the base sets command_input to stdin and would undo the change below.
    InterpreterTest::SetUp();
    // Input from a file: help must not wait between pages.
    not_a_console = std::tmpfile();
    interface_state.command_input = not_a_console;
  }
  void TearDown() override {
    // Set back before the close, so that command_input never points to a closed file.
    interface_state.command_input = stdin;
    std::fclose(not_a_console);
    InterpreterTest::TearDown();
  }
};

TEST_F(HelpTest, TopicsAreFoundInTheirOrder) {
  // Help topics have an order and spelling rules of their own, apart from the command lookup:
  // `help ed` finds edit although `ed` selects no command, and `help an` finds nothing although
  // `an` selects analyze.
  struct Case {
    const char* line;
    const char* begins;
  } cases[] = {
      {"help e", "edit is used"},
      {"help ed", "edit is used"},
      {"help ev", "evaluation <term>"},
      {"help set", "setboard <fen>"},
      {"help p", "pgn <tag>"},
      {"help l", "list is used"},
      {"help time", "time is used"},
      {"help test", "test <filename>"},
      {"help analyze", "analyze:"},
      {"help annotate", "annotate[h]"},
      {"help display", "display all"},
      {"help book", "the book command"},
      {"help an", "no help available for that command\n"},
      {"help tim", "no help available for that command\n"},
      {"help books", "no help available for that command\n"},
      {"help zzz", "no help available for that command\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), COMMAND_DONE) << c.line;
    // rfind with position 0 can match only at the very start, so this checks how the text begins.
    EXPECT_EQ(printed.rfind(c.begins, 0), 0u) << c.line << ":\n" << printed;
    EXPECT_EQ(printed.find("more..."), std::string::npos) << c.line;
  }
  run("help zzz");
  EXPECT_EQ(printed, "no help available for that command\n");
}

TEST_F(HelpTest, SummaryLinesAreDottedToTheDescriptionColumn) {
  EXPECT_EQ(run("help"), COMMAND_DONE);
  EXPECT_EQ(printed.find("more..."), std::string::npos);
  int lines = 0;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    std::string line = printed.substr(start, end - start);
    start = end + 1;
    lines++;
    // Index 27 is read below, so a shorter line has to end the test here.
    ASSERT_GT(line.size(), 27u) << line;
    // A continuation line is indented to the column, a command line dotted to it.
    std::string lead = line.substr(0, 27);
    // The lead fills columns 0 to 26. `!command` has 8 characters, so 19 dots bring it to column
    // 27, where the description begins.
    if (line[0] == ' ') EXPECT_EQ(lead, std::string(27, ' ')) << line;
    else EXPECT_EQ(line[26], '.') << line;
    // Together with the next check this fixes the start of the description: neither dots nor
    // blanks may run on past the lead.
    EXPECT_NE(line[27], '.') << line;
    EXPECT_NE(line[27], ' ') << line;
  }
  // 78 lines in all, continuation lines included; adding or removing a help line means changing
  // this sum.
  EXPECT_EQ(lines, 30 + 26 + 22);
  EXPECT_EQ(printed.rfind("!command...................", 0), 0u);
  EXPECT_NE(printed.find("\nxboard.....................sets xboard"), std::string::npos);
}

}  // namespace
