/*
 * Turns search results into text: score strings, principal lines, chess-server commentary and a
 * ply-by-ply progress display. print_principal_line plays the line on the context's own board,
 * because each move's text needs the position before it, and may lengthen the line from the
 * transposition table. It then writes the result under output_lock and passes the same moves to
 * send_server_commentary through game.commentary_line_text. Every move it made is retracted before
 * it returns, so the caller gets its position back. Scores arrive from the side to move's view and
 * are shown from White's.
 */
#include "search/search_output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "core/score.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/time_check.h"

namespace {

// Appends to a fixed text, cutting at the last whole word when it would not fit.
void append_text(char* text, size_t size, const char* addition) {
  // Both strings must be terminated, and size counts the terminator. With size 16, length 10 and "
  // Nf3 Nc6" (8 characters), room is 5 and the cut moves back to the space at index 4, so only "
  // Nf3" is added. With no space to cut at, nothing is added.
  size_t length = std::strlen(text), extra = std::strlen(addition);
  if (length + extra < size) {
    std::memcpy(text + length, addition, extra + 1);
    return;
  }
  size_t room = size - 1 - length, cut = room;
  while (cut > 0 && addition[cut] != ' ') cut--;
  std::memcpy(text + length, addition, cut);
  text[length + cut] = 0;
}

void append_move_number(std::string& text, int number) { text += " " + std::to_string(number) + "."; }

// Writes a line text in pieces of about 35 characters, continuation lines indented.
void write_wrapped(uint32_t mask, const char* text) {
  std::string rest = text;
  while (rest.size() > 34) {
    // The search for a space starts at index 34, so a piece may run longer than that but never
    // splits a move. The space at the cut is dropped, and a tail without spaces is written whole.
    size_t cut = rest.find(' ', 34);
    if (cut == std::string::npos) break;
    write_output_masked(mask, "%s\n", rest.substr(0, cut).c_str());
    write_output_masked(mask, "%36s", "");
    rest = rest.substr(cut + 1);
  }
  write_output_masked(mask, "%s\n", rest.c_str());
}

// The texts of a score's cases, padded for the search lines or plain.
struct ScoreForms {
  // Used directly as printf formats: pawns takes a double, mate_in and mated_in take an int. The
  // other four are plain texts printed through %s.
  const char* pawns;
  const char* plus_infinity;
  const char* minus_infinity;
  const char* mate;
  const char* mated;
  const char* mate_in;
  const char* mated_in;
};
constexpr ScoreForms PADDED_SCORE_FORMS = {"%7.2f",   " +infnty",  " -infnty", "   Mate",
                                           "  -Mate", "  Mat%.2d", " -Mat%.2d"};
constexpr ScoreForms PLAIN_SCORE_FORMS = {"%+.2f", "+infnty", "-infnty", "Mate", "-Mate", "Mat%.2d", "-Mat%.2d"};

// The score from White's side.
const char* write_score_text(char* text, size_t size, int value, int side, const ScoreForms& forms) {
  // A value of 150 with Black as side becomes -150 here and prints as -1.50. The two root mate
  // cases below compare the unflipped value, so they pick their text by side instead.
  int white_value = side == WHITE ? value : -value, a = std::abs(value);
  if (a < MATE_THRESHOLD) std::snprintf(text, size, forms.pawns, white_value / 100.0);
  else if (a > MATE_SCORE)
    std::snprintf(text, size, "%s", white_value >= 0 ? forms.plus_infinity : forms.minus_infinity);
  else if (value == MATES_WITH_ROOT_MOVE) std::snprintf(text, size, "%s", side == WHITE ? forms.mate : forms.mated);
  else if (value == MATED_AT_ROOT) std::snprintf(text, size, "%s", side == WHITE ? forms.mated : forms.mate);
  else {
    // A negative value for Black also means that White mates: both comparisons are false, hence
    // equal.
    bool white_wins = (value > 0) == (side == WHITE);
    std::snprintf(text, size, white_wins ? forms.mate_in : forms.mated_in, mate_distance_in_moves(value));
  }
  return text;
}

}  // namespace

// The returned buffer belongs to the calling thread and is overwritten by its next call, so two
// results cannot be used in one printf.
const char* format_score_text(int value, int side) {
  thread_local char text[16];
  return write_score_text(text, sizeof text, value, side, PADDED_SCORE_FORMS);
}

// Has its own buffer, so a result of format_score_text stays valid across this call.
const char* format_score(int value, int side) {
  thread_local char text[16];
  return write_score_text(text, sizeof text, value, side, PLAIN_SCORE_FORMS);
}

// The line must be playable from the context's current position with side to move. When it ends in
// a hash hit, line->path and line->pathl are extended in place, and the caller sees the longer
// line.
void print_principal_line(SearchContext* context, int mask, int side, uint32_t elapsed, int value,
                          PrincipalLine* line) {
  // Once set, the flag is not tested again here, so later lines print however few nodes they took.
  // Until then the line is still built and stored in game.commentary_line_text.
  if (!driver.noise_passed)
    driver.noise_passed = context->nodes > uint64_t(options.noise) || std::abs(value) > MATE_THRESHOLD;
  // Counts root moves marked ROOT_BIG_TREE that are not yet marked ROOT_SEARCHED.
  int big = 0;
  for (int i = 0; i < driver.root_move_count; i++)
    big += (driver.root_list[i].status & (ROOT_SEARCHED | ROOT_BIG_TREE)) == ROOT_BIG_TREE;
  uint32_t output_mask = mask == COMMENTARY_ITERATION_END ? DISPLAY_VARIATION : DISPLAY_CHANGES;
  const bool numbers = options.display & DISPLAY_MOVENUM;

  std::string text;
  int move_number = game.game_move_number, wtm = side;
  if (numbers) {
    append_move_number(text, move_number);
    if (wtm == BLACK) text += " ...";
  }
  int made = 0;
  // The text must be formed before apply_move changes the board. made remembers the deepest ply
  // applied, which the retraction at the end relies on.
  auto add_move = [&](int ply, PackedMove move, bool more_follow) {
    text += " ";
    text += format_move_algebraic(context, move, ply, wtm).text;
    apply_move(context, ply, move, wtm);
    made = ply;
    if (wtm == BLACK) move_number++;
    wtm ^= 1;
    if (more_follow && numbers && wtm == WHITE) append_move_number(text, move_number);
  };
  for (int p = 1; p <= line->pathl; p++) add_move(p, line->path[p], p < line->pathl || line->end_kind == LINE_HASH);

  if (line->end_kind == LINE_HASH) {
    for (int p = line->pathl + 1; p <= 64; p++) {
      // The window and threat are scratch values, reset for each ply; only the move left in
      // hash_move[p] is used.
      int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE, threat = 0;
      probe_transposition_table(context, p, 0, wtm, &alpha, &beta, &threat);
      PackedMove move = context->hash_move[p];
      // An entry can belong to another position with a colliding key, and playing its move
      // unchecked would corrupt the board.
      if (!move || !confirm_move_is_legal(context, p, wtm, move)) break;
      // Stops at any move already in the line, which keeps a cycle of table moves from filling all
      // 64 plies.
      bool repeated = move == line->path[1];
      for (int k = 2; k < p && !repeated; k++) repeated = move == line->path[k];
      if (repeated) break;
      // Stored because the final loop takes the moves back from line->path.
      line->path[p] = move;
      line->pathl = uint8_t(p);
      add_move(p, move, true);
    }
    // A move number written for a move that never came is taken back.
    if (numbers && wtm == WHITE && text.size() && text.back() == '.') text.erase(text.rfind(' '));
    text += " <HT>";
  } else if (line->end_kind == LINE_TABLEBASE) {
    text += " <EGTB>";
  }
  // Cleared first because append_text only appends. The split count added next goes to the display
  // but not to the server commentary.
  game.commentary_line_text[0] = 0;
  append_text(game.commentary_line_text, sizeof game.commentary_line_text, text.c_str());
  if (big > 1 && options.mt > 1) text += " (s=" + std::to_string(big) + ")";

  if (driver.noise_passed) {
    acquire_lock(output_lock);
    write_output_masked(output_mask, "               ");
    write_output_masked(output_mask, mask == COMMENTARY_NEW_BEST ? "%2i   %s%s   " : "%2i-> %s%s   ",
                        driver.iteration_depth, time_to_text(elapsed), format_score_text(value, side));
    write_wrapped(output_mask, text.empty() ? "" : text.c_str() + 1);
    send_server_commentary(mask, side, driver.iteration_depth, driver.last_clock_reading - driver.search_time_base,
                           value, search_node_count(), 0, context->statistics[STAT_EGTB_HITS],
                           game.commentary_line_text);
    release_lock(output_lock);
  }
  // Undone in reverse order; odd plies belong to side and even plies to the opponent.
  for (int p = made; p >= 1; p--) retract_move(context, p, line->path[p], side ^ ((p - 1) & 1));
}

void send_server_commentary(int kind, int side, int iteration, uint32_t time, int value, uint64_t nodes, int extra,
                            int tablebase_hits, const char* text) {
  // Time is in hundredths of a second: 3000000 nodes in 150 give 2000000 per second, shown as
  // 2.00M. A zero time would divide by zero, so the node count itself serves as the rate.
  uint64_t rate = time ? nodes * 100 / time : uint32_t(nodes);
  char speed[32];
  if (rate < 1000000) std::snprintf(speed, sizeof speed, "%dK", int(rate / 1000));
  else std::snprintf(speed, sizeof speed, "%.2fM", rate / 1000000.0);
  if (interface_state.choosing_ponder_move) return;

  char prefix[256];
  if (options.channel) {
    if (options.channel_title[0])
      std::snprintf(prefix, sizeof prefix, "tell %d (%s) ", options.channel, options.channel_title);
    else std::snprintf(prefix, sizeof prefix, "tell %d", options.channel);
  } else {
    std::snprintf(prefix, sizeof prefix, "%s", options.kibitz & 0x10 ? "whisper" : "kibitz");
  }
  // The low four bits are the verbosity and 0x10 selects whisper: 0x13 whispers at level 3. A
  // nonzero channel overrides the choice between whisper and kibitz.
  const int level = options.kibitz & 15;
  const char* star = interface_state.ics_mode ? "*" : "";
  switch (kind) {
    case COMMENTARY_MATE:
      // For this kind value is a signed number of moves, not a score.
      if (level >= 2 && value > 0) std::printf("%s%s mate in %d moves.\n\n", star, prefix, value);
      if (level >= 2 && value < 0) std::printf("%s%s mated in %d moves.\n\n", star, prefix, -value);
      break;
    case COMMENTARY_ENGINE_MOVE:
      if (level >= 2) {
        std::printf("%s%s ply=%d; eval=%s; nps=%s; ", star, prefix, iteration, format_score(value, side), speed);
        std::printf("time=%s; cpu=%d%%; egtb=%d\n", format_clock(time), extra, tablebase_hits);
      }
      if (level >= 3) std::printf("%s%s %s\n", star, prefix, text);
      break;
    case COMMENTARY_LINE:
      if (level >= 3 && nodes > 5000) std::printf("%s%s %s\n", star, prefix, text);
      break;
    case COMMENTARY_BOOK_MOVE:
      if (level >= 4) std::printf("%s%s %s\n", star, prefix, text);
      break;
    case COMMENTARY_ITERATION_END:
      if (level >= 5 && nodes > 5000) {
        std::printf("%s%s d%d-> %dK/s %s ", star, prefix, iteration, int(rate / 1000), format_clock(time));
        std::printf("%s %s ", format_score(value, side), text);
        if (tablebase_hits) std::printf("egtb=%d", tablebase_hits);
        std::printf("\n");
      }
      break;
    case COMMENTARY_NEW_BEST:
      if (level >= 6 && nodes > 5000) {
        std::printf("%s%s d%d+ %s/s %s ", star, prefix, iteration, speed, format_clock(time));
        // Here a nonzero extra marks a fail high about to be searched again; for
        // COMMENTARY_ENGINE_MOVE the same argument is a CPU percentage.
        if (extra) std::printf(">(%s) %s <re-searching>\n", format_score(value, side), text);
        else std::printf("%s %s\n", format_score(value, side), text);
      }
      break;
  }
  // Independent of the kibitz level, so a kind silenced above is still posted.
  if (options.post && kind > COMMENTARY_MATE)
    std::printf("\t%2d  %5d %7u %6" PRIu64 " %s\n", iteration, side == WHITE ? value : -value, time, nodes,
                text[0] == ' ' ? text + 1 : text);
  std::fflush(stdout);
}

// A call with first equal to 1 prints the whole path down to the split ply, then calls itself once
// for each worker. Those calls start one ply below the split, print a single ply and go no deeper.
void show_search_progress(SearchContext* context, int first, int column, int last) {
  std::string text;
  char piece[64];
  if (first == 1) {
    acquire_lock(root_lock);
    int unsearched = driver.root_move_count - count_root_entries_with(ROOT_SEARCHED);
    release_lock(root_lock);
    std::snprintf(piece, sizeof piece, "%d:%d/%d  ", 1, unsearched, driver.root_move_count);
    text += piece;
  } else {
    // The thread tag takes six characters, so the worker's entry itself begins at column.
    text.append(size_t(std::max(0, column - 6)), ' ');
    std::snprintf(piece, sizeof piece, "[p%2d] ", context->thread_index);
    text += piece;
  }
  int split_ply = context->split_arguments.ply;
  bool has_workers = context->active_workers > 1;
  int worker_column = column;
  for (int i = std::max(first, 2); i <= last && i < 65; i++) {
    int left = 0, length = 0;
    // The moves of ply i lie between its bound and the next one; zeroed entries count towards the
    // length but not as left. A null bound gives 0/0.
    for (u32* m = context->move_list_bounds[i];
         m && context->move_list_bounds[i + 1] && m < context->move_list_bounds[i + 1]; m++) {
      length++;
      left += *m != 0;
    }
    std::snprintf(piece, sizeof piece, "%d:%d/%d  ", i, left, length);
    text += piece;
    if (i % 8 == 0) text += "\n";
    // Below the split ply the workers have move lists of their own, so this context's path ends
    // here.
    if (has_workers && i == split_ply) {
      worker_column = int(text.size());
      break;
    }
    if (first > 1) break;
  }
  std::printf("%s\n", text.c_str());
  if (first == 1 && has_workers) {
    for (int j = 0; j < options.mt && j < MAX_THREADS; j++) {
      // Read once into a local, so the pointer tested is the pointer used even if the slot is
      // cleared meanwhile.
      SearchContext* worker = context->worker_contexts[j];
      if (worker) show_search_progress(worker, split_ply + 1, worker_column, last);
    }
  }
  std::fflush(stdout);
}
