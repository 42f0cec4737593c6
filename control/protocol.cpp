#include "control/protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/numbers.h"
#include "board/output.h"
#include "book/book_files.h"
#include "book/learning.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/interface_settings.h"
#include "core/state.h"
#include "platform/signals.h"
#include "search/root.h"

namespace {

int cpu_count_for_greeting() { return std::max(options.mt, 1); }

bool tag_names_engine(const char* tag) { return std::strncmp(tag, "Pelkar", 6) == 0; }

// Opponent texts are cut to the tag's size, never written past it.
void set_tag(char (&tag)[128], const char* text) { std::snprintf(tag, sizeof tag, "%s", text); }

// Pings not answered yet, oldest first: each gets its own answer, in order.
std::vector<int> owed_pings;

// The engine's move of a search that `force` or `result` overtook is not sent.
void withdraw_engine_move() {
  if (!interface_state.search_on_own_time) return;
  interface_state.engine_move_withdrawn = 1;
  stop_flags.stop_all_searches = 1;
}

// The blocker list raises the pawn-mobility scale by half. Repeated `name`
// lines (one per game, or several in one) must not compound it, so the raise
// is made from the value it had before and kept while nobody changes it.
int bscale_before_raise = 0;
int bscale_after_raise = -1;

void raise_bscale_for_blocker() {
  if (options.bscale != bscale_after_raise) bscale_before_raise = options.bscale;
  options.bscale = bscale_before_raise * 3 / 2;
  bscale_after_raise = options.bscale;
}

void open_special_opening_book(int index, const char* player) {
  const char* file_name = player_lists[6].books[index];
  FILE* book = std::fopen(file_name, "rb");
  if (!book) {
    write_output_masked(DISPLAY_ALWAYS, "Error!  unable to open %s for player %s.\n", file_name, player);
    return;
  }
  // The one this command opened before goes; a `test` or `bench` may have closed it already.
  close_book_stream(book_files.player_book_stream);
  book_files.player_book_stream = book;
  book_files.small_book_file = book;
}

void apply_player_lists(const char* name) {
  char lower[128];
  std::snprintf(lower, sizeof lower, "%s", name);
  for (char* c = lower; *c; c++) *c = char(std::tolower(static_cast<unsigned char>(*c)));
  if (options.tournament != 1) {
    if (find_in_player_list("B", lower) >= 0) raise_bscale_for_blocker();
    if (find_in_player_list("AK", lower) >= 0) options.kibitz = 4;
    if (find_in_player_list("C", lower) >= 0) {
      write_output_masked(DISPLAY_GENERAL, "playing a computer!\n");
      options.computer = 1;
      options.book_width = 2;
      options.usage = 0;
    }
    if (find_in_player_list("GM", lower) >= 0) {
      write_output_masked(DISPLAY_GENERAL, "playing a GM!\n");
      options.book_width = 3;
      options.resign = std::min<int8_t>(options.resign, 6);
      options.draws_accepted = 1;
      options.resign_after_moves = 4;
      options.offer_draw_after_moves = 4;
      options.kibitz = 0;
    }
    if (find_in_player_list("IM", lower) >= 0) {
      write_output_masked(DISPLAY_GENERAL, "playing an IM!\n");
      options.resign_after_moves = 5;
      options.book_width = 4;
      options.resign = std::min<int8_t>(options.resign, 9);
      options.offer_draw_after_moves = 4;
      options.draws_accepted = 1;
      options.kibitz = 0;
    }
    int special = find_in_player_list("SO", lower);
    if (special >= 0) {
      write_output_masked(DISPLAY_GENERAL, "playing a special opening player!\n");
      open_special_opening_book(special, lower);
    }
  }
  if (player_lists[4].count > 0 && find_in_player_list("P", lower) < 0) {
    std::printf("tellics abort\n");
    std::fflush(stdout);
  }
}

}  // namespace

bool take_engine_move_withdrawal() {
  bool withdrawn = interface_state.engine_move_withdrawn || interface_state.new_game_pending;
  interface_state.engine_move_withdrawn = 0;
  return withdrawn;
}

int command_xboard(SearchContext*) {
  if (interface_state.xboard_mode) return COMMAND_DONE;
  ignore_interrupt_signal();
  ignore_broken_pipe_signal();
  interface_state.xboard_mode = 1;
  options.display &= 0xf40;
  options.ansi = 0;
  std::printf("\n");
  std::printf("tellicsnoalias set 1 Pelkar v%s (%d cpus)\n", version_text, cpu_count_for_greeting());
  std::printf("tellicsnoalias kibitz Hello from Pelkar v%s! (%d cpus)\n", version_text, cpu_count_for_greeting());
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_protover(SearchContext*) {
  long long version = 0;
  if (word_count < 2 || !parse_whole_number(word_vector[1], &version) || version <= 0 || version > 3) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR, bogus xboard protocol version received.\n");
    return COMMAND_DONE;
  }
  if (version == 1) return COMMAND_DONE;
  write_output_masked(DISPLAY_ALWAYS, "feature ping=1 setboard=1 san=1 time=1 draw=1\n");
  write_output_masked(DISPLAY_ALWAYS, "feature sigint=0 sigterm=0 reuse=1 analyze=1\n");
  write_output_masked(DISPLAY_ALWAYS, "feature myname=\"Pelkar-%s\" name=1\n", version_text);
  write_output_masked(DISPLAY_ALWAYS, "feature playother=1 colors=0\n");
  write_output_masked(DISPLAY_ALWAYS, "feature variants=\"normal,nocastle\"\n");
  write_output_masked(DISPLAY_ALWAYS, "feature done=1\n");
  interface_state.features_done_sent = 1;
  return COMMAND_DONE;
}

int command_rejected(SearchContext*) {
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  feature %s rejected by xboard\n", word_count > 1 ? word_vector[1] : "");
  return COMMAND_DONE;
}

int command_ping(SearchContext*) {
  const char* typed = word_count > 1 ? word_vector[1] : "0";
  // A ping answers for every line before it: during the engine's own search
  // the move comes first, so the answer waits for it; idle, the main loop
  // answers before its next read. Pondering and analysis owe nothing.
  if (interface_state.ponder_search_running || interface_state.analyzing) {
    answer_owed_pings();
    write_output_masked(DISPLAY_ALWAYS, "pong %s\n", typed);
    return COMMAND_DONE;
  }
  long long number;
  if (!read_number_in_range(typed, INT32_MIN, INT32_MAX, "the ping number", &number)) return COMMAND_DONE;
  if (number) owed_pings.push_back(int(number));
  return COMMAND_DONE;
}

void answer_owed_pings() {
  for (int number : owed_pings) write_output_masked(DISPLAY_ALWAYS, "pong %d\n", number);
  owed_pings.clear();
}

void name_engine_as_player(int side) {
  char(&mine)[128] = side == WHITE ? pgn_tags.white : pgn_tags.black;
  char(&theirs)[128] = side == WHITE ? pgn_tags.black : pgn_tags.white;
  if (tag_names_engine(mine)) return;
  if (tag_names_engine(theirs)) {
    std::swap(mine, theirs);
    return;
  }
  // Both names came from elsewhere (a game read in): the engine's side takes its name.
  char engine_name[128];
  std::snprintf(engine_name, sizeof engine_name, "Pelkar %s", version_text);
  set_tag(mine, engine_name);
}

int command_go(SearchContext*) {
  if (search_is_running()) return COMMAND_BUSY;
  // A mated or stalemated side has no move to search for; the position stays.
  if (game.game_over) {
    write_output_masked(DISPLAY_ALWAYS, "the game is over.\n");
    return COMMAND_DONE;
  }
  name_engine_as_player(game.side_to_move);
  game.force = 0;
  return COMMAND_START_SEARCH;
}

int command_force(SearchContext* root) {
  if (!interface_state.xboard_mode) {
    // At the console a search is only stopped; `force <move>` is the game record's.
    if (search_is_running()) return COMMAND_RESTART_INPUT;
    return command_force_move(root);
  }
  // An interface that sends `force` expects no move from the search it interrupts.
  withdraw_engine_move();
  game.force = 1;
  return COMMAND_RESTART_INPUT;
}

int command_playother(SearchContext*) {
  game.force = 0;
  return COMMAND_DONE;
}

int command_post(SearchContext*) {
  options.post = 1;
  return COMMAND_DONE;
}

int command_nopost(SearchContext*) {
  options.post = 0;
  return COMMAND_DONE;
}

int command_ics(SearchContext*) {
  interface_state.ics_mode = 1;
  options.display &= ~DISPLAY_MOVES;
  return COMMAND_DONE;
}

int command_kibitz(SearchContext*) {
  if (word_count < 2) {
    std::printf("usage:  kibitz <level>\n");
    return COMMAND_DONE;
  }
  long long level;
  if (!read_number_in_range(word_vector[1], 0, 15, "the kibitz level", &level)) return COMMAND_DONE;
  options.kibitz = int(level);
  return COMMAND_DONE;
}

int command_whisper(SearchContext*) {
  if (word_count < 2) {
    std::printf("usage:  whisper <level>\n");
    return COMMAND_DONE;
  }
  long long level;
  if (!read_number_in_range(word_vector[1], 0, 15, "the whisper level", &level)) return COMMAND_DONE;
  options.kibitz = int(level) + 16;
  return COMMAND_DONE;
}

int command_channel(SearchContext*) {
  // "=" and "/" stay inside the title.
  word_count = split_into_words(input_line, word_vector, " \t;");
  if (word_count < 2) {
    std::printf("usage:  channel <n> [title]\n");
    return COMMAND_DONE;
  }
  long long channel_read;
  if (!read_number_in_range(word_vector[1], 0, INT32_MAX, "the channel", &channel_read)) return COMMAND_DONE;
  int channel = channel_read < 0 || channel_read > INT32_MAX ? 0 : int(channel_read);
  if (channel != 0) options.channel = channel;
  char* out = options.channel_title;
  const char* end = options.channel_title + sizeof options.channel_title - 1;
  if (word_count > 2)
    for (const char* c = word_vector[2]; *c && out < end; c++)
      if (*c != '*') *out++ = *c;
  *out = 0;
  return COMMAND_DONE;
}

int command_draw(SearchContext*) {
  if (word_count < 2) {
    game.opponent_draw_offer = 1;
    return COMMAND_DONE;
  }
  const char* word = word_vector[1];
  if (!std::strcmp(word, "accept")) {
    options.draws_accepted = 1;
    write_output_masked(DISPLAY_GENERAL, "accept draw offers\n");
  } else if (!std::strcmp(word, "decline")) {
    options.draws_accepted = 0;
    write_output_masked(DISPLAY_GENERAL, "decline draw offers\n");
  } else if (!std::strcmp(word, "offer")) {
    options.offer_draws = 1;
    write_output_masked(DISPLAY_GENERAL, "offer draws\n");
  } else if (!std::strcmp(word, "nooffer")) {
    options.offer_draws = 0;
    write_output_masked(DISPLAY_GENERAL, "do not offer draws\n");
  } else {
    write_output_masked(DISPLAY_GENERAL, "usage: draw accept|decline|offer|nooffer\n");
  }
  return COMMAND_DONE;
}

int command_resign(SearchContext*) {
  if (word_count < 2) {
    const char* result = game.engine_side == WHITE ? "1-0" : "0-1";
    write_output_masked(DISPLAY_ALWAYS, "result %s\n", result);
    set_tag(pgn_tags.result, result);
    return COMMAND_DONE;
  }
  long long pawns;
  // The threshold is kept in one byte.
  if (!read_number_in_range(word_vector[1], 0, 127, "the resign threshold in pawns", &pawns)) return COMMAND_DONE;
  options.resign = int8_t(pawns);
  if (options.resign) write_output_masked(DISPLAY_GENERAL, "threshold set to %d pawns.\n", options.resign);
  else write_output_masked(DISPLAY_GENERAL, "disabled resignations.\n");
  return COMMAND_DONE;
}

int command_result(SearchContext* root) {
  // "1/2-1/2" stays one word.
  word_count = split_into_words(input_line, word_vector, " \t;=");
  if (word_count < 2) return COMMAND_DONE;
  const char* result = word_vector[1];
  if (!std::strcmp(result, "1-0") || !std::strcmp(result, "0-1") || !std::strcmp(result, "1/2-1/2")) {
    set_tag(pgn_tags.result, result);
    withdraw_engine_move();
  }
  // Result learning when the engine lost.
  if (!std::strcmp(result, "1-0") && game.engine_side == BLACK) learn_game_lost_by(root, BLACK);
  if (!std::strcmp(result, "0-1") && game.engine_side == WHITE) learn_game_lost_by(root, WHITE);
  return COMMAND_DONE;
}

int command_name(SearchContext*) {
  if (word_count < 2) {
    std::printf("usage:  name <name>\n");
    return COMMAND_DONE;
  }
  const char* name = word_vector[1];
  char engine_name[128];
  std::snprintf(engine_name, sizeof engine_name, "Pelkar %s", version_text);
  if (game.side_to_move == WHITE) {
    set_tag(pgn_tags.white, name);
    set_tag(pgn_tags.black, engine_name);
  } else {
    set_tag(pgn_tags.black, name);
    set_tag(pgn_tags.white, engine_name);
  }
  write_output_masked(DISPLAY_GENERAL, "Pelkar %s vs %s\n", version_text, name);
  apply_player_lists(name);
  std::printf("tellicsnoalias kibitz Hello from Pelkar v%s! (%d cpus)\n", version_text, cpu_count_for_greeting());
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_variant(SearchContext* root) {
  if (search_is_running()) return COMMAND_BUSY;
  std::printf("command=[%s]\n", input_line);
  std::fflush(stdout);
  // The variant is named right after `new`: its game starts from the standard
  // array without castling rights, kept as the start text so that take-backs
  // replay it the same way.
  if (word_count > 1 && !std::strcmp(word_vector[1], "nocastle"))
    execute_command_text(root, "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
  // An interface names the variant right after `new`, before either side has
  // moved: starting a search here would make the engine move out of turn.
  return COMMAND_DONE;
}

int command_bk(SearchContext*) {
  std::printf("\t%s\n\n", game.book_reply_text);
  std::fflush(stdout);
  return interface_state.xboard_mode ? COMMAND_DONE : COMMAND_NOT_RECOGNISED;
}

int command_status(SearchContext*) {
  if (!interface_state.xboard_mode) return COMMAND_NOT_RECOGNISED;
  std::printf("stat01: 0 0 0 0 0\n");
  std::fflush(stdout);
  return COMMAND_DONE;
}
