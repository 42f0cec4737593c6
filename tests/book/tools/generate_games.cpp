// Writes generated games as a PGN file: generate_games <games> <seed> <file>.
#include <cstdio>
#include <cstdlib>

#include "../game_generator.h"
#include "test_support.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: generate_games <games> <seed> <file>\n");
    return 2;
  }
  prepare_engine_for_tests();
  std::string pgn = generate_pgn_games(std::atoi(argv[1]), uint32_t(std::strtoul(argv[2], nullptr, 10)));
  FILE* out = std::fopen(argv[3], "w");
  // The order matters: the file is closed only after a complete write, and the result of closing
  // counts too, because buffered data may reach the disk only then and fail there.
  if (!out || std::fwrite(pgn.data(), 1, pgn.size(), out) != pgn.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "generate_games: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
