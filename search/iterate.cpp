/*
 * Runs an iterative-deepening search from the root and returns its value. After the set-up, the
 * book and the ordering of the root moves, it deepens one ply at a time until a limit, a proven
 * result or a stop ends the loop. Each iteration puts the previous best line back into the
 * transposition table, searches a narrow window around the last value, and widens it on a fail
 * high or low. The steps share the driver record and the main context, so their order matters: the
 * root list has to be filled before iterating, and its fail marks outlive the window loop that
 * reads them.
 */
#include "search/iterate.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "core/score.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "platform/clock.h"
#include "search/hash_table.h"
#include "search/hooks.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/search.h"
#include "search/search_output.h"
#include "search/threads.h"
#include "search/time_check.h"
#include "tablebases/probe.h"

SolutionList solution_list;

namespace {

// Both constants lie far beyond ordinary scores, so build_root_candidates can tell them apart with
// plain limits: -3000000 or less is illegal, above 1000000 is the previous best move.
constexpr int ILLEGAL_ROOT_KEY = -4000000;
constexpr int PREVIOUS_BEST_BONUS = 2000000;

uint32_t now() { return clock_centiseconds(options.use_elapsed_time); }
uint32_t wall_ticks() { return wall_clock_milliseconds() / 10; }

bool search_stopped() { return stop_flags.stop_all_searches || driver.time_abort_count; }


// Whether a tablebase result may end the search at the root: not while an
// en-passant capture could still change the position's table.
bool en_passant_guard_open(const SearchContext* main) {
  const BoardState& p = main->position;
  if (!p.w_pawn || !p.b_pawn) return true;
  int white = lowest_square_in_set(p.w_pawn), black = lowest_square_in_set(p.b_pawn);
  if (std::abs(file_of(white) - file_of(black)) != 1) return true;
  // With ranks counted from 0, a white pawn still on rank 1 can jump to rank 3, where a black pawn
  // on the next file may take it in passing; a black pawn below rank 3 is already too far down.
  // The next line mirrors this for Black, whose pawn jumps from rank 6 to rank 4.
  if (rank_of(white) == 1 && rank_of(black) >= 3) return false;
  if (rank_of(black) == 6 && rank_of(white) <= 4) return false;
  return main->ply_state[1].ep_target == 0;
}

// Puts a move of the previous best line into the table so the new iteration meets it first.
void install_line_move(SearchContext* main, int wtm, PackedMove move) {
  uint64_t key = table_key(main, wtm);
  uint32_t key_low = uint32_t(key), key_high = uint32_t(key >> 32);
  TranspositionBucket* bucket = bucket_for_key(key);
  auto matches = [&](TranspositionEntry& e, EntryWords& w) {
    w = {e.word[0].load(std::memory_order_relaxed), e.word[1].load(std::memory_order_relaxed),
         e.word[2].load(std::memory_order_relaxed), e.word[3].load(std::memory_order_relaxed)};
    return (w.w2 ^ w.w0) == key_low && (w.w3 ^ w.w1) == key_high;
  };
  auto write = [&](TranspositionEntry& e, uint32_t w0, uint32_t w1) {
    e.word[0].store(w0, std::memory_order_relaxed);
    e.word[1].store(w1, std::memory_order_relaxed);
    e.word[2].store(w0 ^ key_low, std::memory_order_relaxed);
    e.word[3].store(w1 ^ key_high, std::memory_order_relaxed);
  };
  EntryWords w;
  TranspositionEntry& deep = bucket->entry[0];
  if (matches(deep, w) && entry_age(w.w1) != 0) {
    // The test has loaded the entry into w, so its draft, value and type are kept and only the low
    // 21 bits, the move, are replaced.
    write(deep, w.w0, (w.w1 & ~0x1fffffu) | move);
    return;
  }
  TranspositionEntry& always = bucket->entry[replace_slot_for_key(key_low)];
  if (matches(always, w)) {
    write(always, w.w0, (w.w1 & ~0x1fffffu) | move);
    return;
  }
  // With no entry for the position, the slot gets value 0, draft 0 and type ENTRY_NONE: a probe
  // can take the move from it but not a cutoff.
  write(always, uint32_t(65536), uint32_t(game.hash_age) << 29 | move);
}

// Walks down the old line, storing each move under the position where it is played, then takes the
// moves back. A move that does not fit its position ends the walk, and the moves before it stay
// installed.
void reinstall_previous_line(SearchContext* main, int wtm) {
  int made = 0, side = wtm;
  for (int p = 1; p <= main->pv[0].pathl; p++) {
    main->pv[p] = main->pv[p - 1];
    PackedMove m = main->pv[p].path[p];
    if (!confirm_move_is_legal(main, p, side, m)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR, not installing bogus move at ply=%d\n", p);
      write_output_masked(DISPLAY_ALWAYS, "not installing from=%d  to=%d  piece=%d\n", move_from(m), move_to(m),
                          move_piece(m));
      break;
    }
    install_line_move(main, side, m);
    apply_move(main, p, m, side);
    made = p;
    side ^= 1;
  }
  for (int p = made; p >= 1; p--) {
    // After the walk, side is the one to move next, so it is flipped before each retraction: after
    // White, Black, White it goes from Black back to White first.
    side ^= 1;
    retract_move(main, p, main->pv[0].path[p], side);
  }
}

int count_consecutive_solutions(SearchContext* main, int counter) {
  // For moves to avoid, found starts set and a listed move clears it; for moves to find it is the
  // reverse. Three iterations in a row that meet the goal give 1, 2, 3, and one that does not puts
  // the counter back to 0. With an empty list of moves to find it stays 0.
  int found = solution_list.solution_avoid;
  for (int i = 0; i < solution_list.solution_count; i++)
    if (solution_list.solution_moves[i] == main->pv[0].path[1]) found = solution_list.solution_avoid ? 0 : 1;
  return found ? counter + 1 : 0;
}

void print_move_number_prefix(int wtm) {
  if (options.display & DISPLAY_MOVENUM) {
    write_output_masked(DISPLAY_CHANGES, "%d. ", game.game_move_number);
    if (wtm == BLACK) write_output_masked(DISPLAY_CHANGES, "... ");
  }
}

void print_node_table(SearchContext* main, int wtm) {
  write_output_masked(DISPLAY_GENERAL, "       move       nodes      hi/low\n");
  uint64_t total = 0;
  for (int i = 0; i < driver.root_move_count; i++) {
    const RootListEntry& e = driver.root_list[i];
    write_output_masked(DISPLAY_GENERAL, " %10s  %10" PRIu64 "       %d   %d\n",
                        format_move_algebraic(main, e.move, 1, wtm).text, e.nodes,
                        (e.status & ROOT_FAILED_HIGH) ? 1 : 0, (e.status & ROOT_FAILED_LOW) ? 1 : 0);
    total += e.nodes;
  }
  write_output_masked(DISPLAY_NODES, "      total  %10" PRIu64 "\n", total);
}

void sort_root_list_by_nodes() {
  for (bool swapped = true; swapped;) {
    swapped = false;
    // Starting at index 1 leaves the leading move in place whatever its count: 50, 100, 500
    // becomes 50, 500, 100.
    for (int i = 1; i + 1 < driver.root_move_count; i++) {
      if (driver.root_list[i].nodes < driver.root_list[i + 1].nodes) {
        std::swap(driver.root_list[i], driver.root_list[i + 1]);
        swapped = true;
      }
    }
  }
}

const char* seconds_text(uint32_t cs) { return format_clock(cs); }

void print_statistics(SearchContext* main) {
  // Both counters go up by one so that the percentage below never divides by zero; a search
  // without fail highs shows 1 of 1, or 100%.
  main->statistics[STAT_FAIL_HIGH]++;
  main->statistics[STAT_FAIL_HIGH_FIRST]++;
  const auto* s = main->statistics;
  write_output_masked(DISPLAY_STATS, "              time=%s  cpu=%d%%  mat=%d",
                      seconds_text(driver.last_clock_reading - driver.search_time_base), driver.cpu_percent,
                      main->position.material_evaluation / 100);
  write_output_masked(DISPLAY_STATS, "  n=%" PRIu64, main->nodes.load());
  write_output_masked(DISPLAY_STATS, "  fh=%u%%", unsigned(100 * s[STAT_FAIL_HIGH_FIRST] / s[STAT_FAIL_HIGH]));
  if (driver.nps_estimate < 1000000) write_output_masked(DISPLAY_STATS, "  nps=%dK\n", driver.nps_estimate / 1000);
  else write_output_masked(DISPLAY_STATS, "  nps=%.2fM\n", driver.nps_estimate / 1000000.0);

  long long probes = s[STAT_HASH_PROBES] + 1LL;
  int saturation = 0;
  // Saturation is the share of entries with the current age, and finding it reads the whole table,
  // three entries a bucket. With 65536 buckets, 98304 current entries give 9830400 / 196609, shown
  // as 49%. The 1 added to the divisor keeps it above zero when there is no table.
  if (TranspositionBucket* table = hash_tables.transposition_table)
    for (uint64_t b = 0; b < transposition_bucket_count(); b++)
      for (const TranspositionEntry& e : table[b].entry)
        saturation += entry_age(e.word[1].load(std::memory_order_relaxed)) == game.hash_age;
  write_output_masked(DISPLAY_EXTSTATS, "              ext-> chk=%d cap=%d pp=%d 1rep=%d mate=%d\n",
                      int(s[STAT_CHECK_EXTENSIONS]), int(s[STAT_RECAPTURE_EXTENSIONS]), int(s[STAT_PUSH_EXTENSIONS]),
                      int(s[STAT_ONE_REPLY_EXTENSIONS]), int(s[STAT_MATE_EXTENSIONS]));
  write_output_masked(DISPLAY_EXTSTATS, "              predicted=%d  nodes=%" PRIu64 "  evals=%u\n",
                      game.predicted_moves, main->nodes.load(), unsigned(s[STAT_EVALUATIONS]));
  write_output_masked(DISPLAY_EXTSTATS, "              endgame tablebase-> probes=%d  hits=%d\n",
                      int(s[STAT_EGTB_PROBES]), int(s[STAT_EGTB_HITS]));
  write_output_masked(DISPLAY_EXTSTATS, "              hashing-> %d%%(raw) %d%%(depth)  %d%%(sat)  %d%%(pawn)\n",
                      int(100 * s[STAT_HASH_HITS] / probes), int(100 * s[STAT_HASH_DEEP_HITS] / probes),
                      int(saturation * 100LL / (3LL * int64_t(transposition_bucket_count()) + 1)),
                      int(100 * s[STAT_PAWN_HITS] / (s[STAT_PAWN_PROBES] + 1)));
  write_output_masked(DISPLAY_EXTSTATS, "              hashing-> %d%%(exact)  %d%%(lower)  %d%%(upper)\n",
                      int(s[STAT_HASH_EXACT] * 100LL / probes), int(s[STAT_HASH_LOWER] * 100LL / probes),
                      int(s[STAT_HASH_UPPER] * 100LL / probes));
  write_output_masked(DISPLAY_EXTSTATS, "              SMP->  split=%d  stop=%d  data=%d/%d  ", driver.split_count,
                      driver.stop_count, driver.most_split_records, 16384);
  write_output_masked(DISPLAY_EXTSTATS, "cpu=%s  ", seconds_text(driver.busy_time));
  write_output_masked(DISPLAY_EXTSTATS, "elap=%s\n", seconds_text(driver.wall_elapsed));
}

int finish_search(SearchContext* main) {
  capture_search_watches_time.store(false, std::memory_order_relaxed);
  main->stop.store(0, std::memory_order_relaxed);
  // Stopped by the hard limit before any root move had a score: the first
  // move of the ordered list is played rather than none.
  const PrincipalLine& line = main->pv[0];
  // The low 21 bits identify a move, so both sides are masked before comparing. An empty line
  // skips the loop and counts as not fitting.
  bool line_fits = false;
  for (int i = 0; i < driver.root_move_count && line.pathl >= 1; i++)
    line_fits |= (driver.root_list[i].move & 0x1fffff) == (line.path[1] & 0x1fffff);
  if (!line_fits && driver.root_move_count > 0 && driver.time_abort_count) {
    main->pv[0].path[1] = driver.root_list[0].move;
    main->pv[0].pathl = 1;
    main->pv[0].pathd = 1;
    main->pv[0].end_kind = LINE_NORMAL;
  }
  driver.last_clock_reading = now();
  driver.wall_elapsed = wall_ticks() - driver.wall_start_time;
  driver.cpu_percent = driver.wall_elapsed ? int(uint64_t(driver.busy_time) * 100 / driver.wall_elapsed) : 100;
  // Nodes times 100 over centiseconds gives nodes per second: 500000 nodes in 200 is 250000. A
  // search of a tenth of a second or less keeps the earlier estimate.
  if (driver.wall_elapsed > 10) driver.nps_estimate = int(main->nodes * 100 / driver.wall_elapsed);
  if (main->statistics[STAT_EVALUATIONS] < 1) main->statistics[STAT_EVALUATIONS] = 1;
  // A time abort still prints its statistics, a stop from outside does not. print_statistics reads
  // the clock fields set above, so it has to follow them.
  bool stopped_from_outside = stop_flags.stop_all_searches && !driver.time_abort_count;
  if (!stopped_from_outside && !interface_state.choosing_ponder_move) print_statistics(main);
  driver.search_end_time = now();
  game.search_only_move = 0;
  return driver.last_root_value;
}

// A fail high: the leading move is searched again with an open upper bound.
void handle_fail_high(SearchContext* main, int wtm, int value) {
  RootListEntry& best = driver.root_list[0];
  best.status = (best.status | ROOT_FAILED_HIGH) & ~ROOT_SEARCHED;
  // The score is known to reach beta, so the new window starts just below it: -40 to 40 becomes 39
  // to the open end. If the same move failed low before, the two results contradict each other and
  // the lower end is opened as well.
  driver.root_alpha = driver.root_best_value = (best.status & ROOT_FAILED_LOW) ? -INFINITE_SCORE : driver.root_beta - 1;
  driver.root_beta = INFINITE_SCORE;
  best.nodes = 0;
  if (!driver.noise_passed) return;
  uint32_t elapsed = driver.last_clock_reading - driver.search_time_base;
  write_output_masked(DISPLAY_CHANGES, "               %2i   %s     ++   ", driver.iteration_depth,
                      time_to_text(elapsed));
  print_move_number_prefix(wtm);
  MoveText move_text = format_move_algebraic(main, main->pv[1].path[1], 1, wtm);
  const char* move = move_text.text;
  write_output_masked(DISPLAY_CHANGES, "%s!!\n", move);
  char* text = game.commentary_line_text;
  size_t size = sizeof game.commentary_line_text;
  int used = 0;
  if (options.display & DISPLAY_MOVENUM)
    used = std::snprintf(text, size, " %d.%s", game.game_move_number, wtm == BLACK ? " ..." : "");
  std::snprintf(text + used, size - size_t(used), " %s!!", move);
  send_server_commentary(COMMENTARY_NEW_BEST, wtm, driver.iteration_depth, elapsed, value, search_node_count(), -1,
                         int(main->statistics[STAT_EGTB_HITS]), text);
}

// A fail low of the first move: the pass is repeated with an open lower bound.
void handle_fail_low(SearchContext* main, int wtm) {
  RootListEntry& best = driver.root_list[0];
  // The mark also tells handle_fail_high, should the repeated pass end above beta, to open the
  // lower end again.
  best.status = (best.status & ~ROOT_SEARCHED) | ROOT_FAILED_LOW;
  best.nodes = 0;
  driver.easy_move = 0;
  // Beta stays as it was, so a window of 10 to 90 becomes open to 90.
  driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
  if (!driver.noise_passed) return;
  write_output_masked(DISPLAY_VARIATION, "               %2i   %s     --   ", driver.iteration_depth,
                      time_to_text(now() - driver.search_time_base));
  if (options.display & DISPLAY_MOVENUM) {
    write_output_masked(DISPLAY_VARIATION, "%d. ", game.game_move_number);
    if (wtm == BLACK) write_output_masked(DISPLAY_VARIATION, "... ");
  }
  write_output_masked(DISPLAY_VARIATION, "%s\n", format_move_algebraic(main, best.move, 1, wtm).text);
}

void start_missing_worker_threads() {
  if (options.mt > 1) start_worker_threads_up_to(options.mt);
}

// The steps of a search, in their order, one function each.

// A new search: the margins eased, the draw values, the clocks, the tables and the counters.
void begin_search(SearchContext* main, int wtm) {
  // Each search takes a quarter off the margins, down to a floor: 800 becomes 600, while 380 would
  // become 285 and is held at 300.
  search_globals.max_positional_gap = std::max(300, 3 * search_globals.max_positional_gap / 4);
  search_globals.lazy_margin = std::max(200, 3 * search_globals.lazy_margin / 4);
  game.draw_value_by_side[wtm] = options.drawscore;
  game.draw_value_by_side[wtm ^ 1] = -options.drawscore;

  driver.time_abort_count = 0;
  stop_flags.stop_all_searches = 0;
  game.last_move_from_book = 0;
  driver.search_start_time = driver.search_time_base = now();
  driver.busy_time = 0;
  driver.wall_start_time = wall_ticks();
  search_globals.root_side = wtm;
  clear_tables_as_asked(prepare_root_search(main, wtm));
  main->nodes = 0;
  // The counters from STAT_EVALUATIONS on are zeroed in prepare_root_moves, after the ordering, so
  // they leave out the capture searches done there.
  main->statistics[STAT_FAIL_HIGH] = main->statistics[STAT_FAIL_HIGH_FIRST] = 0;
  driver.split_count = driver.stop_count = driver.most_split_records = 0;
}

// A book move answers without a search; an annotation judges moves against
// searched lines only, so it never asks the book.
bool answered_from_book(SearchContext* main, int wtm, int use_root_list) {
  if (interface_state.book_search_active || interface_state.annotating ||
      !search_hooks.choose_book_move(main, wtm, use_root_list))
    return false;
  game.last_move_from_book = 1;
  driver.last_root_value = driver.root_best_value = 0;
  main->pv[0] = main->pv[1];
  if (interface_state.analyzing)
    send_server_commentary(COMMENTARY_BOOK_MOVE, wtm, 0, 0, 0, 0, 0, 0, game.commentary_line_text);
  return true;
}

int end_without_search() {
  driver.search_end_time = now();
  game.search_only_move = 0;
  return driver.last_root_value;
}

// The root moves in their order, the tablebase limit and the per-search counters.
void prepare_root_moves(SearchContext* main, int wtm, int time_kind, int use_root_list) {
  if (!use_root_list) {
    // Ordering the root moves can take long where captures abound: it is
    // measured against the limit too, which it needs before it is printed.
    allocate_search_time(time_kind, false);
    capture_search_watches_time.store(true, std::memory_order_relaxed);
    build_root_candidates(wtm);
    // A stop mark raised while the moves were being ordered is dropped, so that it does not carry
    // over into the first iteration.
    main->stop.store(0, std::memory_order_relaxed);
  }

  if (driver.swindle_mode && !interface_state.choosing_ponder_move && options.swindle) {
    // With a limit of 0 pieces the tablebase answer in iterations_done is switched off, so the
    // known draw cannot end the search for winning chances.
    driver.tablebase_search_pieces = 0;
    if (options.egtb_pieces) write_output_masked(DISPLAY_GENERAL, "Drawn at root, trying for swindle.\n");
  } else {
    driver.tablebase_search_pieces = options.egtb_pieces;
  }

  driver.progress_reprint_time = 1500;
  // Ages run from 1 to 7 and then back to 1. Zero is skipped because store_transposition_entry
  // does not treat age 0 as stale, and install_line_move passes over a depth-preferred entry of
  // that age.
  game.hash_age = (game.hash_age + 1) & 7;
  if (game.hash_age == 0) game.hash_age = 1;
  search_globals.root_side = wtm;
  driver.cpu_percent = 0;
  // The interval is shared among the threads: 30000 nodes and four threads give 7500. The lower
  // limit of 1 keeps a thread count of 0 from dividing by zero.
  main->nodes_until_check = driver.nodes_between_checks / std::max(1, options.mt);
  for (int i = STAT_EVALUATIONS; i < STATISTICS_COUNT; i++) main->statistics[i] = 0;
}

// No legal move: mate or stalemate, shown without a search.
int answer_without_root_moves(SearchContext* main, int wtm) {
  capture_search_watches_time.store(false, std::memory_order_relaxed);
  driver.search_end_time = now();
  main->pv[0].pathl = 0;
  main->pv[0].pathd = 10;
  main->pv[0].end_kind = LINE_NORMAL;
  bool in_check = square_under_attack(main, wtm ? main->position.white_king : main->position.black_king, wtm ^ 1);
  // No move while in check is mate; without check it is stalemate, worth the draw value of the
  // side to move.
  driver.root_best_value = in_check ? MATED_AT_ROOT : game.draw_value_by_side[wtm];
  write_output_masked(DISPLAY_CHANGES | DISPLAY_VARIATION, "              depth   time  score   variation\n");
  write_output_masked(DISPLAY_CHANGES | DISPLAY_VARIATION, "                                    (no moves)\n");
  main->nodes = 1;
  // A search that only picks a move to ponder on leaves the last real search value alone.
  if (!interface_state.choosing_ponder_move) driver.last_root_value = driver.root_best_value;
  return driver.root_best_value;
}

// The time for the move, the first depth (one past the last search's line) and
// its window, and the worker threads.
void start_iterations(SearchContext* main, int time_kind) {
  allocate_search_time(time_kind);
  int previous_depth = game.last_principal_line.pathd;
  driver.iteration_depth = previous_depth > 1 ? previous_depth + 1 : 1;
  write_output_masked(DISPLAY_CHANGES | DISPLAY_VARIATION, "              depth   time  score   variation (%d)\n",
                      driver.iteration_depth);
  // The clock started when the search was asked for, not here.
  driver.time_abort_count = 0;
  // Ordering the root may have run into the time limit, and a mark left standing would end the
  // search after its first pass.
  stop_flags.stop_all_searches = 0;
  main->pv[0] = game.last_principal_line;
  if (driver.iteration_depth == 1) {
    driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
    driver.root_beta = INFINITE_SCORE;
  } else {
    // A previous value of 25 gives a window from -15 to 65.
    driver.root_alpha = driver.root_best_value = game.previous_search_value - 40;
    driver.root_beta = game.previous_search_value + 40;
  }
  start_missing_worker_threads();
  driver.noise_passed = 0;
}

// How many nodes pass between looks at the clock: fewer when time is short.
void set_clock_check_interval(const SearchContext* main) {
  if (!main->nodes) return;
  // A speed of 1000000 is held to 30000 nodes between checks. Target times are in centiseconds: at
  // 300 the interval drops to 3000, at 100 to 1500 and at 50 to 300. Analysis takes a flat 5000
  // whatever the target.
  int n = std::clamp(driver.nps_estimate, 5000, 30000);
  if (interface_state.analyzing) n = 5000;
  else if (game.target_time <= 300) n = game.target_time > 100 ? n / 10 : game.target_time > 50 ? n / 20 : n / 100;
  driver.nodes_between_checks = n;
}

// One iteration's root search, repeated with the window opened after a fail
// high or a fail low of the first move.
int search_within_window(SearchContext* main, int wtm) {
  for (;;) {
    thread_work[0].store(main, std::memory_order_release);
    driver.work_start_time[0] = clock_centiseconds(0);
    int value = search_root_position(main, driver.root_alpha, driver.root_beta, wtm, 60 * driver.iteration_depth + 30);
    driver.noise_passed = main->nodes > uint64_t(options.noise);
    driver.busy_time += clock_centiseconds(0) - driver.work_start_time[0];
    // The stop test comes before the widening, so the value of an interrupted pass is not taken
    // for a bound and the window stays as it is.
    if (search_stopped() || hard_time_limit_passed()) return value;
    // A bound already at the window's end cannot be widened: searching again
    // would give the same answer for ever.
    if (value >= driver.root_beta && driver.root_beta < INFINITE_SCORE) {
      handle_fail_high(main, wtm, value);
      continue;
    }
    // After a fail high alpha is beta - 1, so the repeated pass may come back at or below it. The
    // fail-high mark then lets the value through instead of opening the lower end too.
    if (value <= driver.root_alpha && driver.root_alpha > -INFINITE_SCORE &&
        !(driver.root_list[0].status & ROOT_FAILED_HIGH)) {
      handle_fail_low(main, wtm);
      continue;
    }
    return value;
  }
}

// The root moves ordered by the nodes they took; the big trees marked for the next iteration.
void rank_root_moves_by_nodes(SearchContext* main, int wtm) {
  sort_root_list_by_nodes();
  if (options.display & DISPLAY_NODES) print_node_table(main, wtm);
  // The window loop has returned and no longer needs the fail marks; clearing them also removes
  // the big-tree marks of the iteration before.
  for (int i = 0; i < driver.root_move_count; i++) driver.root_list[i].status = 0;
  // With 9000 nodes on the first move, moves above 3000 are marked, the first among them. At 1000
  // nodes or fewer the counts are too small to compare, and at most 16 moves are looked at.
  if (driver.root_list[0].nodes > 1000) {
    for (int i = 0; i < std::min(driver.root_move_count, 16); i++)
      if (driver.root_list[i].nodes > driver.root_list[0].nodes / 3) driver.root_list[i].status |= ROOT_BIG_TREE;
  }
  for (int i = 0; i < driver.root_move_count; i++) driver.root_list[i].nodes = 0;
}

// The iteration's line, once the search is past the noise (or found a mate or a solution).
void show_iteration_line(SearchContext* main, int wtm, int value, int solution_counter, uint32_t elapsed) {
  if (search_stopped()) return;
  bool mate = value > MATE_THRESHOLD;
  bool worth_showing = driver.noise_passed || solution_counter >= options.exitcnt ||
                       main->pv[0].end_kind == LINE_TABLEBASE;
  if (mate || (value != MATED_AT_ROOT && worth_showing))
    print_principal_line(main, COMMENTARY_ITERATION_END, wtm, elapsed, value, &main->pv[0]);
}

// A mate found, the depth or node limit, the time, a solution or a tablebase answer ends the search.
bool iterations_done(SearchContext* main, int wtm, int value, int solution_counter, bool guard_open) {
  // The mate has to lie within the depth just searched and beat the one already known before it
  // ends the search; a longer one may still be shortened.
  bool mate_found = driver.iteration_depth > 3 && value > MATE_THRESHOLD &&
                    value >= mate_at_ply(driver.iteration_depth + 1) && value > game.last_mate_value;
  bool deep_enough = options.sd && driver.iteration_depth >= options.sd;
  // A search that is not on its own time is not ended by the target time.
  bool out_of_time = interface_state.search_on_own_time && int(now() - driver.search_time_base) >= game.target_time;
  int tablebase_value;
  bool tablebase_answer = driver.iteration_depth > 3 && main->position.TotalPieces <= options.egtb_pieces &&
                          guard_open && driver.tablebase_search_pieces && !driver.root_moves_all_drawn &&
                          probe_tablebase(main, 1, wtm, &tablebase_value);
  bool node_limit = options.sn && main->nodes > uint64_t(options.sn);
  return mate_found || deep_enough || search_stopped() || out_of_time || solution_counter >= options.exitcnt ||
         tablebase_answer || node_limit;
}

}  // namespace

int run_deepening_iterations(int wtm, int time_kind, int use_root_list) {
  SearchContext* main = &main_context();
  begin_search(main, wtm);
  bool guard_open = en_passant_guard_open(main);
  if (answered_from_book(main, wtm, use_root_list) || stop_flags.stop_all_searches) return end_without_search();
  prepare_root_moves(main, wtm, time_kind, use_root_list);
  if (driver.root_move_count == 0) return answer_without_root_moves(main, wtm);
  start_iterations(main, time_kind);

  int solution_counter = 0;
  capture_search_watches_time.store(true, std::memory_order_relaxed);
  for (; driver.iteration_depth <= 60; driver.iteration_depth++) {
    if (driver.iteration_depth > 2) capture_search_watches_time.store(false, std::memory_order_relaxed);
    reinstall_previous_line(main, wtm);
    if (options.trace) {
      std::printf("==================================\n");
      std::printf("=      search iteration %2d       =\n", driver.iteration_depth);
      std::printf("==================================\n");
    }
    set_clock_check_interval(main);
    int value = search_within_window(main, wtm);
    // A value strictly inside the window is exact, while one at either end is only a bound. In
    // that case last_root_value keeps what it had, and finish_search returns that.
    if (driver.root_alpha < driver.root_best_value && driver.root_best_value < driver.root_beta)
      driver.last_root_value = driver.root_best_value;
    solution_counter = count_consecutive_solutions(main, solution_counter);

    driver.last_clock_reading = now();
    rank_root_moves_by_nodes(main, wtm);
    uint32_t elapsed = now() - driver.search_time_base;
    driver.nps_estimate = elapsed > 10 ? int(main->nodes * 100 / elapsed) : 10000;
    show_iteration_line(main, wtm, value, solution_counter, elapsed);
    driver.root_alpha = driver.root_best_value = value - 40;
    driver.root_beta = value + 40;
    if (iterations_done(main, wtm, value, solution_counter, guard_open)) break;
  }
  return finish_search(main);
}

namespace {

// Endgame tablebases do not cover positions with castling rights left.
bool castling_gone(const SearchContext* main, int ply) {
  return main->ply_state[ply].white_castling + main->ply_state[ply].black_castling == 0;
}

// The root in the tablebases: a drawn root with material ahead turns on swindle
// mode; a won root gives the reply score every kept move must reach (else 0).
int probe_root_tablebase(SearchContext* main, int wtm) {
  driver.swindle_mode = 0;
  int score;
  if (!options.egtb_pieces || main->position.TotalPieces > options.egtb_pieces || !castling_gone(main, 1) ||
      !probe_tablebase(main, 1, wtm, &score))
    return 0;
  int material = wtm ? main->position.material_evaluation : -main->position.material_evaluation;
  if (options.swindle && score == game.draw_value_by_side[wtm] && material > 0) driver.swindle_mode = 1;
  // A win of S becomes -S - 1, the score the opponent should see after a move that keeps the
  // shortest win.
  return score > MATE_THRESHOLD ? -score - 1 : 0;
}

// A root move's ordering key, the move made: the illegal marker for a move that
// is illegal or that the tablebases rule out, else its capture search (the
// previous best move far ahead, under-promotions behind).
int key_of_root_move(SearchContext* main, int wtm, PackedMove m, int tablebase_target) {
  const PrincipalLine& previous = game.last_principal_line;
  const int other = wtm ^ 1;
  int reply;
  bool tablebase_position = main->position.TotalPieces <= options.egtb_pieces && castling_gone(main, 2);
  // The move is already made, so an attack on the mover's own king shows it was illegal. This
  // comes before the probes, which would otherwise be asked about an illegal position.
  if (square_under_attack(main, wtm ? main->position.white_king : main->position.black_king, other))
    return ILLEGAL_ROOT_KEY;
  if (tablebase_position && driver.swindle_mode && probe_tablebase(main, 2, other, &reply) &&
      reply != game.draw_value_by_side[other])
    return ILLEGAL_ROOT_KEY;  // in swindle mode only the moves that keep the draw stay
  // For a won root the target is a large negative score, so a reply above it, a slower loss for
  // the opponent, is ruled out.
  if (tablebase_target && tablebase_position && probe_tablebase(main, 2, other, &reply) &&
      ((tablebase_target > game.draw_value_by_side[other] && reply < tablebase_target) ||
       (tablebase_target < game.draw_value_by_side[other] && reply > tablebase_target)))
    return ILLEGAL_ROOT_KEY;  // after a tablebase win only the shortest wins stay
  const bool previous_best = previous.pathl >= 1 && (m & 0x1fffff) == (previous.path[1] & 0x1fffff);
  // Moves rated after the limit still get a key of 0, so they stay in the list and only their
  // order suffers.
  if (hard_time_limit_passed()) return previous_best ? PREVIOUS_BEST_BONUS : 0;  // no time left to search captures
  int key = -search_captures_only(main, -MATE_SCORE, MATE_SCORE, other, 2);
  if (previous_best) key += PREVIOUS_BEST_BONUS;
  if (move_promotion(m) && move_promotion(m) != PIECE_QUEEN) key -= 50;
  return key;
}

void sort_moves_by_key(PackedMove* moves, int* keys, int count) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      // The strict comparison leaves equal keys in the order they were generated, and lets the
      // loop end, since equal neighbours are not swapped again and again.
      if (keys[i] < keys[i + 1]) {
        std::swap(keys[i], keys[i + 1]);
        std::swap(moves[i], moves[i + 1]);
        swapped = true;
      }
    }
  }
}

// An easy move: far ahead of the second, and a recapture or not a winning one.
bool is_easy_move(const PackedMove* moves, const int* keys, int kept) {
  // With one move the next key is the illegal marker or nothing: either way it trails far behind.
  int second = kept > 1 ? keys[1] : ILLEGAL_ROOT_KEY;
  PackedMove first = moves[0];
  PackedMove last = game.last_opponent_move;
  // A recapture lands where the opponent's last move landed and takes the piece that made it.
  // Without a last move this is false.
  bool recaptures = last && move_to(first) == move_to(last) && move_captured(first) == move_piece(last);
  // Keys 260 and 40 are far enough apart, but 260 is not below 100, so that move is easy only as a
  // recapture; keys 90 and -150 are easy either way.
  return keys[0] > second + 200 && (recaptures || keys[0] < 100);
}

void print_root_moves(SearchContext* main, int wtm, const PackedMove* moves, const int* keys, int kept) {
  write_output_masked(DISPLAY_PLY1, "%d moves at root\n", kept);
  write_output_masked(DISPLAY_PLY1, "        move   score\n");
  for (int i = 0; i < kept; i++) {
    write_output_masked(DISPLAY_PLY1, "%12s", format_move_algebraic(main, moves[i], 1, wtm).text);
    write_output_masked(DISPLAY_PLY1, "%8d\n", keys[i]);
  }
}

// Whether every kept move leaves the opponent a tablebase draw.
bool all_root_moves_drawn(SearchContext* main, int wtm, const PackedMove* moves, int kept) {
  for (int i = 0; i < kept; i++) {
    apply_move(main, 1, moves[i], wtm);
    int reply;
    // A position the tables cannot answer for counts as drawn here; only a probe that gives
    // another value makes the result false.
    bool not_drawn = main->position.TotalPieces <= options.egtb_pieces && castling_gone(main, 2) &&
                     probe_tablebase(main, 2, wtm ^ 1, &reply) && reply != game.draw_value_by_side[wtm ^ 1];
    // Taken back before the early return, so the board is left as it was found.
    retract_move(main, 1, moves[i], wtm);
    if (not_drawn) return false;
  }
  return true;
}

}  // namespace

void build_root_candidates(int wtm) {
  SearchContext* main = &main_context();
  // This probe sets driver.swindle_mode, which key_of_root_move reads, so it comes before any move
  // is rated.
  const int tablebase_target = probe_root_tablebase(main, wtm);
  driver.easy_move = 0;
  PackedMove moves[256];
  PackedMove* end = produce_quiet_moves(main, 1, wtm, produce_capture_moves(main, 1, wtm, moves));
  int count = int(end - moves);
  int keys[256];
  for (int i = 0; i < count; i++) {
    main->current_move[1] = moves[i];
    apply_move(main, 1, moves[i], wtm);
    keys[i] = key_of_root_move(main, wtm, moves[i], tablebase_target);
    retract_move(main, 1, moves[i], wtm);
  }
  sort_moves_by_key(moves, keys, count);
  // The keys are in falling order, so the illegal moves, at -4000000, sit at the end and lowering
  // the count cuts them off.
  int kept = count;
  while (kept > 0 && keys[kept - 1] <= -3000000) kept--;
  // The bonus has done its work once the moves are sorted: 2000035 goes back to 35. is_easy_move
  // compares plain scores, so this has to come first.
  if (kept > 0 && keys[0] > 1000000) keys[0] -= PREVIOUS_BEST_BONUS;
  if (kept > 0 && is_easy_move(moves, keys, kept)) driver.easy_move = 1;
  if (options.display & DISPLAY_PLY1) print_root_moves(main, wtm, moves, keys, kept);
  // Only a won root has a target, so in other positions the flag becomes false without any
  // probing.
  driver.root_moves_all_drawn = tablebase_target && all_root_moves_drawn(main, wtm, moves, kept);
  driver.root_move_count = kept;
  for (int i = 0; i < kept; i++) driver.root_list[i] = RootListEntry{0, moves[i], 0};
}
