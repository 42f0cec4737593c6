/*
 * Takes the text line in input_line, splits it into the shared word_count and word_vector, and
 * runs the handler of the first row of command_tests that accepts the words. Comment lines, shell
 * lines and lines that overflowed the split are dealt with before the table is searched. While a
 * search runs, the row's busy rule is applied before its handler is called. Handlers read their
 * arguments from the shared words or from input_line, so a command run from inside another
 * replaces what the outer one was reading. The result tells the caller whether the line was used
 * up, refused for now, or is no command at all.
 */
#include "control/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/output.h"
#include "control/analyze.h"
#include "control/annotate.h"
#include "control/book_commands.h"
#include "control/edit_mode.h"
#include "control/game_record.h"
#include "control/help.h"
#include "control/input.h"
#include "control/interface_settings.h"
#include "control/learning_commands.h"
#include "control/ponder.h"
#include "control/protocol.h"
#include "control/settings.h"
#include "control/startup.h"
#include "control/tablebase_commands.h"
#include "control/test_suite.h"
#include "control/test_tools.h"
#include "control/time_control.h"
#include "core/state.h"
#include "platform/console.h"

namespace {

// How a row recognises a line: by the whole first word, by a first word that may be shortened, by
// "create" as second word, or by the slashes of a FEN board field.
enum MatchKind : uint8_t { MATCH_EXACT, MATCH_LEAD, MATCH_SECOND_WORD_CREATE, MATCH_BARE_FEN };
// What a command does while a search runs.
enum BusyRule : uint8_t {
  // The handler may still refuse by itself: `book` has this rule because only its "create" form
  // must wait, and command_book checks that.
  BUSY_RUNS,                // acts at once
  BUSY_REFUSED,             // answers COMMAND_BUSY and changes nothing
  BUSY_RESTART,             // answers COMMAND_RESTART_INPUT and does nothing else
  BUSY_REFUSED_AT_CONSOLE,  // refused unless xboard or chess-server mode
};

// One row of the command table. Rows are tried from top to bottom and the first success ends the
// search, so a row's place matters as much as its contents.
struct CommandTest {
  // Compared with the first typed word for the exact and lead kinds. The other two kinds never
  // look at it; there it is only the name that find_command_name reports.
  const char* word;
  MatchKind match;
  BusyRule busy;
  CommandHandler handler;
};

// ---------------------------------------------------------------------------

int command_no_action(SearchContext*) { return COMMAND_DONE; }

// Words an xboard interface may send that need no action; at the console they
// are no commands.
int command_xboard_only(SearchContext*) { return interface_state.xboard_mode ? COMMAND_DONE : COMMAND_NOT_RECOGNISED; }

// No value is returned here, so end_engine must not come back.
int command_end(SearchContext*) { end_engine(); }

// Gives command_new, which is called without a context, the signature the table needs.
int command_new_game(SearchContext*) { return command_new(); }

// The order of the tests decides which command a shortened word means. `mt`
// and `smpmt` answer COMMAND_RESTART_INPUT themselves, after their usage check.
const CommandTest command_tests[] = {
    {".", MATCH_LEAD, BUSY_RUNS, command_status},
    {"accepted", MATCH_LEAD, BUSY_RUNS, command_no_action},
    {"adaptive", MATCH_LEAD, BUSY_RUNS, command_adaptive},
    {"alarm", MATCH_LEAD, BUSY_RUNS, command_alarm},
    {"analyze", MATCH_LEAD, BUSY_REFUSED, command_analyze},
    {"annotateh", MATCH_LEAD, BUSY_REFUSED, command_annotate},
    {"ansi", MATCH_LEAD, BUSY_RUNS, command_ansi},
    {"batch", MATCH_LEAD, BUSY_RUNS, command_batch},
    {"beep", MATCH_LEAD, BUSY_RUNS, command_xboard_only},
    {"bench", MATCH_LEAD, BUSY_RUNS, command_bench},
    {"bk", MATCH_LEAD, BUSY_RUNS, command_bk},
    {"white", MATCH_EXACT, BUSY_REFUSED, command_white},
    {"black", MATCH_EXACT, BUSY_REFUSED, command_black},
    {"bogus", MATCH_LEAD, BUSY_RUNS, command_xboard_only},
    {"bookw", MATCH_EXACT, BUSY_RUNS, command_bookw},
    {"book", MATCH_EXACT, BUSY_RUNS, command_book},
    {"create", MATCH_SECOND_WORD_CREATE, BUSY_RUNS, command_book},
    {"channel", MATCH_LEAD, BUSY_RUNS, command_channel},
    {"cache", MATCH_LEAD, BUSY_REFUSED, command_cache},
    {"clock", MATCH_LEAD, BUSY_RUNS, command_clock},
    {"computer", MATCH_LEAD, BUSY_RUNS, command_computer},
    {"display", MATCH_LEAD, BUSY_RUNS, command_display},
    {"depth", MATCH_EXACT, BUSY_RUNS, command_depth},
    {"draw", MATCH_LEAD, BUSY_RUNS, command_draw},
    {"drawscore", MATCH_LEAD, BUSY_RUNS, command_drawscore},
    {"easy", MATCH_LEAD, BUSY_REFUSED_AT_CONSOLE, command_easy},
    {"echo", MATCH_LEAD, BUSY_RUNS, command_no_action},
    {"title", MATCH_LEAD, BUSY_RUNS, command_no_action},
    {"edit", MATCH_LEAD, BUSY_REFUSED, command_edit},
    {"egtb", MATCH_LEAD, BUSY_REFUSED, command_egtb},
    {"end", MATCH_LEAD, BUSY_RUNS, command_end},
    {"quit", MATCH_LEAD, BUSY_RUNS, command_end},
    {"eot", MATCH_LEAD, BUSY_RUNS, command_no_action},
    {"evaluation", MATCH_LEAD, BUSY_REFUSED, command_evaluation},
    {"evtest", MATCH_LEAD, BUSY_REFUSED, command_evtest},
    {"exit", MATCH_LEAD, BUSY_RUNS, command_exit},
    {"extensions", MATCH_LEAD, BUSY_RUNS, command_extensions},
    {"flag", MATCH_EXACT, BUSY_RUNS, command_flag},
    {"flip", MATCH_LEAD, BUSY_REFUSED, command_flip},
    {"flop", MATCH_LEAD, BUSY_REFUSED, command_flop},
    {"force", MATCH_LEAD, BUSY_RUNS, command_force},
    {"go", MATCH_LEAD, BUSY_REFUSED, command_go},
    {"move", MATCH_LEAD, BUSY_REFUSED, command_go},
    {"history", MATCH_LEAD, BUSY_RUNS, command_history},
    {"hard", MATCH_LEAD, BUSY_RUNS, command_hard},
    {"hash", MATCH_LEAD, BUSY_REFUSED, command_hash},
    {"hashp", MATCH_LEAD, BUSY_REFUSED, command_hashp},
    {"help", MATCH_LEAD, BUSY_RUNS, command_help},
    {"hint", MATCH_EXACT, BUSY_RUNS, command_hint},
    {"ics", MATCH_LEAD, BUSY_RUNS, command_ics},
    {"import", MATCH_LEAD, BUSY_REFUSED, command_import},
    {"input", MATCH_LEAD, BUSY_REFUSED, command_input_file},
    {"info", MATCH_LEAD, BUSY_RUNS, command_info},
    {"kibitz", MATCH_LEAD, BUSY_RUNS, command_kibitz},
    {"learn", MATCH_LEAD, BUSY_RUNS, command_learn},
    {"level", MATCH_LEAD, BUSY_RUNS, command_level},
    {"list", MATCH_LEAD, BUSY_RUNS, command_list},
    {"load", MATCH_LEAD, BUSY_REFUSED, command_load},
    {"log", MATCH_LEAD, BUSY_RUNS, command_log},
    {"smpgroup", MATCH_LEAD, BUSY_RUNS, command_smpgroup},
    {"smpmin", MATCH_LEAD, BUSY_RUNS, command_smpmin},
    {"smpmt", MATCH_LEAD, BUSY_RUNS, command_mt},
    {"mt", MATCH_LEAD, BUSY_RUNS, command_mt},
    {"smproot", MATCH_LEAD, BUSY_RUNS, command_smproot},
    {"mn", MATCH_LEAD, BUSY_RUNS, command_mn},
    {"mode", MATCH_LEAD, BUSY_RUNS, command_mode},
    {"name", MATCH_LEAD, BUSY_RUNS, command_name},
    {"new", MATCH_LEAD, BUSY_RUNS, command_new_game},
    {"noise", MATCH_LEAD, BUSY_RUNS, command_noise},
    {"operator", MATCH_LEAD, BUSY_RUNS, command_operator},
    {"otime", MATCH_LEAD, BUSY_RUNS, command_otime},
    {"output", MATCH_LEAD, BUSY_RUNS, command_output},
    {"logpath", MATCH_LEAD, BUSY_RUNS, command_path},
    {"bookpath", MATCH_LEAD, BUSY_RUNS, command_path},
    {"tbpath", MATCH_LEAD, BUSY_REFUSED, command_path},
    {"perf", MATCH_LEAD, BUSY_REFUSED, command_perf},
    {"perft", MATCH_LEAD, BUSY_REFUSED, command_perft},
    {"pgn", MATCH_LEAD, BUSY_RUNS, command_pgn},
    {"ping", MATCH_EXACT, BUSY_RUNS, command_ping},
    {"playother", MATCH_EXACT, BUSY_RUNS, command_playother},
    {"ponder", MATCH_LEAD, BUSY_REFUSED, command_ponder},
    {"post", MATCH_EXACT, BUSY_RUNS, command_post},
    {"nopost", MATCH_EXACT, BUSY_RUNS, command_nopost},
    {"protover", MATCH_EXACT, BUSY_RUNS, command_protover},
    {"random", MATCH_LEAD, BUSY_RUNS, command_xboard_only},
    {"rating", MATCH_LEAD, BUSY_RUNS, command_rating},
    {"remove", MATCH_EXACT, BUSY_REFUSED, command_remove},
    {"reset", MATCH_LEAD, BUSY_REFUSED, command_reset},
    {"read", MATCH_LEAD, BUSY_REFUSED, command_read},
    {"reada", MATCH_LEAD, BUSY_REFUSED, command_read},
    {"rejected", MATCH_LEAD, BUSY_RUNS, command_rejected},
    {"resign", MATCH_LEAD, BUSY_RUNS, command_resign},
    {"result", MATCH_LEAD, BUSY_RUNS, command_result},
    {"savegame", MATCH_LEAD, BUSY_RUNS, command_savegame},
    {"savepos", MATCH_LEAD, BUSY_REFUSED, command_savepos},  // the board is the search's while one runs
    {"search", MATCH_LEAD, BUSY_REFUSED, command_search},
    {"selective", MATCH_LEAD, BUSY_RUNS, command_selective},
    {"settc", MATCH_LEAD, BUSY_REFUSED, command_settc},
    {"setboard", MATCH_LEAD, BUSY_REFUSED, command_setboard},
    {"(fen)", MATCH_BARE_FEN, BUSY_REFUSED, command_fen_line},
    {"score", MATCH_LEAD, BUSY_REFUSED, command_score},
    {"sd", MATCH_LEAD, BUSY_RUNS, command_sd},
    {"show", MATCH_LEAD, BUSY_RUNS, command_show},
    {"sn", MATCH_LEAD, BUSY_RUNS, command_sn},
    {"st", MATCH_EXACT, BUSY_RUNS, command_st},
    {"store", MATCH_LEAD, BUSY_REFUSED, command_store},
    {"surplus", MATCH_LEAD, BUSY_RUNS, command_surplus},
    {"swindle", MATCH_LEAD, BUSY_RUNS, command_swindle},
    {"tags", MATCH_LEAD, BUSY_RUNS, command_tags},
    {"test", MATCH_LEAD, BUSY_REFUSED, command_test},
    {"time", MATCH_LEAD, BUSY_REFUSED_AT_CONSOLE, command_time},
    {"timeleft", MATCH_LEAD, BUSY_RUNS, command_timeleft},
    {"trace", MATCH_LEAD, BUSY_RUNS, command_trace},
    {"tt", MATCH_LEAD, BUSY_RUNS, command_tt},
    {"undo", MATCH_EXACT, BUSY_REFUSED, command_undo},
    {"usage", MATCH_LEAD, BUSY_RUNS, command_usage},
    {"variant", MATCH_LEAD, BUSY_REFUSED, command_variant},
    {"whisper", MATCH_LEAD, BUSY_RUNS, command_whisper},
    {"wild", MATCH_LEAD, BUSY_RUNS, command_wild},
    {"white", MATCH_LEAD, BUSY_REFUSED, command_white},
    {"xboard", MATCH_LEAD, BUSY_RUNS, command_xboard},
    {"winboard", MATCH_LEAD, BUSY_RUNS, command_xboard},
    {"?", MATCH_LEAD, BUSY_RUNS, command_no_action},
};

int count_char(const char* text, char c) {
  int n = 0;
  for (; *text; text++) n += *text == c;
  return n;
}

// Reads words[0] without looking at count, so the caller must have at least one word;
// find_command_test sees to that.
bool test_succeeds(const CommandTest& test, int count, char* const words[]) {
  const char* first = words[0];
  switch (test.match) {
    // Shortened forms fail here and fall through to later rows: "fl" passes over `flag` and means
    // `flip`.
    case MATCH_EXACT: return !std::strcmp(first, test.word);
    case MATCH_LEAD:
      // "ed" alone is read as a pawn capture, not as `edit`.
      if (!std::strcmp(test.word, "edit") && !std::strcmp(first, "ed")) return false;
      // The typed word must be a leading part of the table word, not the reverse. "hash" therefore
      // stops at the `hash` row, while "hashp" is too long for it and reaches `hashp`; with those
      // rows swapped, "hash" would select `hashp`.
      return text_starts_with(test.word, first);
    // The first word is free here, as it is the book's name, but a name that an earlier row
    // accepts goes to that row: "bench create" runs `bench`.
    case MATCH_SECOND_WORD_CREATE: return count > 1 && !std::strcmp(words[1], "create");
    // Slashes are still in the word only if execute_command split the line as FEN-like. A full
    // board field has seven, so it passes this test.
    case MATCH_BARE_FEN: return count_char(first, '/') > 3;
  }
  return false;
}

const CommandTest* find_command_test(int count, char* const words[]) {
  // An empty first word would count as the beginning of every lead word and select the first row.
  if (count < 1 || !words[0][0]) return nullptr;
  // With several candidates the earliest wins: "re" gives `reset`, since `remove` wants its full
  // word, and "rea" gives `read`.
  for (const CommandTest& test : command_tests)
    if (test_succeeds(test, count, words)) return &test;
  return nullptr;
}

// "!" lines go to the shell only when a person typed them at the console;
// files, pipes and an interface never reach it.
int run_shell_line(bool typed_at_console) {
  // An interface gets no error text; the line is dropped and reported as handled.
  if (interface_state.xboard_mode) return COMMAND_DONE;
  if (!typed_at_console) {
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  \"!\" shell commands run only when typed at the console; line ignored.\n");
    return COMMAND_DONE;
  }
  // The shell gets the raw line after the "!", not the split words, so its slashes, equals signs
  // and spacing are kept.
  run_shell_command(input_line + 1);
  return COMMAND_DONE;
}

}  // namespace

bool search_is_running() { return interface_state.search_on_own_time || interface_state.ponder_search_running; }

// Uses the same lookup as execute_command, so both agree on the row, but the busy rules are not
// applied. The text belongs to the table and must not be freed.
const char* find_command_name(int count, char* const words[]) {
  const CommandTest* test = find_command_test(count, words);
  return test ? test->word : nullptr;
}

// Runs the line now in input_line and answers with a CommandResult or whatever the handler
// returns. The early checks stand in a deliberate order: blank and "#" lines, shell lines, cut
// lines, then the table.
int execute_command(SearchContext* root) {
  // Taken first, so that a composed line run from a handler never inherits it.
  bool typed_at_console = take_console_line_mark();
  // A FEN board field keeps its slashes; elsewhere "/" separates words.
  bool fen_like = count_char(input_line, '/') >= 7;
  // A line with seven or more slashes, as in a full FEN, keeps "/" inside its words. Otherwise
  // "level 40/5" becomes the three words level, 40 and 5, and "hash=64" becomes hash and 64.
  // input_line itself stays whole, which command_book relies on to split it again.
  word_count = split_into_words(input_line, word_vector, fen_like ? " \t;=" : " \t;=/");
  // Blank lines and comments count as handled. Standing before the cut check, this lets a comment
  // be of a length that would make a command fail.
  if (word_count == 0 || word_vector[0][0] == '#') return COMMAND_DONE;
  // Only a "!" in the very first column counts. The test comes before the cut check because the
  // word limits do not matter to a line passed on unsplit.
  if (input_line[0] == '!') return run_shell_line(typed_at_console);
  // A cut line is refused whole, since running it would act on missing or shortened arguments.
  if (last_split_was_cut()) {
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  line ignored: more than %d words or a word longer than %d characters.\n", MAX_WORDS,
                        int(WORD_SIZE - 1));
    return COMMAND_DONE;
  }
  const CommandTest* test = find_command_test(word_count, word_vector);
  // Decided before the busy rules, so text that is no command gets this answer during a search
  // too, not COMMAND_BUSY.
  if (!test) return COMMAND_NOT_RECOGNISED;
  if (search_is_running()) {
    bool console_mode = !interface_state.xboard_mode && !interface_state.ics_mode;
    // While the engine ponders, `time` is refused at the console but reaches its handler in xboard
    // or chess-server mode; `analyze` is refused in all of them.
    if (test->busy == BUSY_REFUSED || (test->busy == BUSY_REFUSED_AT_CONSOLE && console_mode)) return COMMAND_BUSY;
    if (test->busy == BUSY_RESTART) return COMMAND_RESTART_INPUT;
  }
  return test->handler(root);
}

// Overwrites input_line and then the shared words, so a handler that calls this must first finish
// with its own arguments. The text must not lie inside input_line, as snprintf does not allow
// overlapping buffers, and text too long for the buffer is cut at its end.
int execute_command_text(SearchContext* root, const char* text) {
  std::snprintf(input_line, sizeof input_line, "%s", text);
  return execute_command(root);
}
