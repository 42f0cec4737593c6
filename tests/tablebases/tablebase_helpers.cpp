/*
 * Turns short texts into men lists, table ids and table files for tests, numbering squares by rank
 * from a1 = 0 to h8 = 63.
 */
#include "tablebase_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <sstream>

#include "tablebases/registry.h"
#include "test_support.h"

int square_of(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

PieceSquareList make_men(const std::string& text) {
  PieceSquareList list;
  // -1 marks a slot with no man, since 0 is a1.
  list.fill(-1);
  int used[5] = {0, 0, 0, 0, 0};
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    int square = square_of(word.c_str() + 1);
    const std::string kinds = "PNBRQ";
    if (word[0] == 'K') {
      list[KING_SLOT] = square;
    } else {
      int kind = int(kinds.find(word[0]));
      // Three slots per kind, in the order of `kinds`: a second N goes to 3 * 1 + 1 = 4.
      list[3 * kind + used[kind]++] = square;
    }
  }
  return list;
}

int table_id(const std::string& name) {
  prepare_tablebase_descriptors();
  return find_table_id(name.c_str());
}

void write_table_file(const std::string& path, uint64_t bytes) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_GE(descriptor, 0) << path;
  // A pattern in the first bytes; the rest stays a hole.
  unsigned char pattern[256];
  // The cast wraps modulo 256: k = 7 gives 270, stored as 14.
  for (int k = 0; k < 256; k++) pattern[k] = uint8_t(k * 37 + 11);
  ASSERT_EQ(::write(descriptor, pattern, bytes < 256 ? bytes : 256), ssize_t(bytes < 256 ? bytes : 256));
  ASSERT_EQ(::ftruncate(descriptor, off_t(bytes)), 0);
  ::close(descriptor);
}

ScratchDirectory::ScratchDirectory() : path(make_temporary_directory()) {}
