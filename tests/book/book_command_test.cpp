/*
 * Feeds literal lines to the `book` and `bookw` command handlers and compares what they print, and
 * the settings and streams they leave behind, with fixed expectations. Settings, book streams and
 * the transcript pointer are globals shared with the engine, so the tests that change them put
 * them back before they end. A last table test checks how annotation marks turn into mask bits,
 * without going through a command.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "book/book_builder.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "book_test_helpers.h"
#include "control/book_commands.h"
#include "control/commands.h"
#include "core/state.h"
#include "test_support.h"

namespace {

TEST(BookCommand, EveryFormSetsItsSettingAndSaysSo) {
  prepare_engine_for_tests();
  reset_settings_for_tests();
  book_choice_settings = BookChoiceSettings{};
  struct Case {
    const char* line;
    const char* printed;
  };
  // Rows run in order against one set of settings, and the checks after the loop see the sum of
  // them. Width 3, for example, has to survive the three refused width lines that follow it, and
  // `book off` comes last so that both streams are closed when they are checked.
  const Case cases[] = {
      {"book random 0", "play best book line after search.\n"},
      {"book random 1", "choose from book moves randomly (using weights.)\n"},
      {"book random 7", "valid options are 0-1.\n"},
      {"book random", "usage:  book random <n>\n"},
      {"book random abc", "ERROR.  book random must be a number from 0 to 1.\n"},
      {"book random 1x", "ERROR.  book random must be a number from 0 to 1.\n"},
      {"book trigger 12", "search book moves if the most popular was not played\nat least 12 times.\n"},
      {"book trigger", "usage:  book trigger <n>\n"},
      {"book width 3", "choose from 3 best moves.\n"},
      {"book width", "usage:  book width <n>\n"},
      {"book width 99999999999999999999", "ERROR.  book width must be a number from 0 to 256.\n"},
      {"book width -1", "ERROR.  book width must be a number from 0 to 256.\n"},
      {"book trigger 99999999999", "ERROR.  book trigger must be a number from 0 to 1000000000.\n"},
      {"book mask accept !", ""},
      {"book mask reject ?", ""},
      {"book mask accept", "usage:  book mask accept|reject value\n"},
      {"book mask other ?", "usage:  book mask accept|reject value\n"},
      {"book nonsense", "usage:  book [option] [filename] [maxply] [minplay]\n"},
      {"book", "usage:  book [option] [filename] [maxply] [minplay]\n"},
      {"book create", "usage:  <binfile> create <pgn-filename> maxply [minplay] [win/lose %]\n"},
      {"book off", "book file disabled.\n"},
  };
  // Every message reaches the transcript too.
  FILE* saved_transcript = interface_state.transcript_file;
  FILE* transcript = std::tmpfile();
  interface_state.transcript_file = transcript;
  for (const Case& c : cases) {
    // Marks where this row's text will start, so that it is compared with its own output and not
    // with the whole transcript so far.
    long logged_from = std::ftell(transcript);
    EXPECT_EQ(run_book_line(c.line), c.printed) << c.line;
    // The seek is also what lets the stream change from writing to reading. Reading on to the end
    // of the file then leaves the position there, where the next row may write again.
    std::fseek(transcript, logged_from, SEEK_SET);
    std::string logged;
    // `ch` is an int so that EOF stays distinct from a byte of value 255.
    for (int ch; (ch = std::fgetc(transcript)) != EOF;) logged += char(ch);
    EXPECT_EQ(logged, c.printed) << c.line;
  }
  // The global pointer is restored before the close, so it is not left on a closed file.
  interface_state.transcript_file = saved_transcript;
  std::fclose(transcript);
  EXPECT_EQ(book_choice_settings.pick_random, 7);
  EXPECT_EQ(book_choice_settings.trigger_count, 12);
  EXPECT_EQ(options.book_width, 3);
  // accept "!" took the good bit out of the reject mask; reject "?" then took "?" out of accept.
  EXPECT_EQ(book_choice_settings.mark_accept, 0x08);
  EXPECT_EQ(book_choice_settings.mark_reject, 0x02);
  EXPECT_EQ(book_files.main_book_stream, nullptr);
  EXPECT_EQ(book_files.small_book_file, nullptr);
  book_choice_settings = BookChoiceSettings{};
  reset_settings_for_tests();
}

TEST(BookCommand, OnOpensTheBooksOfTheBookDirectory) {
  prepare_engine_for_tests();
  std::string directory = make_temporary_directory();
  write_text_file(directory + "/games.pgn", "[Site \"s\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n");
  // The first word is the book's path without its extension, so this writes book.bin into the
  // directory. The build leaves that book open, hence the `book off` next: with a stream still
  // open, `book on` would print nothing.
  run_book_line(directory + "/book create " + directory + "/games.pgn 10");
  run_book_line("book off");
  std::snprintf(options.bookpath, sizeof options.bookpath, "%s", directory.c_str());
  EXPECT_EQ(run_book_line("book on"), "book file enabled.\n");
  EXPECT_NE(book_files.main_book_stream, nullptr);
  EXPECT_EQ(run_book_line("book on"), "");  // already open: nothing
  run_book_line("book off");
  reset_settings_for_tests();
}

TEST(BookCommand, CreateWaitsWhileASearchRuns) {
  prepare_engine_for_tests();
  // The flag alone stands for a running search; none is started. It is cleared again before the
  // checks, so that later tests do not find the engine busy.
  interface_state.ponder_search_running = 1;
  int result = 0;
  std::string printed = run_command_handler(command_book, "book create games.pgn 20", &result);
  interface_state.ponder_search_running = 0;
  EXPECT_EQ(result, COMMAND_BUSY);
  EXPECT_EQ(printed, "");
}

TEST(BookCommand, BookwShowsAndSetsTheOrderingWeights) {
  prepare_engine_for_tests();
  reset_settings_for_tests();
  // Without arguments the four weights are listed. These are the values after a reset, the
  // starting point for the checks below.
  EXPECT_EQ(run_command_handler(command_bookw, "bookw"),
            "frequency (freq)..............1.00\nstatic evaluation (eval)......0.50\n"
            "learning (learn)..............1.00\nCAP (CAP score)...............0.70\n");
  run_command_handler(command_bookw, "bookw freq 0.25");
  // A name without a number sets that weight to zero: CAP goes from 0.70 to 0, and the lower-case
  // line after it must leave the zero alone.
  run_command_handler(command_bookw, "bookw CAP");
  run_command_handler(command_bookw, "bookw cap 3");  // the word is CAP
  // An infinite or huge weight would make the ordering values overflow: refused, kept.
  EXPECT_EQ(run_command_handler(command_bookw, "bookw eval 1e400"),
            "ERROR.  bookw eval must be a number from -1000 to 1000.\n");
  // NaN compares false with both limits, so a check for "below the minimum or above the maximum"
  // alone would let it through.
  EXPECT_EQ(run_command_handler(command_bookw, "bookw learn nan"),
            "ERROR.  bookw learn must be a number from -1000 to 1000.\n");
  EXPECT_EQ(run_command_handler(command_bookw, "bookw eval abc"),
            "ERROR.  bookw eval must be a number from -1000 to 1000.\n");
  EXPECT_EQ(run_command_handler(command_bookw, "bookw learn 2x"),
            "ERROR.  bookw learn must be a number from -1000 to 1000.\n");
  EXPECT_FLOAT_EQ(options.bookw_eval, 0.5f);
  EXPECT_FLOAT_EQ(options.bookw_learn, 1.0f);
  EXPECT_FLOAT_EQ(options.bookw_freq, 0.25f);
  EXPECT_FLOAT_EQ(options.bookw_cap, 0.0f);
  reset_settings_for_tests();
}

TEST(BookCommand, AnnotationMarksBecomeBits) {
  struct Case {
    const char* text;
    int bits;
  };
  const Case cases[] = {{"", 0},      {"?", 0x02},  {"??", 0x01}, {"!", 0x08},    {"!!", 0x10},
                        {"!?", 0x0a}, {"?!", 0x0a}, {"=", 0x04},  {"!!??", 0x11}, {"x", 0}};
  for (const Case& c : cases) EXPECT_EQ(annotation_suffix_bits(c.text), c.bits) << c.text;
}

}  // namespace
