/*
 * Picks a move for the current position from the opening books, or reports that the position is
 * out of book. Records of the main and starter books are matched to the root moves by key, turned
 * into candidates, marked good or doubtful, given an ordering value, sorted, and then narrowed
 * step by step. The final pick is a weighted random draw, a marked move played outright, or a
 * search over a reduced root list; in each case the line is left in context->pv[1]. The probe
 * buffers are file-level and refilled by each probe, so probes must not overlap.
 */
#include "book/book_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/tables.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "search/iterate.h"
#include "search/root.h"
#include "search/search.h"
#include "search/search_output.h"

namespace {

uint32_t wall_centiseconds() { return wall_clock_milliseconds() / 10; }

// Lies outside the range of the values compared here, so it starts the minimum and maximum
// searches; a minimum still above its maximum means that nothing was counted. It also serves as
// the wide-open window for score_position.
constexpr int NOT_SET = 999999;
constexpr int MARK_BITS = BOOK_MARK_BLUNDER | BOOK_MARK_DUBIOUS;
constexpr int GOOD_BITS = BOOK_MARK_GOOD | BOOK_MARK_BRILLIANT;

// One root move with what the books know about it. The flags gain bits during screening, and sortv
// changes its role: first an ordering value, later the move's share in the random draw.
struct BookCandidate {
  PackedMove move;
  int flags;      // mark and result bits of the main record, ORed with the starter record's
  int played;     // occurrences (or weight) in the main book
  int learned;    // centipawns from the mover's side
  int cap;        // BOOK_CAP_NONE when none
  int eval_term;  // positional part of the static score after the move, mover's side
  int weight;     // the starter book's weight, 0 when it has no record
  float sortv;
};

// The buffers of one probe: the records of the position in each book, the
// starter records of the root moves, and the candidates.
BookPosition starter_position, main_position, reply_position;
// Holds just the starter records that match a root move, so there can be no more of them than root
// moves.
BookMoveRecord starter_list[MAX_ROOT_MOVES];
int starter_list_count;
BookCandidate candidates[MAX_ROOT_MOVES];

// The result points into the caller's buffer, so it is good only until that buffer is filled
// again. Null means the key has no record.
const BookMoveRecord* find_key(const BookMoveRecord* records, int count, u64 key) {
  for (int i = 0; i < count; i++)
    if (records[i].key == key) return &records[i];
  return nullptr;
}

const char* mark_text(int flags) {
  static const char* const texts[] = {"??", "?", "=", "!", "!!"};
  // The lowest set bit wins, so the more doubtful mark is shown when several are present: flags
  // 0x0A hold "?" and "!" and give "?".
  for (int bit = 0; bit < 5; bit++)
    if (flags & (1 << bit)) return texts[bit];
  return "";
}

// The two-column mark of the statistics tables.
const char* mark_column(int flags) {
  static const char* const texts[] = {"??", "? ", "= ", "! ", "!!"};
  for (int bit = 0; bit < 5; bit++)
    if (flags & (1 << bit)) return texts[bit];
  return "  ";
}

// A damaged record's value (not a number, or huge) counts as nothing learned.
int learned_centipawns(float pawns) {
  // Tested before the conversion, because turning a float that does not fit into an int is
  // undefined. A value of -0.5 pawns becomes -50.
  if (!std::isfinite(pawns) || std::fabs(pawns) > 100000.0f) return 0;
  return int(pawns * 100);
}

// A CAP score beyond any search value is damage and counts as none, so the
// ranges of the ordering values stay far inside an int.
int cap_centipawns(int32_t stored) {
  return stored < -LEARNED_VALUE_LIMIT || stored > LEARNED_VALUE_LIMIT ? BOOK_CAP_NONE : stored;
}

// Counts are 24 bits each; their sum over a cluster needs more than an int.
int percent_of(long long played, long long total) { return int(played * 100 / (total > 0 ? total : 1)); }

std::string move_list_text(SearchContext* context, const BookCandidate* moves, int count, int wtm) {
  std::string text;
  for (int i = 0; i < count; i++) {
    if (i) text += ", ";
    text += format_move_algebraic(context, moves[i].move, 1, wtm).text;
  }
  return text;
}

// Called twice in a choice: with learning for every candidate before the doubtful ones are
// dropped, and without it for the final moves, whose sortv is by then their share in the draw.
void print_statistics_table(SearchContext* context, const BookCandidate* moves, int count, int wtm, long long total,
                            bool with_learning) {
  const BookChoiceSettings& s = book_choice_settings;
  const int won = wtm ? BOOK_WHITE_WON : BOOK_BLACK_WON;
  if (with_learning) {
    write_output_masked(DISPLAY_GENERAL, "  after screening, the following moves can be played\n");
    write_output_masked(DISPLAY_GENERAL, "  move     played    %%  score    learn     CAP     sortv   P%%  P\n");
  } else {
    write_output_masked(DISPLAY_GENERAL, "  move     played    %%  score     sortv  P%%  P\n");
  }
  for (int i = 0; i < count; i++) {
    const BookCandidate& c = moves[i];
    char line[256];
    int n = std::snprintf(line, sizeof line, "%6s%s   %6d  %3d%s", format_move_algebraic(context, c.move, 1, wtm).text,
                          mark_column(c.flags), c.played, percent_of(c.played, total),
                          format_score_text(c.eval_term, wtm));
    if (with_learning)
      n += std::snprintf(line + n, sizeof line - size_t(n), "%9.2f%9.2f", c.learned / 100.0, c.cap / 100.0);
    // For display alone; the real selection is done by the caller. A reject mark overrides
    // everything, and a starter weight or a good mark counts just in the table with learning.
    bool allowed = !(c.flags & s.mark_reject) && ((c.flags & s.mark_accept) || (c.flags & won) ||
                                                  (with_learning && (c.weight || (c.flags & GOOD_BITS))));
    std::snprintf(line + n, sizeof line - size_t(n), " %9.1f %3d  %s\n", double(c.sortv), c.weight,
                  allowed ? "Y" : "N");
    write_output_masked(DISPLAY_GENERAL, "%s", line);
  }
}

// Steps 6-10 of the choice: doubtful moves get the dubious bit, strong ones
// the good bit, and every candidate its ordering value.
void screen_and_score(SearchContext* context, BookCandidate* c, int count, int wtm) {
  const int won = wtm ? BOOK_WHITE_WON : BOOK_BLACK_WON;
  int max_played = -NOT_SET;
  for (int i = 0; i < count; i++)
    if (!(c[i].flags & BOOK_MARK_DUBIOUS) && c[i].played > max_played) max_played = c[i].played;
  // A move is rare below a tenth of the most played candidate without a "?": with a maximum of 250
  // the threshold is 25, so 24 games are rare and 25 are not. If every candidate has the mark, the
  // threshold is negative and none is rare.
  const int threshold = max_played / 10;
  for (int i = 0; i < count; i++) {
    BookCandidate& m = c[i];
    // Read before this pass adds any bits, so good here means marked so in the books, not promoted
    // by the tests below.
    const bool good = m.flags & GOOD_BITS;
    const bool rare = m.played < threshold;
    if (m.learned <= -80 && m.weight == 0 && !good) m.flags |= BOOK_MARK_DUBIOUS;
    bool doubtful;
    if (m.flags & won) {
      doubtful = rare && m.weight == 0;
    } else if (m.weight) {
      doubtful = false;
    } else if (good) {
      doubtful = rare;
    } else {
      // Without a win for the mover, a starter weight or a good mark, the move is dubious however
      // often it was played.
      m.flags |= BOOK_MARK_DUBIOUS;
      doubtful = rare;
    }
    bool judge = true;
    // A rare move is settled here only when the choice is random and neither a good mark nor a CAP
    // score speaks for it. Otherwise it goes on to the judgement below, where its scores can still
    // decide.
    if (doubtful && book_choice_settings.pick_random && !good && m.cap == BOOK_CAP_NONE) {
      m.flags |= BOOK_MARK_DUBIOUS;
      judge = false;
    }
    if (judge) {
      // These tests run in order and each sees the marks set before it. A doubtful mark blocks
      // promotion by score, but a starter weight adds the good mark regardless, so one move can
      // carry both.
      if (m.learned >= 100 && !(m.flags & MARK_BITS)) m.flags |= BOOK_MARK_GOOD;
      if (m.cap >= 150 && !(m.flags & MARK_BITS)) m.flags |= BOOK_MARK_GOOD;
      if (m.cap <= -100 && m.cap != BOOK_CAP_NONE && !(m.flags & MARK_BITS)) m.flags |= BOOK_MARK_DUBIOUS;
      if (m.weight > 0) m.flags |= BOOK_MARK_GOOD;
    }
    // Comes after the promotions, so that a move marked good, by the book or just above, is exempt
    // from the castling test.
    if (!(m.flags & BOOK_MARK_GOOD) && castling_book_move_unsafe(context, wtm, m.move)) m.flags |= BOOK_MARK_DUBIOUS;
  }

  // The ranges span only the candidates that are not dubious. A dubious move is still scored
  // against them and may land below the minimum or above the maximum.
  int min_learned = NOT_SET, max_learned = -NOT_SET, min_cap = NOT_SET, max_cap = -NOT_SET;
  int min_eval = NOT_SET, max_eval = -NOT_SET;
  for (int i = 0; i < count; i++) {
    const BookCandidate& m = c[i];
    if (m.flags & BOOK_MARK_DUBIOUS) continue;
    min_learned = std::min(min_learned, m.learned);
    max_learned = std::max(max_learned, m.learned);
    if (m.cap != BOOK_CAP_NONE) {
      min_cap = std::min(min_cap, m.cap);
      max_cap = std::max(max_cap, m.cap);
    }
    min_eval = std::min(min_eval, m.eval_term);
    max_eval = std::max(max_eval, m.eval_term);
  }
  const long double played_range = max_played + 1;
  // The top of the CAP range is at least 0, and the divisor below is at least 50. With scores of
  // -40 and -10 the range is -40 to 0, so -10 earns 30/50 of the CAP share.
  if (max_cap < 1) max_cap = 0;
  const EngineOptions& o = options;
  bool any_good = false;
  for (int i = 0; i < count; i++) {
    BookCandidate& m = c[i];
    // Each term gives up to 1000 times its option weight to a candidate inside the ranges. With a
    // maximum of 99 games the divisor is 100, so 49 games earn 490 times bookw_freq. The added one
    // also keeps the divisor from being zero when the maximum is 0.
    long double v = 1 + o.bookw_freq * 1000.0L * m.played / (played_range != 0 ? played_range : 1);
    if (min_learned < max_learned)
      v += o.bookw_learn * 1000.0L * (m.learned - min_learned) / (max_learned - min_learned);
    if (m.cap != BOOK_CAP_NONE) v += o.bookw_cap * 1000.0L * (m.cap - min_cap) / std::max(max_cap - min_cap, 50);
    if (min_eval < max_eval) v += o.bookw_eval * 1000.0L * (m.eval_term - min_eval) / std::max(max_eval - min_eval, 50);
    m.sortv = float(v);
    any_good |= (m.flags & GOOD_BITS) != 0;
  }
  // Once one candidate is good, bonuses separate the classes: a good move without a doubtful mark
  // gains 12000, an unmarked one 4000, and a merely doubtful one nothing.
  if (any_good) {
    for (int i = 0; i < count; i++) {
      if (c[i].flags & GOOD_BITS) c[i].sortv += 8000;
      if (!(c[i].flags & MARK_BITS)) c[i].sortv += 4000;
    }
  }
}

// By starter weight, then ordering value; equal candidates keep their order.
void sort_candidates(BookCandidate* c, int count) {
  // Neighbours are exchanged only when strictly out of order. That keeps equal candidates in place
  // and also lets the loop end, since equal ones would otherwise swap forever.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < count; i++) {
      bool out_of_order = c[i + 1].weight > c[i].weight ||
                          (c[i + 1].weight == c[i].weight && c[i + 1].sortv > c[i].sortv);
      if (out_of_order) {
        std::swap(c[i], c[i + 1]);
        exchanged = true;
      }
    }
  }
}

// Keeps the candidates `keep` accepts, in order; returns how many.
template <typename Keep>
int select_candidates(BookCandidate* c, int count, Keep keep) {
  // Compacts in place: kept never passes i, so no candidate is overwritten before it has been
  // tested. Entries past the returned count are leftovers.
  int kept = 0;
  for (int i = 0; i < count; i++)
    if (keep(c[i])) c[kept++] = c[i];
  return kept;
}

// Stores the choice as a line of one or two moves; path is filled from index 1, and a zero reply
// means there is none.
void set_book_line(SearchContext* context, PackedMove move, PackedMove reply) {
  PrincipalLine& line = context->pv[1];
  line.path[1] = move;
  line.path[2] = reply;
  line.pathl = reply ? 2 : 1;
  line.pathd = 0;
  line.end_kind = LINE_NORMAL;
}

// A search among (or away from) the book moves: its best line stands as the book's.
int search_from_book(SearchContext* context, int wtm) {
  // The flag is up only while the search runs. The search leaves its line in pv[0], which is
  // copied to pv[1], where the other ways of choosing put theirs.
  interface_state.book_search_active = 1;
  int value = run_deepening_iterations(wtm, 1, 1);
  interface_state.book_search_active = 0;
  context->pv[1] = context->pv[0];
  return value;
}

int choose_at_random(SearchContext* context, BookCandidate* moves, int width, int wtm, long long total_played) {
  u32 r = book_choice_sources.random_word();
  // Draws 0 to 12 extra words according to the clock's second, so the same generator state can
  // still lead to different picks. At 123456 centiseconds the second is 1234, which gives 12 more
  // draws.
  const int draws = int(book_choice_sources.wall_centiseconds() / 100 % 13);
  for (int i = 0; i < draws; i++) r = book_choice_sources.random_word();
  // The candidates are sorted by weight first, so a zero weight at the front means none has a
  // weight. Squaring then favours the higher ordering values; rescaled starter shares are used as
  // they are.
  const bool squared = moves[0].weight == 0;
  auto share = [&](int k) { return squared ? double(moves[k].sortv) * moves[k].sortv : double(moves[k].sortv); };
  long long total = 0;
  for (int k = 0; k < width; k++) total = (long long)(total + share(k));
  // Widened before the absolute value is taken, because the lowest 32-bit value has no positive
  // counterpart in 32 bits. The pick is below the total, and a total under 2 is replaced by 1 so
  // the remainder stays defined.
  long long pick = std::llabs((long long)int32_t(r)) % (total > 1 ? total : 1);
  int chosen = width - 1;
  // Takes each share off the pick until it goes negative. With shares 300 and 100, a pick of 320
  // falls to 20 and then to -80, which chooses the second move. If rounding leaves it at zero or
  // above, the last move stands.
  for (int k = 0; k < width; k++) {
    pick = (long long)(pick - share(k));
    if (pick < 0) {
      chosen = k;
      break;
    }
  }
  const BookCandidate& move = moves[chosen];
  PackedMove reply = 0;
  std::string reply_text;
  // The expected reply is looked up with the chosen move on the board and formatted there too,
  // before the move is taken back.
  if (!options.tournament) {
    apply_move(context, 1, move.move, wtm);
    reply = most_played_book_reply(context, wtm ^ 1);
    if (reply) reply_text = format_move_algebraic(context, reply, 2, wtm ^ 1).text;
    retract_move(context, 1, move.move, wtm);
  }
  set_book_line(context, move.move, reply);
  write_output_masked(DISPLAY_GENERAL, "               book   0.0s    %3d%%    %s%s%s%s\n",
                      percent_of(move.played, total_played), format_move_algebraic(context, move.move, 1, wtm).text,
                      mark_text(move.flags & book_choice_settings.mark_accept & 0x1f), reply ? " " : "",
                      reply_text.c_str());
  return 1;
}

// Makes a root move at ply 1 and gives its book key; false (the move taken
// back) when it repeats a position or completes fifty moves.
bool make_root_move(SearchContext* context, PackedMove move, int wtm, u64* key) {
  // The hash must be read before the move is made, since the book key is composed from the hashes
  // on both sides of it. On success the move stays on the board and the caller has to retract it.
  const u64 before = context->position.hash_key;
  apply_move(context, 1, move, wtm);
  if (is_repetition_or_fifty(context)) {
    retract_move(context, 1, move, wtm);
    return false;
  }
  *key = compose_book_key(before, context->position.hash_key, wtm);
  return true;
}

// Fills the candidates from the root list; -1 when a root move repeats a
// position or completes fifty moves (the whole probe is then out of book).
int collect_candidates(SearchContext* context, int wtm, long long* total_played) {
  // A reference, so the material read below is that of the position after the move.
  const BoardState& p = context->position;
  int count = 0;
  *total_played = 0;
  for (int i = 0; i < driver.root_move_count; i++) {
    const PackedMove move = driver.root_list[i].move;
    context->current_move[1] = move;
    u64 key;
    if (!make_root_move(context, move, wtm, &key)) return -1;
    const BookMoveRecord* starter = find_key(starter_list, starter_list_count, key);
    const BookMoveRecord* record = find_key(main_position.records, main_position.count, key);
    // Declared outside the inner block because record may point to it until the candidate has been
    // filled.
    BookMoveRecord extra;
    if (!record && starter) {
      // A starter move the main book lacks takes part with count 0.
      extra = *starter;
      // Clears the 24-bit count and keeps the mark and result bits in the top byte.
      extra.status &= 0xff000000u;
      record = &extra;
    }
    if (record) {
      BookCandidate& c = candidates[count++];
      c.move = move;
      c.flags = int(record->status >> 24) | (starter ? int(starter->status >> 24) : 0);
      // When choosing a move to ponder, every candidate counts one extra game, so a starter-only
      // move enters with 1 instead of 0.
      c.played = int(record->status & BOOK_PLAYED_MASK) + (interface_state.choosing_ponder_move ? 1 : 0);
      c.learned = learned_centipawns(record->learn_value);
      // The sign is turned for Black so that a positive value favours the mover. The CAP score
      // below is used as stored for both sides.
      if (!wtm) c.learned = -c.learned;
      c.cap = cap_centipawns(record->cap_score);
      // The positional part: the score after the move less its material.
      const int material = wtm ? p.material_evaluation : -p.material_evaluation;
      // Must run before the move is retracted. The score is asked for the side that has just
      // moved, and material is signed to match, so their difference is that side's positional
      // part.
      c.eval_term = score_position(context, 2, wtm, -NOT_SET, NOT_SET) - material;
      c.weight = starter ? int(starter->status & BOOK_PLAYED_MASK) : 0;
      c.sortv = 0;
      *total_played += c.played;
    }
    retract_move(context, 1, move, wtm);
  }
  return count;
}

// The starter records of the root moves; false when a root move repeats.
bool collect_starter_records(SearchContext* context, int wtm) {
  // Reset before the probe, so a position the starter book lacks leaves an empty list and not the
  // previous one. That is no failure: the main book can serve alone.
  starter_list_count = 0;
  if (!read_book_position(book_files.small_book_file, context->position.hash_key, &starter_position)) return true;
  for (int i = 0; i < driver.root_move_count; i++) {
    const PackedMove move = driver.root_list[i].move;
    u64 key;
    if (!make_root_move(context, move, wtm, &key)) return false;
    if (const BookMoveRecord* r = find_key(starter_position.records, starter_position.count, key))
      starter_list[starter_list_count++] = *r;
    retract_move(context, 1, move, wtm);
  }
  return true;
}

// Step 15: the selection by the accept mask; *forced when a "!!" or "!" rule chose.
int select_by_accept_mask(BookCandidate* c, int count, bool* forced) {
  const int accept = book_choice_settings.mark_accept;
  *forced = false;
  // A ponder choice keeps every remaining candidate and is never forced.
  if (interface_state.choosing_ponder_move) return count;
  auto with = [&](int bits) {
    return select_candidates(c, count, [&](const BookCandidate& m) { return (m.flags & bits) != 0; });
  };
  auto any_with = [&](int bits) {
    for (int i = 0; i < count; i++)
      if (c[i].flags & bits) return true;
    return false;
  };
  // The classes are tried from the strongest mark down, and the first one that is both accepted
  // and present takes the whole selection. If nothing matches the mask, the candidates stay as
  // they are.
  if ((accept & BOOK_MARK_BRILLIANT) && any_with(BOOK_MARK_BRILLIANT)) {
    *forced = true;
    return with(BOOK_MARK_BRILLIANT);
  }
  if ((accept & BOOK_MARK_GOOD) && any_with(BOOK_MARK_GOOD)) {
    *forced = true;
    return with(BOOK_MARK_GOOD);
  }
  if ((accept & BOOK_MARK_DRAWISH) && any_with(BOOK_MARK_DRAWISH)) return with(BOOK_MARK_DRAWISH);
  if (any_with(accept)) return with(accept);
  return count;
}

}  // namespace

BookChoiceSettings book_choice_settings;
// The random draw reads its numbers and its clock through these pointers, so replacing both makes
// a draw repeatable.
BookChoiceSources book_choice_sources = {next_random_word, wall_centiseconds};

// Returns 1 with the line in pv[1], or 0 when the caller has to find a move itself. With
// use_root_list set, the root list must already be filled; otherwise it is built here.
int choose_book_move(SearchContext* context, int wtm, int use_root_list) {
  if (game.moves_since_book >= 4) return 0;
  // A position the main book lacks is out of book whatever the starter book
  // holds: found out before the root list is built.
  if (!read_book_position(book_files.main_book_stream, context->position.hash_key, &main_position)) return 0;
  if (!use_root_list) build_root_candidates(wtm);
  if (!collect_starter_records(context, wtm)) return 0;
  long long total_played;
  int count = collect_candidates(context, wtm, &total_played);
  if (count <= 0) return 0;

  screen_and_score(context, candidates, count, wtm);
  sort_candidates(candidates, count);
  const bool statistics = options.book_statistics_shown;
  if (statistics) print_statistics_table(context, candidates, count, wtm, total_played, true);
  // Doubtful moves drop out here, except those to which the starter book gives a weight.
  count = select_candidates(candidates, count,
                            [](const BookCandidate& m) { return !(m.flags & MARK_BITS) || m.weight; });
  // Fractions are dropped after sorting, so the order stands while the shares become whole
  // numbers: 4321.7 counts as 4321.
  for (int i = 0; i < count; i++) candidates[i].sortv = float(int(candidates[i].sortv));
  if (!interface_state.choosing_ponder_move) {
    std::string text;
    for (int i = 0; i < count; i++) {
      text += i ? ", " : "book moves (";
      text += format_move_algebraic(context, candidates[i].move, 1, wtm).text;
      text += " " + std::to_string(percent_of(candidates[i].played, total_played)) + "%";
    }
    if (count) text += ")\n";
    // Written even when no candidate is left, which clears the text of an earlier move; a longer
    // list is cut to the buffer.
    std::snprintf(game.commentary_line_text, sizeof game.commentary_line_text, "%s", text.c_str());
  }
  if (count == 0) return 0;

  bool forced;
  count = select_by_accept_mask(candidates, count, &forced);
  write_output_masked(DISPLAY_GENERAL, "               book moves {%s}\n",
                      move_list_text(context, candidates, count, wtm).c_str());
  int good = 0;
  for (int i = 0; i < count; i++) good += (candidates[i].flags & BOOK_MARK_GOOD) != 0;
  // The moves marked "!" can widen the choice beyond the option: with book_width 1 and three such
  // moves, three are considered. Both numbers are at most count, so width never reaches past the
  // candidates.
  const int width = std::max(std::min(count, options.book_width), good);
  if (statistics)
    write_output_masked(DISPLAY_GENERAL, "               moves considered {%s}\n",
                        move_list_text(context, candidates, width, wtm).c_str());
  // Nothing to choose from: out of book rather than a choice among no moves.
  if (width <= 0) return 0;

  // Turns starter weights into percentages of the whole draw. If the unweighted moves sum to 1000
  // and one move has weight 75, it gets 1000 * 75 / 25 = 3000, which is 75% of 4000.
  double unweighted = 0;
  long long weights = 0;
  for (int i = 0; i < width; i++) {
    if (!candidates[i].weight) unweighted += candidates[i].sortv;
    weights += candidates[i].weight;
  }
  // When every move has a weight there is no sum to scale against; any base will do, because only
  // the ratios matter.
  if (unweighted == 0) unweighted = 1000;
  // Held to 99 so that the divisor below cannot become zero.
  weights = std::min(weights, 99LL);
  for (int i = 0; i < width; i++)
    if (candidates[i].weight)
      candidates[i].sortv = float(unweighted * candidates[i].weight / (100 * (1 - weights / 100.0)));
  if (statistics) print_statistics_table(context, candidates, width, wtm, total_played, false);

  const bool tournament = options.tournament != 0;
  const bool pondering_choice = interface_state.choosing_ponder_move != 0;
  bool random_choice;
  if (pondering_choice) {
    random_choice = !tournament;
  } else {
    // In a tournament the last move within the width must also reach the trigger count; otherwise
    // the choice is left to a marked move or to a search.
    random_choice = book_choice_settings.pick_random &&
                    (!tournament || candidates[width - 1].played >= book_choice_settings.trigger_count);
  }
  if (random_choice) return choose_at_random(context, candidates, width, wtm, total_played);

  if (pondering_choice) {
    // A tournament ponder choice looks beyond the book moves.
    build_root_candidates(wtm);
    int kept = 0;
    // Shifts the non-book moves to the front of the root list in their old order. With fewer than
    // two left there is nothing to compare, so the first book move is used instead.
    for (int i = 0; i < driver.root_move_count; i++) {
      bool in_book = false;
      for (int k = 0; k < width; k++) in_book |= driver.root_list[i].move == candidates[k].move;
      if (!in_book) driver.root_list[kept++] = driver.root_list[i];
    }
    driver.root_move_count = kept;
    write_output_masked(DISPLAY_GENERAL, "               moves considered {only non-book moves}\n");
    if (kept > 1) {
      game.last_principal_line.pathd = 0;
      search_from_book(context, wtm);
    } else {
      set_book_line(context, candidates[0].move, 0);
    }
    return 1;
  }
  // A forced class is already in sorted order, so its first move is played without a search.
  if (forced) {
    set_book_line(context, candidates[0].move, 0);
    return 1;
  }
  // Each candidate came from a different root entry, so the shorter list fits in place; the search
  // then sees the book moves alone.
  for (int i = 0; i < width; i++) driver.root_list[i] = RootListEntry{0, candidates[i].move, 0};
  driver.root_move_count = width;
  game.last_principal_line.pathd = 0;
  int value = search_from_book(context, wtm);
  stop_flags.stop_all_searches = 0;
  // A result more than 50 below even rejects the book moves, and the caller is told the position
  // is out of book. Exactly -50 is still accepted.
  if (value < -50) {
    game.last_principal_line.pathd = 0;
    return 0;
  }
  return 1;
}

// Works at ply 2 with a buffer of its own, so the records of the main probe stay as they were.
// Returns 0 when the position or every reply is missing from the book.
PackedMove most_played_book_reply(SearchContext* context, int side) {
  if (!read_book_position(book_files.main_book_stream, context->position.hash_key, &reply_position)) return 0;
  PackedMove moves[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, 2, side, moves);
  end = produce_quiet_moves(context, 2, side, end);
  PackedMove best = 0;
  int best_count = 0;
  for (PackedMove* m = moves; m < end; m++) {
    const BookMoveRecord* r = find_key(reply_position.records, reply_position.count,
                                       book_key_of_move(context, 2, *m, side));
    // The strict comparison skips records with a count of 0 and gives ties to the move generated
    // first, with captures ahead of quiet moves.
    if (r && int(r->status & BOOK_PLAYED_MASK) > best_count) {
      best_count = int(r->status & BOOK_PLAYED_MASK);
      best = *m;
    }
  }
  return best;
}

// Tests one pattern: the king castles to either wing while enemy pawns stand on d5 and f5 and its
// own e-pawn is still on e2 or e3. For Black the squares are mirrored: d4 and f4, with e7 or e6.
// White's pieces are positive on the board and Black's negative.
int castling_book_move_unsafe(SearchContext* context, int side, PackedMove move) {
  const int8_t* board = context->position.board;
  const int from = move_from(move), to = move_to(move);
  if (move_piece(move) != PIECE_KING) return 0;
  if (side) {
    return from == 4 && (to == 6 || to == 2) && board[35] == -PIECE_PAWN && board[37] == -PIECE_PAWN &&
           (board[12] == PIECE_PAWN || board[20] == PIECE_PAWN);
  }
  return from == 60 && (to == 62 || to == 58) && board[27] == PIECE_PAWN && board[29] == PIECE_PAWN &&
         (board[52] == -PIECE_PAWN || board[44] == -PIECE_PAWN);
}
