#include "control/annotate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "book/pgn_reader.h"
#include "control/commands.h"
#include "control/game_keeping.h"
#include "control/game_record.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "platform/file_replacement.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/time_check.h"

namespace {

constexpr int LAST_MOVE_NUMBER = 999;
// So low that even with the largest margin added, -999999 + 100000, it stays far below a real
// value. Comparisons with a played move not yet found therefore never end the search for lines.
constexpr int NOT_FOUND_VALUE = -999999;
// Longest search time accepted, in seconds: its triple must fit the settings.
constexpr int MAX_SECONDS = 1000000;
const char* const USAGE = "usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n";
const char* const COMMENT_INDENT = "                ";

// SELECT_BLACK and SELECT_WHITE have to equal BLACK and WHITE, because move_is_selected compares
// the selection with the side directly.
enum Selection { SELECT_BLACK = 0, SELECT_WHITE = 1, SELECT_BOTH = 2, SELECT_NONE = -1 };

// What one run of the command works with.
struct AnnotationRun {
  bool html = false;
  const char* line_end = "";
  char input_name[WORD_SIZE] = "";
  char output_name[WORD_SIZE + 8] = "";
  bool by_player = false;
  char colour[32] = "";
  char player[WORD_SIZE] = "";
  int first = 1, last = LAST_MOVE_NUMBER;
  bool first_is_black = false;  // "20b": the range starts at Black's 20th move
  int margin = 0;               // centipawns
  int seconds = 0;
  int short_limit = 0, long_limit = 0;  // centiseconds
  int lines_wanted = 1;                 // N; negative: no margin cut
  int lines_count = 1;                  // |N|
  int remembered_sd = 0;
  int game_number = 0;
  FILE* in = nullptr;
  FILE* out = nullptr;  // output.stream
  FileReplacement output;
};

// A copy of what one search found, needed because the next search writes its line over
// main->pv[0].
struct KeptLine {
  int value;
  PrincipalLine line;
};

// The searches of one selected move.
struct MoveSearch {
  PackedMove move = 0;
  PrincipalLine played = {};
  int played_value = NOT_FOUND_VALUE;
  bool played_found = false;
  // Equal to kept, or one more when the last line found ended the loop before it was counted. Such
  // a line is not printed, but as lines[0] it still serves as the best line to compare with.
  int searched = 0;  // places filled, counted or not
  int kept = 0;      // places counted
  KeptLine lines[MAX_KEPT_LINES + 1];
};

// The game in progress and the settings, put back when the run ends.
struct SavedGame {
  KeptGame game;
  int32_t sd, st, swindle, asymmetry, ponder;
};

// There is one copy, so a second save before the restore would lose the game in progress.
SavedGame saved;
MoveSearch move_search;

char word_storage[MAX_WORDS][WORD_SIZE];
char* words[MAX_WORDS];

// Only the low 21 bits decide, and two moves that differ above them count as the same.
bool same_move(PackedMove a, PackedMove b) { return (a & 0x1fffff) == (b & 0x1fffff); }

bool line_begins_with(const PrincipalLine& line, PackedMove move) {
  // With pathl 0 the line is empty and path[1] means nothing, so the length is tested first.
  return line.pathl >= 1 && same_move(line.path[1], move);
}

std::string escaped(const char* text, bool html) {
  if (!html) return text;
  std::string out;
  // Each source character is looked at once, so the ampersands that the replacements bring in are
  // not replaced again.
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *c;
    }
  }
  return out;
}

// Annotation replays games on the main board and writes their moves to a game
// file: the game in progress is kept aside and comes back afterwards.
void save_game_in_progress() {
  keep_game_in_progress(&saved.game);
  saved.sd = options.sd;
  saved.st = options.st;
  saved.swindle = options.swindle;
  saved.asymmetry = options.asymmetry;
  saved.ponder = options.ponder;
}

void restore_game_in_progress() {
  put_back_game_in_progress(saved.game);
  options.sd = saved.sd;
  options.st = saved.st;
  options.swindle = saved.swindle;
  options.asymmetry = saved.asymmetry;
  options.ponder = saved.ponder;
}

// "20-30", "20", "20-" and "20b" (from Black's 20th move); false for any other word.
bool read_moves_word(const char* word, AnnotationRun& run) {
  // Without a "-" the range runs to the last move number: "20" and "20-" both mean 20 to 999,
  // "20-30" ends at 30.
  run.first = 1;
  run.last = LAST_MOVE_NUMBER;
  const char* p = word;
  char* end;
  long number = std::strtol(p, &end, 10);
  // When strtol reads no digits, end stays at p and the default is kept.
  if (end != p) run.first = int(std::clamp(number, 1L, long(LAST_MOVE_NUMBER)));
  p = end;
  if (*p == 'b') {
    run.first_is_black = true;
    p++;
  }
  if (*p == '-') {
    p++;
    number = std::strtol(p, &end, 10);
    if (end != p) run.last = int(std::clamp(number, 0L, long(LAST_MOVE_NUMBER)));
    p = end;
    if (*p == 'b') p++;  // Black's move ends a numbered move anyway
  }
  // Anything left over makes the word invalid, so "20x" is refused.
  return *p == 0;
}

constexpr double MAX_MARGIN_PAWNS = 1000;

// Pawns as a decimal, rounded to centipawns; false for what is no number of
// the range (nan and inf among them).
bool read_margin(const char* word, int* margin) {
  double pawns = 0;
  if (!parse_decimal_number(word, &pawns) || pawns < -MAX_MARGIN_PAWNS || pawns > MAX_MARGIN_PAWNS) return false;
  *margin = pawns_to_centipawns(pawns);
  return true;
}

// The words of the command into the run; false (with a message) when they do not make one.
bool read_arguments(AnnotationRun& run) {
  for (int i = 0; i < MAX_WORDS; i++) words[i] = word_storage[i];
  int count = split_into_words(input_line, words, " \t;");
  run.html = count > 0 && !std::strcmp(words[0], "annotateh");
  run.line_end = run.html ? "<br>" : "";
  if (count < 6) {
    std::printf("%s", USAGE);
    return false;
  }
  if (last_split_was_cut()) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  a word of the annotate command is too long, retry\n");
    return false;
  }
  std::snprintf(run.input_name, sizeof run.input_name, "%s", words[1]);
  std::snprintf(run.output_name, sizeof run.output_name, "%s%s", words[1], run.html ? ".html" : ".can");
  run.by_player = std::strlen(words[2]) >= 3;
  if (run.by_player) std::snprintf(run.player, sizeof run.player, "%s", words[2]);
  else std::snprintf(run.colour, sizeof run.colour, "%s", words[2]);
  if (!read_moves_word(words[3], run)) {
    write_output_masked(DISPLAY_ALWAYS, "invalid moves range %s (20, 20-30, 20- or 20b), retry\n", words[3]);
    return false;
  }
  if (!read_margin(words[4], &run.margin)) {
    write_output_masked(DISPLAY_ALWAYS, "invalid margin %s (%g to %g pawns), retry\n", words[4], -MAX_MARGIN_PAWNS,
                        MAX_MARGIN_PAWNS);
    return false;
  }
  // Whole words only: a number that does not read, or one an int cannot hold,
  // is refused instead of being taken as 0 or wrapped.
  long long seconds = 0;
  if (!parse_whole_number(words[5], &seconds) || seconds < 0 || seconds > MAX_SECONDS) {
    write_output_masked(DISPLAY_ALWAYS, "invalid time %s (0 to %d seconds), retry\n", words[5], MAX_SECONDS);
    return false;
  }
  run.seconds = int(seconds);
  run.short_limit = run.seconds * 100;
  run.long_limit = run.seconds * 300;
  long long lines = 1;
  if (count > 6 && !parse_whole_number(words[6], &lines)) {
    write_output_masked(DISPLAY_ALWAYS, "invalid line count %s (-%d to %d), retry\n", words[6], MAX_KEPT_LINES,
                        MAX_KEPT_LINES);
    return false;
  }
  if (lines < -MAX_KEPT_LINES || lines > MAX_KEPT_LINES) {
    write_output_masked(DISPLAY_ALWAYS, "at most %d lines per move can be kept, retry\n", MAX_KEPT_LINES);
    return false;
  }
  run.lines_wanted = int(lines);
  run.lines_count = std::abs(run.lines_wanted);
  return true;
}

bool open_files(AnnotationRun& run) {
  run.in = std::fopen(run.input_name, "r");
  if (!run.in) {
    write_output_masked(DISPLAY_ALWAYS, "unable to open %s for input\n", run.input_name);
    return false;
  }
  // Written whole or not at all: a failed write keeps an older annotation.
  run.out = open_file_replacement(&run.output, run.output_name) ? run.output.stream : nullptr;
  if (!run.out) {
    write_output_masked(DISPLAY_ALWAYS, "unable to open %s for output\n", run.output_name);
    std::fclose(run.in);
    run.in = nullptr;
    return false;
  }
  return true;
}

void reset_game_tags() {
  pgn_tags = PgnTags{};
  // field is a pointer, so its own sizeof would be the size of a pointer. The size is taken from
  // the array instead.
  for (char* field : {pgn_tags.white, pgn_tags.black}) std::snprintf(field, sizeof pgn_tags.white, "?");
}

// Every game starts from the standard array with its own tags; a FEN tag changes that.
void begin_game() {
  SearchContext* main = &main_context();
  drop_prediction();
  main->pv[0].pathl = main->pv[0].pathd = 0;
  start_fen_text[0] = 0;
  reset_game_state(main, RESET_FOR_START, set_start_position(&main->ply_state[0]));
  // History restarts with the start position as its one entry, so positions of the previous game
  // cannot count as repetitions. The key is valid only after the position has been set.
  main->repetition_count = 0;
  main->repetition_list[0] = main->position.hash_key;
  game.game_move_number = 1;
  main->ply_state[1] = main->ply_state[0];
  // A caller that has already read a tag of the next game must save pgn_tags around this call, as
  // annotate_games does.
  reset_game_tags();
}

void write_game_header(const AnnotationRun& run) {
  const struct {
    const char* name;
    const char* value;
  } tags[] = {{"Event", pgn_tags.event}, {"Site", pgn_tags.site},          {"Date", pgn_tags.date},
              {"Round", pgn_tags.round}, {"White", pgn_tags.white},        {"WhiteElo", pgn_tags.white_elo},
              {"Black", pgn_tags.black}, {"BlackElo", pgn_tags.black_elo}, {"Result", pgn_tags.result}};
  for (const auto& tag : tags)
    std::fprintf(run.out, "[%s \"%s\"]%s\n", tag.name, escaped(pgn_string_text(tag.value).c_str(), run.html).c_str(),
                 run.line_end);
  // A game from a set-up position can be read again only with its position.
  if (start_fen_text[0]) {
    std::fprintf(run.out, "[FEN \"%s\"]%s\n", format_start_fen_for_pgn().c_str(), run.line_end);
    std::fprintf(run.out, "[SetUp \"1\"]%s\n", run.line_end);
  }
  std::fprintf(run.out, "[Annotator \"Pelkar v%s\"]%s\n", version_text, run.line_end);
  if (run.by_player) {
    std::fprintf(run.out, "{annotating for player %s}%s\n", escaped(run.player, run.html).c_str(), run.line_end);
  } else if (!std::strcmp(run.colour, "bw") || !std::strcmp(run.colour, "wb")) {
    std::fprintf(run.out, "{annotating both black and white moves.}%s\n", run.line_end);
  } else if (std::strchr(run.colour, 'b')) {
    std::fprintf(run.out, "{annotating only black moves.}%s\n", run.line_end);
  } else if (std::strchr(run.colour, 'w')) {
    std::fprintf(run.out, "{annotating only white moves.}%s\n", run.line_end);
  }
  std::fprintf(run.out, "{using a scoring margin of %s pawns.}%s\n", format_score(run.margin, WHITE), run.line_end);
  std::fprintf(run.out, "{search time limit is %s}%s\n%s\n", format_clock(uint32_t(run.short_limit)), run.line_end,
               run.line_end);
}

// Needs the game's tags to be read already. A player is found by a case-sensitive part of the
// name, White first, so a word that occurs in both names selects White. SELECT_NONE ends the whole
// run and not just this game.
int choose_selection(const AnnotationRun& run) {
  if (run.by_player) {
    if (std::strstr(pgn_tags.white, run.player)) return SELECT_WHITE;
    if (std::strstr(pgn_tags.black, run.player)) return SELECT_BLACK;
    write_output_masked(DISPLAY_ALWAYS, "Player name doesn't match any PGN name tag, retry\n");
    return SELECT_NONE;
  }
  if (!std::strcmp(run.colour, "w")) return SELECT_WHITE;
  if (!std::strcmp(run.colour, "b")) return SELECT_BLACK;
  if (!std::strcmp(run.colour, "wb") || !std::strcmp(run.colour, "bw")) return SELECT_BOTH;
  write_output_masked(DISPLAY_ALWAYS, "invalid color specification, retry\n");
  return SELECT_NONE;
}

bool move_is_selected(const AnnotationRun& run, int selection, int side) {
  int n = game.game_move_number;
  if (n < run.first || n > run.last) return false;
  // "20b" leaves out White's 20th move and begins with Black's reply.
  if (n == run.first && run.first_is_black && side == WHITE) return false;
  return selection == SELECT_BOTH || selection == side;
}

// The SAN of the line's moves, each played so that the next can be written, then taken back.
std::string describe_line(SearchContext* context, int side, const PrincipalLine& line, bool numbers) {
  std::string text;
  char piece[32];
  int n = game.game_move_number;
  // A line that starts with Black's move 12 opens with " 12. ...".
  if (numbers) {
    std::snprintf(piece, sizeof piece, " %d.%s", n, side == BLACK ? " ..." : "");
    text += piece;
  }
  context->ply_state[1] = context->ply_state[0];
  int made = 0, s = side;
  for (int p = 1; p <= line.pathl; p++) {
    // Stopping here leaves made at the last move really played, so the loop at the end takes back
    // exactly those.
    PackedMove m = line.path[p];
    // A line completed from the table could hold a move that is not playable here.
    if (!confirm_move_is_legal(context, p, s, m)) break;
    text += ' ';
    text += format_move_algebraic(context, m, p, s).text;
    apply_move(context, p, m, s);
    made = p;
    // Leaves before the number step, so that no move number is written with no move after it.
    if (p == line.pathl) break;
    if (s == BLACK) {
      n++;
      if (numbers) {
        std::snprintf(piece, sizeof piece, " %d.", n);
        text += piece;
      }
    }
    s ^= 1;
  }
  // Last move first, each with the side that made it: odd plies belong to side, even plies to the
  // opponent.
  for (int p = made; p >= 1; p--) retract_move(context, p, line.path[p], (p - 1) % 2 ? side ^ 1 : side);
  return text;
}

// One search of the position before the move, from wiped tables.
int search_position(int side, int use_root_list) {
  // Answers the value, and leaves the line in main->pv[0] until the next search.
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  // The searches of one move differ in which root moves are allowed, so an entry left by an
  // earlier one could bring back a result for a move that is now excluded.
  wipe_transposition_tables();
  return run_deepening_iterations(side, 4, use_root_list);
}

void show_search_banner(const char* title, const char* rule) {
  write_output_masked(DISPLAY_ALWAYS, "\n              %s", title);
  write_output_masked(DISPLAY_ALWAYS, "%s", rule);
}

void remove_root_move(PackedMove move) {
  int count = driver.root_move_count;
  // The entries after the move slide down one place and keep their order: with 5 moves and a match
  // at index 2, two entries move. A move that is not in the list changes nothing.
  for (int i = 0; i < count; i++) {
    if (!same_move(driver.root_list[i].move, move)) continue;
    std::memmove(&driver.root_list[i], &driver.root_list[i + 1], sizeof(RootListEntry) * size_t(count - i - 1));
    driver.root_move_count = count - 1;
    return;
  }
}

// The later searches of a move go as deep as its first best line went (none
// searched: the user's depth), with `time`. A first line that no iteration made
// (depth 0) sets no depth: the user's depth and time stand.
void set_later_search_limits(const AnnotationRun& run, const MoveSearch& s, int time) {
  if (s.searched && s.lines[0].line.pathd == 0) {
    options.sd = run.remembered_sd;
    options.st = run.short_limit;
    return;
  }
  options.sd = s.searched ? s.lines[0].line.pathd : run.remembered_sd;
  options.st = time;
}

// The best lines (up to |N|) and, when it is not among them, the move played.
void search_selected_move(const AnnotationRun& run, int side, PackedMove move, MoveSearch& s) {
  SearchContext* main = &main_context();
  s.move = move;
  s.played = {};
  s.played_value = NOT_FOUND_VALUE;
  s.played_found = false;
  s.searched = s.kept = 0;
  interface_state.search_on_own_time = 1;
  game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
  main->ply_state[1] = main->ply_state[0];
  build_root_candidates(side);
  options.st = run.short_limit;
  options.sd = run.remembered_sd;
  while (run.lines_count > 0) {
    show_search_banner("Searching all legal moves.", "----------------------------------\n");
    int value = search_position(side, 1);
    KeptLine& place = s.lines[s.kept];
    place = {value, main->pv[0]};
    s.searched++;
    if (line_begins_with(place.line, move)) {
      s.played = place.line;
      s.played_value = value;
      s.played_found = true;
    }
    // An empty line names no move to remove: a further search would find it again.
    if (place.line.pathl == 0) break;
    remove_root_move(place.line.path[1]);
    if (driver.root_move_count == 0) break;
    if (run.margin >= 0 && run.lines_wanted > 0 && value < s.played_value + run.margin) break;
    if (++s.kept == run.lines_count) break;
    set_later_search_limits(run, s, run.long_limit);
  }
  if (!s.played_found) {
    show_search_banner("Searching only the move played in game.", "--------------------\n");
    driver.root_list[0] = RootListEntry{0, move, 0};
    driver.root_move_count = 1;
    game.search_only_move = int32_t(move);
    set_later_search_limits(
        run, s, !s.searched || s.lines[0].line.pathd == run.remembered_sd ? run.short_limit : run.long_limit);
    s.played_value = search_position(side, 1);
    s.played = main->pv[0];
    game.search_only_move = 0;
    options.sd = run.remembered_sd;
    options.st = run.short_limit;
  }
  interface_state.search_on_own_time = 0;
}

// With no best line searched (N = 0) the played line is shown for every selected move.
bool comment_is_due(const AnnotationRun& run, const MoveSearch& s) {
  // A line of depth 1 or less, or one without moves, is too little to show.
  if (s.played.pathd <= 1 || s.played.pathl == 0) return false;
  if (s.searched == 0) return true;
  const KeptLine& best = s.lines[0];
  // With a played value of 20 and a margin of 30, a best value of 45 gives no comment and 60 does.
  // A negative margin asks for one even when the best move was played, since 20 - 10 is still
  // below 20.
  if (s.played_value + run.margin >= best.value) return false;
  if (line_begins_with(best.line, s.move) && run.margin >= 0 && run.lines_wanted == 1) return false;
  return true;
}

void write_line_comment(const AnnotationRun& run, int side, int value, const PrincipalLine& line) {
  SearchContext* main = &main_context();
  std::fprintf(run.out, "%s({%d:%s}", COMMENT_INDENT, line.pathd, format_score(value, side));
  // The moves are played out on the main board and taken back, so the board must still stand
  // before the game move.
  std::fprintf(run.out, " %s", format_line_text(main, side, line).c_str());
  std::fprintf(run.out, " %s)%s\n", score_to_symbol(value, side, run.html), run.line_end);
}

// Writes the comment when one is due; answers whether the move's text line is now broken.
bool judge_selected_move(const AnnotationRun& run, int side, const MoveSearch& s) {
  if (!comment_is_due(run, s)) return false;
  // White's move was written without a line end, which has to come before the comment. Black's
  // move has already closed its line.
  if (side == WHITE) std::fprintf(run.out, "%s\n", run.line_end);
  if (run.html) write_html_board(&main_context(), side, run.out);
  write_line_comment(run, side, s.played_value, s.played);
  // A kept line that begins with the played move is skipped, because that move's line was printed
  // just above.
  for (int i = 0; i < s.kept; i++)
    if (!line_begins_with(s.lines[i].line, s.move)) write_line_comment(run, side, s.lines[i].value, s.lines[i].line);
  if (run.html) std::fprintf(run.out, "<br>\n");
  // After a comment on White's move, Black's reply needs its number again. After one on Black's
  // move, the next line starts with a number anyway.
  return side == WHITE;
}

// A move named in a comment or variation after the game move is searched alone and shown.
void try_suggestion(const AnnotationRun& run, int side, const char* word, const MoveSearch& s, bool* broken) {
  SearchContext* main = &main_context();
  PackedMove move = read_move_word(main, word, 0, side);
  if (!move || move == PGN_EXIT_MOVE) return;
  interface_state.search_on_own_time = 1;
  show_search_banner("Searching only the move suggested.", "--------------------\n");
  game.search_only_move = int32_t(move);
  set_later_search_limits(run, s, run.long_limit);
  int value = search_position(side, 0);
  options.sd = run.remembered_sd;
  options.st = run.short_limit;
  game.search_only_move = 0;
  interface_state.search_on_own_time = 0;
  const PrincipalLine& line = main->pv[0];
  if (line.pathd <= 1 || line.pathl == 0) return;
  if (side == WHITE && !*broken) {
    std::fprintf(run.out, "%s\n", run.line_end);
    *broken = true;
  }
  std::fprintf(run.out, "%s({suggested %d:%s}", COMMENT_INDENT, line.pathd, format_score(value, side));
  std::fprintf(run.out, "%s", describe_line(main, side, line, false).c_str());
  std::fprintf(run.out, " %s)%s\n", score_to_symbol(value, side, run.html), run.line_end);
}

bool has_letter(const char* word) {
  return std::any_of(word, word + std::strlen(word),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// Results come out of the reader as a word without a letter ("-0", "/2-1/2").
bool names_a_move(const char* word) { return has_letter(word) || !std::strncmp(word, "0-0", 3); }

// The move text of one game from its first move word; answers the item that ended it.
int annotate_game_moves(const AnnotationRun& run, int selection, int item) {
  SearchContext* main = &main_context();
  int side = game.side_to_move;
  // A game set up with Black to move begins "1. ..." as after a comment.
  bool broken = side == BLACK;
  while (item == PGN_MOVE_WORD) {
    std::fflush(run.out);
    char word[INPUT_LINE_SIZE];
    std::snprintf(word, sizeof word, "%s", input_line);
    PackedMove move = read_move_word(main, word, 0, side);
    if (move == PGN_EXIT_MOVE) break;
    if (!move) {
      if (names_a_move(word))
        write_output_masked(DISPLAY_ALWAYS, "ERROR.  game %d (%s - %s): move %d%s %s is illegal; annotated up to it\n",
                            run.game_number, pgn_tags.white, pgn_tags.black, game.game_move_number,
                            side == WHITE ? "." : "...", word);
      break;
    }
    MoveText san = format_move_algebraic(main, move, 0, side);
    write_game_slot(game_slot_index(game.game_move_number, side), san.text);
    write_output_masked(DISPLAY_ALWAYS, side == WHITE ? "White(%d): %s\n" : "Black(%d): %s\n", game.game_move_number,
                        san.text);
    if (broken) std::fprintf(run.out, "%3d.%s%8s\n", game.game_move_number, side == WHITE ? "" : "     ...", san.text);
    else if (side == WHITE) std::fprintf(run.out, "%3d.%8s", game.game_move_number, san.text);
    else std::fprintf(run.out, "%8s\n", san.text);

    broken = false;
    move_search.searched = 0;
    if (move_is_selected(run, selection, side)) {
      search_selected_move(run, side, move, move_search);
      broken = judge_selected_move(run, side, move_search);
    }
    item = next_pgn_item(run.in, 1);
    while (item == PGN_COMMENT_WORD) {
      std::snprintf(word, sizeof word, "%s", input_line);
      try_suggestion(run, side, word, move_search, &broken);
      item = next_pgn_item(run.in, 1);
    }
    if (broken) std::fprintf(run.out, "%s\n", run.line_end);
    apply_game_move(main, move, side);
    update_game_phase();
    side ^= 1;
    game.side_to_move = side;
    if (side == WHITE) game.game_move_number++;
  }
  return item;
}

void annotate_games(AnnotationRun& run) {
  next_pgn_item(nullptr, 0);
  begin_game();
  int item = next_pgn_item(run.in, 0);
  bool fen_refused = false;
  while (item != PGN_END_OF_FILE) {
    for (; item == PGN_TAG_LINE; item = next_pgn_item(run.in, 0)) fen_refused = fen_refused || pgn_fen_refused;
    if (item == PGN_END_OF_FILE) break;
    run.game_number++;
    if (fen_refused) {
      // From any other position its moves would be annotated wrongly.
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  game %d (%s - %s): its FEN tag was refused; the game is left out\n",
                          run.game_number, pgn_tags.white, pgn_tags.black);
      fen_refused = false;
    } else {
      write_game_header(run);
      int selection = choose_selection(run);
      if (selection == SELECT_NONE) return;
      item = annotate_game_moves(run, selection, item);
      std::fprintf(run.out, "\n       %s %s\n", escaped(pgn_tags.result, run.html).c_str(), run.line_end);
      std::fprintf(run.out, "%s\n", run.line_end);
      if (item == PGN_END_OF_FILE) break;
      if (item == PGN_TAG_LINE) {
        // The next game's first tag is read already: the new game starts, then takes it.
        begin_game();
        // A refused FEN tag would only be refused again; its game is left out.
        if (!pgn_fen_refused) reapply_last_pgn_tag_line();
        continue;
      }
    }
    begin_game();
    // The rest of the game is skipped up to its termination marker or the next
    // game's tags; move text after a marker begins a game of its own.
    while (item == PGN_MOVE_WORD && !pgn_game_ends) item = next_pgn_item(run.in, 0);
    if (item == PGN_MOVE_WORD) item = next_pgn_item(run.in, 0);
  }
  std::fprintf(run.out, "%s\n", run.line_end);
}

}  // namespace

int command_annotate(SearchContext*) {
  annotate_pgn_file();
  return COMMAND_DONE;
}

void annotate_pgn_file() {
  AnnotationRun run;
  if (!read_arguments(run) || !open_files(run)) return;
  if (run.html) write_html_header(run.output_name, run.out);
  save_game_in_progress();
  interface_state.annotating = 1;
  options.swindle = 0;
  options.ponder = 0;
  run.remembered_sd = options.sd;

  annotate_games(run);

  if (run.html) write_html_footer(run.out);
  if (!finish_file_replacement(&run.output))
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to write %s; annotation not saved.\n", run.output_name);
  run.out = nullptr;
  std::fclose(run.in);
  interface_state.annotating = 0;
  interface_state.search_on_own_time = 0;
  game.search_only_move = 0;
  restore_game_in_progress();
}

const char* score_to_symbol(int value, int side, bool html) {
  // Turned to White's point of view, since the symbols name a colour: 80 for Black becomes -80 and
  // gives "$17". The limits are symmetrical, with 30 and -30 both counted as equal.
  int a = side == WHITE ? value : -value;
  if (a > 150) return html ? "+-" : "$18";
  if (a > 70) return html ? "+/-" : "$16";
  if (a > 30) return html ? "+=" : "$14";
  if (a >= -30) return html ? "=" : "$10";
  if (a >= -70) return html ? "=+" : "$15";
  if (a >= -150) return html ? "-/+" : "$17";
  return html ? "-+" : "$19";
}

// Follows the user's display setting for move numbers. Suggested lines call describe_line directly
// and have none.
std::string format_line_text(SearchContext* context, int side, const PrincipalLine& line) {
  return describe_line(context, side, line, (options.display & DISPLAY_MOVENUM) != 0);
}

void write_html_header(const char* title, FILE* stream) {
  std::fprintf(stream, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
  std::fprintf(stream, "          \"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
  std::fprintf(stream, "<HTML>\n");
  std::fprintf(stream, "<HEAD><TITLE>%s</TITLE>\n", escaped(title, true).c_str());
  std::fprintf(stream, "<LINK REV=\"made\" HREF=\"mailto:annotator@pelkar.invalid\"></HEAD>\n");
  std::fprintf(stream, "<BODY BGColor=\"#ffffff\" text=\"#000000\" link=\"#0000ee\" vlink=\"#551a8b\">\n");
}

void write_html_footer(FILE* stream) {
  std::fprintf(stream, "</BODY>\n");
  std::fprintf(stream, "</HTML>\n");
}

void write_html_board(SearchContext* context, int side, FILE* stream) {
  // Indexed by the signed board code + 7: black queen first, white queen last.
  static constexpr const char* codes[15] = {"bq", "br", "bb", "", "bk", "bn", "bp", "sq",
                                            "wp", "wn", "wk", "", "wb", "wr", "wq"};
  static constexpr const char* alts[15] = {"*Q", "*R", "*B", "", "*K", "*N", "*P", " ",
                                           "P",  "N",  "K",  "", "B",  "R",  "Q"};
  std::fprintf(stream, "<br>\n");
  std::fprintf(stream, "<TABLE Border=1 CellSpacing=0 CellPadding=0>\n\n");
  for (int rank = 7; rank >= 0; rank--) {
    std::fprintf(stream, "<TR>\n");
    for (int file = 0; file < 8; file++) {
      // An empty square has code 0 and so lands on index 7, "sq". Indexes 3 and 11 belong to codes
      // without a man and only hold the places.
      int code = context->position.board[rank * 8 + file] + 7;
      // The square's colour comes first in the picture name. A white king on e1 has file 4 and
      // rank 0, an even sum and so a dark square, which gives "bwk.gif".
      std::fprintf(stream, "<TD><IMG ALT=\"%s\" SRC=\"bitmaps/%s%s.gif\"></TD>\n", alts[code],
                   (file + rank) % 2 ? "w" : "b", codes[code]);
    }
    std::fprintf(stream, "</TR>\n\n");
  }
  std::fprintf(stream, "</TABLE>\n");
  std::fprintf(stream, side == WHITE ? "<H2>White to move.</H2>\n" : "<H2>Black to move.</H2>\n");
  std::fprintf(stream, "<BR>\n");
}
