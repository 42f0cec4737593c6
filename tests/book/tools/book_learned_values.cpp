// Prints the learned value of book moves, read by the tests' own book reader:
// book_learned_values <book file> <FEN> <SAN>... gives one "SAN value" line per
// move ("SAN none" when the book has no record of it).
#include <cstdio>
#include <string>

#include "../book_test_helpers.h"
#include "board/make_move.h"
#include "board/notation.h"
#include "board/tables.h"
#include "core/context.h"
#include "test_support.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: book_learned_values <book file> <FEN> <SAN>...\n");
    return 2;
  }
  DecodedBook book = decode_book_bytes(read_file(argv[1]));
  if (!book.well_formed) {
    std::printf("damaged book: %s\n", book.fault.c_str());
    return 1;
  }
  for (int i = 3; i < argc; i++) {
    const int wtm = set_up_fen(argv[2]);
    SearchContext* context = &main_context();
    PackedMove move = parse_move_algebraic(context, argv[i], 1, wtm, 1, 0);
    if (!move) {
      std::printf("%s illegal\n", argv[i]);
      continue;
    }
    const uint64_t before = context->position.hash_key;
    apply_move(context, 1, move, wtm);
    const uint64_t top = 0xFFFF000000000000ull;
    const uint64_t key = (before & top) | ((context->position.hash_key ^ side_keys[wtm]) & ~top);
    const DecodedRecord* record = find_record(book, key);
    if (record) std::printf("%s %.4f\n", argv[i], double(record->learn_value));
    else std::printf("%s none\n", argv[i]);
  }
  return 0;
}
