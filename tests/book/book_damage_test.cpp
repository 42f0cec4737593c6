/*
 * Builds one good book, derives broken copies from it by cutting the file or overwriting single
 * words, and probes each copy from the starting position through `choose_book_move`. A probe must
 * report no book move, and a damage message may appear on the first probe of a copy but not on the
 * second. A second test starts the whole program beside a file of noise and expects it to search
 * for its move instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>

#include "board/output.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "book_test_helpers.h"
#include "core/state.h"
#include "test_support.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Writes the low byte first, as the book file stores its words. The caller must leave four bytes
// from `at` onwards.
void put_word(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = char(value >> (8 * i));
}

uint32_t get_word(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // The cast to uint8_t matters: a plain char may be signed, and a byte of 0x80 or more would then
  // spread ones over the higher bytes.
  for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

// Every way a book file can be broken that a probe must survive.
TEST(DamagedBook, IsOutOfBookWithOneMessageAndNeverReadPast) {
  SearchContext* main = prepare_search_for_tests();
  std::string directory = make_temporary_directory();
  std::string pgn;
  for (int i = 0; i < 5; i++) pgn += "[Site \"s\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n";
  write_text_file(directory + "/games.pgn", pgn);
  run_book_line(directory + "/book create " + directory + "/games.pgn 10");
  close_main_book();
  const std::string good = read_file(directory + "/book.bin");
  ASSERT_GT(good.size(), 131076u);
  // The top 15 bits of a key pick one of the 32768 buckets. They come from the position before the
  // move, so the key of 1. e4 leads to the bucket that a probe of START reads.
  const size_t start_bucket = size_t(expected_book_key({"e4"}) >> 49);
  const size_t cluster = get_word(good, 4 * start_bucket);

  std::mt19937 random(7);
  std::string noise(200000, 0);
  for (char& c : noise) c = char(random());
  // The last four bytes, where the layout keeps its version word, get a fixed value, so the rest
  // of the file is what is random.
  put_word(noise, noise.size() - 4, 19 << 16 | 7);

  struct Case {
    const char* what;
    std::string bytes;
    bool message;
  };
  std::vector<Case> cases;
  // Index entries take 4 bytes, so the whole index is 131072 bytes long and 70000 ends it after
  // entry 17500.
  cases.push_back({"truncated inside the index", good.substr(0, 70000), true});
  cases.push_back({"truncated inside the clusters", good.substr(0, good.size() - 30), true});
  cases.push_back({"random bytes", noise, true});
  std::string huge = good;
  put_word(huge, cluster, 0x7fffffff);
  cases.push_back({"a huge cluster count", huge, true});
  std::string negative = good;
  put_word(negative, cluster, uint32_t(-3));
  cases.push_back({"a negative cluster count", negative, true});
  std::string inside_index = good;
  // Offset 100 lies below 131072, the first byte after the index, so no cluster can begin there.
  put_word(inside_index, 4 * start_bucket, 100);
  cases.push_back({"an index entry inside the index", inside_index, true});
  std::string past_end = good;
  put_word(past_end, 4 * start_bucket, uint32_t(good.size() + 1000));
  cases.push_back({"an index entry past the end", past_end, true});
  std::string foreign_keys = good;
  // Skips the 4-byte count and takes the key's highest byte. Flipping 0x40 there changes key bit
  // 62, which is bit 13 of the bucket number, so the record belongs 8192 buckets away.
  foreign_keys[cluster + 4 + 7] = char(foreign_keys[cluster + 4 + 7] ^ 0x40);
  cases.push_back({"a record from another bucket", foreign_keys, true});
  std::string no_entry = good;
  // A negative entry marks a bucket without a cluster, which is ordinary in a good book, so no
  // message is expected.
  put_word(no_entry, 4 * start_bucket, uint32_t(-5));
  cases.push_back({"a negative index entry", no_entry, false});

  reset_settings_for_tests();
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    std::string path = directory + "/damaged" + std::to_string(i) + ".bin";
    write_text_file(path, c.bytes);
    book_files.main_book_stream = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(book_files.main_book_stream, nullptr);
    for (int probe = 0; probe < 2; probe++) {
      int wtm = set_up_fen(START);
      // Starts at 1 so that the 0 checked below has to come from the call.
      int found = 1;
      std::string printed = capture_output([&] { found = choose_book_move(main, wtm, 0); });
      EXPECT_EQ(found, 0) << c.what;
      bool message = printed.find("book file is damaged, truncated or not a book") != std::string::npos;
      EXPECT_EQ(message, c.message && probe == 0) << c.what << ": " << printed;
    }
    close_main_book();
  }
}

// The engine started on a damaged book.bin plays on without it.
TEST(DamagedBook, TheEnginePlaysOnWithADamagedBookFile) {
  std::string directory = make_temporary_directory();
  std::mt19937 random(11);
  std::string noise(150000, 0);
  for (char& c : noise) c = char(random());
  put_word(noise, noise.size() - 4, 19 << 16 | 7);
  write_text_file(directory + "/book.bin", noise);
  ProgramRun run = run_program(directory, "", "sd 3\nmove\nquit\n");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("book file is damaged"), std::string::npos) << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("White\\(1\\): ([a-h][1-8]|N[a-h]) \n"))) << run.output;
  // A choice from the book prints a "book moves" line, so its absence shows that the move came
  // from the search.
  EXPECT_EQ(run.output.find("book moves"), std::string::npos) << run.output;
}

}  // namespace
