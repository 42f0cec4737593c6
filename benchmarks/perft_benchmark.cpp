// Perft speed and deep perft checks, kept out of the test run because they take
// seconds to minutes.
//   perft_benchmark          perft 6 of the start position and perft 5 of the
//                            second suite position, with leaves per second
//   perft_benchmark deep F   every position of the EPD file F to its deepest
//                            listed depth (status 1 on any mismatch)
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "board/perft.h"
#include "board/position.h"
#include "board/tables.h"
#include "control/commands.h"
#include "control/startup.h"
#include "core/state.h"
#include "search/memory.h"

namespace {

void start_up() { start_up_engine(START_UP_FOR_TESTS); }

// Counts the leaves `depth` plies below the game position, with ply 1 as the root. The total
// gathers in the global `perft_leaf_count`, which must be zeroed first or the previous count would
// be added in.
uint64_t count(int depth, double* seconds) {
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  // The move list of ply 1 starts at the beginning of the storage, whatever an earlier run left in
  // the bounds.
  main->move_list_bounds[1] = main->move_storage;
  perft_leaf_count = 0;
  auto start = std::chrono::steady_clock::now();
  count_perft_leaves(main, 1, depth, game.side_to_move);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return perft_leaf_count;
}

int run_speed() {
  const char* positions[2] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                              "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"};
  const int depths[2] = {6, 5};
  uint64_t total = 0;
  double total_seconds = 0;
  for (int i = 0; i < 2; i++) {
    setup_position_from_text(positions[i]);
    double seconds;
    uint64_t leaves = count(depths[i], &seconds);
    std::printf("%s perft %d: %" PRIu64 " leaves in %.2f s, %.1f million leaves per second\n", positions[i], depths[i],
                leaves, seconds, leaves / seconds / 1e6);
    total += leaves;
    total_seconds += seconds;
  }
  // Total leaves over total time, which weights each position by how long it ran; the mean of the
  // two printed rates would differ.
  std::printf("overall: %.1f million leaves per second\n", total / total_seconds / 1e6);
  return 0;
}

int run_deep(const char* path) {
  std::ifstream file(path);
  if (!file) {
    std::printf("cannot read %s\n", path);
    return 1;
  }
  std::string line;
  int failures = 0, positions = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string fen, part;
    // Everything before the first semicolon is the position. Blank lines, and lines that open with
    // a semicolon, are passed over and not counted.
    if (!std::getline(fields, fen, ';') || fen.empty()) continue;
    setup_position_from_text(fen.c_str());
    positions++;
    int depth = 0;
    while (std::getline(fields, part, ';')) {
      std::istringstream depth_field(part);
      std::string label;
      uint64_t expected;
      // A field reads as a label and a number: "D1 20" gives the label "D1" and 20 expected
      // leaves. A field that doesn't parse this way is skipped.
      if (!(depth_field >> label >> expected)) continue;
      // The depth is the number of fields parsed so far, not the number in the label, so the file
      // must list depths from 1 upwards without gaps. In "fen;D1 20;D2 400" the second field is
      // checked at depth 2.
      depth++;
      double seconds;
      uint64_t leaves = count(depth, &seconds);
      if (leaves != expected) {
        std::printf("MISMATCH %s depth %d: %" PRIu64 " counted, %" PRIu64 " expected\n", fen.c_str(), depth, leaves,
                    expected);
        failures++;
      }
    }
  }
  std::printf("%d positions, %d mismatches\n", positions, failures);
  // Becomes the exit status, so a script can tell a mismatch from a clean run.
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  start_up();
  // "deep" without a file name falls through to the speed run.
  if (argc >= 3 && !std::strcmp(argv[1], "deep")) return run_deep(argv[2]);
  return run_speed();
}
