#include "control/learning_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/numbers.h"
#include "board/output.h"
#include "book/learning.h"
#include "book/learning_import.h"
#include "book/position_learning.h"
#include "control/commands.h"
#include "control/game_keeping.h"
#include "core/state.h"

int command_learn(SearchContext*) {
  // The three kinds are the bits 1, 2 and 4; anything else is refused and the flags stay.
  long long kinds = 0;
  if (word_count == 2) {
    if (!read_number_in_range(word_vector[1], 0, 7, "learn", &kinds)) return COMMAND_DONE;
    options.learn = int(kinds);
  }
  write_output_masked(DISPLAY_GENERAL, "book learning %s\n", options.learn & BOOK_LEARNING ? "enabled" : "disabled");
  write_output_masked(DISPLAY_GENERAL, "result learning %s\n",
                      options.learn & RESULT_LEARNING ? "enabled" : "disabled");
  write_output_masked(DISPLAY_GENERAL, "position learning %s\n",
                      options.learn & POSITION_LEARNING ? "enabled" : "disabled");
  return COMMAND_DONE;
}

int command_store(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  store <value>\n");
    return COMMAND_DONE;
  }
  // The refusal names the range in pawns: -32 to 32 is what is taken.
  double pawns = 0;
  if (!parse_decimal_number(word_vector[1], &pawns) || pawns < -32.0 || pawns > 32.0) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  -32 <= score <= 32 is an acceptable value\n");
    return COMMAND_DONE;
  }
  store_lesson_by_hand(root, game.side_to_move, pawns_to_centipawns(pawns));
  return COMMAND_DONE;
}

int command_import(SearchContext* root) {
  // Split again without "/", so that file names keep it.
  word_count = split_into_words(input_line, word_vector, " \t;=");
  if (word_count < 2) {
    std::printf("usage:  import <filename> [clear]\n");
    return COMMAND_DONE;
  }
  // The import replays its lines on the main board: the game in progress comes back after.
  KeptGame kept;
  keep_game_in_progress(&kept);
  import_command(root, word_count - 1, word_vector + 1);
  put_back_game_in_progress(kept);
  return COMMAND_DONE;
}
