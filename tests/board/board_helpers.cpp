#include "board_helpers.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "control/state.h"
#include "test_support.h"

int set_position(const std::string& fen) {
  SearchContext* main = prepare_engine_for_tests();
  static char storage[32][128];
  char* words[32];
  std::istringstream in(fen);
  std::string word;
  int count = 0;
  while (count < 32 && in >> word) {
    std::snprintf(storage[count], sizeof storage[count], "%s", word.c_str());
    words[count] = storage[count];
    count++;
  }
  setup_position_from_fen(&main->ply_state[0], count, words, 0);
  return game.side_to_move;
}

uint64_t perft_count(int depth) {
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  main->move_list_bounds[1] = main->move_storage;
  perft_leaf_count = 0;
  count_perft_leaves(main, 1, depth, game.side_to_move);
  return perft_leaf_count;
}

std::vector<SuitePosition> read_perft_suite() {
  std::vector<SuitePosition> suite;
  std::ifstream file(PELKAR_SHARED_DATA "/perftsuite.epd");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    SuitePosition position;
    std::getline(fields, position.fen, ';');
    std::string part;
    while (std::getline(fields, part, ';')) {
      std::istringstream depth_field(part);
      std::string label;
      uint64_t count;
      if (depth_field >> label >> count) position.counts.push_back(count);
    }
    if (!position.fen.empty()) suite.push_back(position);
  }
  return suite;
}

std::vector<PackedMove> legal_moves(SearchContext* context, int ply, int wtm) {
  PackedMove list[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, ply, wtm, list);
  end = produce_quiet_moves(context, ply, wtm, end);
  std::vector<PackedMove> legal;
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, wtm);
    const BoardState& p = context->position;
    if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm)) legal.push_back(*m);
    retract_move(context, ply, *m, wtm);
  }
  return legal;
}
