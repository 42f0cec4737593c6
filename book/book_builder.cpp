#include "book/book_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "book/pgn_reader.h"
#include "core/state.h"
#include "core/words.h"
#include "evaluation/evaluation.h"
#include "platform/signals.h"
#include "platform/temporary_files.h"
#include "search/time_check.h"

namespace {

struct SortEntry {
  u64 key;
  uint8_t flags;         // marks | result bit of the game
  // White with weight 5 gives 0x85, Black with the same weight 0x05.
  uint8_t mover_weight;  // 0x80 White moved | play weight
};

// Only the key is compared, so records with equal keys come in no fixed order; write_book combines
// them with OR and counts, where order does not matter.
bool key_order(const SortEntry& a, const SortEntry& b) { return a.key < b.key; }

long run_records_limit = BOOK_SORT_RUN_RECORDS;
// The progress mark keeps its text between builds: "S" right after a run was written.
char progress_mark[2] = ".";

void encode_sort_entry(const SortEntry& entry, uint8_t* out) {
  put_le64(out, entry.key);
  out[8] = entry.flags;
  out[9] = entry.mover_weight;
}

SortEntry decode_sort_entry(const uint8_t* in) { return SortEntry{get_le64(in), in[8], in[9]}; }

// The run files of one build, in a directory of their own that goes with the
// build, also when a signal ends it.
struct SortRuns {
  std::string directory;
  int count = 0;           // run files sort.1 .. sort.count
  ScratchListing listing;  // unlisted after the directory has gone

  std::string name(int n) const { return directory + "/sort." + std::to_string(n); }
  ~SortRuns() { remove_private_directory(directory); }
};

bool write_sort_run(SortRuns& runs, std::vector<SortEntry>& entries) {
  if (runs.directory.empty()) {
    EndingSignalsHeld held;
    runs.directory = create_private_directory("pelkar-book");
    if (!runs.directory.empty()) runs.listing.slot = list_scratch_path(runs.directory.c_str(), true);
  }
  if (runs.directory.empty()) {
    int error = errno;
    std::printf("ERROR.  unable to open sort output file\n");
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to make a scratch directory in %s (%s).\n",
                        scratch_directory_base().c_str(), std::strerror(error));
    return false;
  }
  FILE* file = std::fopen(runs.name(runs.count + 1).c_str(), "wb");
  if (!file) {
    std::printf("ERROR.  unable to open sort output file\n");
    return false;
  }
  std::sort(entries.begin(), entries.end(), key_order);
  std::vector<uint8_t> bytes(entries.size() * BOOK_SORT_RECORD_BYTES);
  for (size_t i = 0; i < entries.size(); i++) encode_sort_entry(entries[i], &bytes[i * BOOK_SORT_RECORD_BYTES]);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fclose(file) == 0 && written;
  if (!written) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR!  write failed, disk probably full.\n");
    return false;
  }
  runs.count++;
  return true;
}

// One source of sorted records for the merge: a run file read ahead a buffer
// at a time, or the last run still in memory.
struct RunCursor {
  FILE* file = nullptr;
  std::vector<uint8_t> buffer;
  size_t held = 0, position = 0;
  const std::vector<SortEntry>* memory = nullptr;

  bool refill() {
    if (memory) return position < memory->size();
    if (position < held) return true;
    if (!file) return false;
    held = std::fread(buffer.data(), BOOK_SORT_RECORD_BYTES, BOOK_MERGE_BUFFER_RECORDS, file);
    position = 0;
    if (held == 0) {
      std::fclose(file);
      file = nullptr;
    }
    return held > 0;
  }
  u64 key() const { return memory ? (*memory)[position].key : get_le64(&buffer[position * BOOK_SORT_RECORD_BYTES]); }
  SortEntry take() {
    SortEntry entry = memory ? (*memory)[position] : decode_sort_entry(&buffer[position * BOOK_SORT_RECORD_BYTES]);
    position++;
    return entry;
  }
  ~RunCursor() {
    if (file) std::fclose(file);
  }
};

// The merge over every run: yields records in ascending key order, ties to the
// lower run; false when all runs are exhausted.
struct RunMerge {
  std::vector<RunCursor> cursors;

  // false when a run cannot be opened (the caller ends the program).
  bool open(const SortRuns& runs, int first, int last, const std::vector<SortEntry>* memory) {
    // Sized once, while empty: a copied RunCursor shares its file pointer and the destructor
    // closes it, so growing the vector later would close files still in use. The run in memory
    // gets the last slot.
    cursors.resize(size_t(last - first + 1) + (memory ? 1 : 0));
    for (int n = first; n <= last; n++) {
      RunCursor& cursor = cursors[size_t(n - first)];
      cursor.file = std::fopen(runs.name(n).c_str(), "rb");
      if (!cursor.file) {
        std::printf("unable to open sort.%d file, may be too many files open.\n", n);
        return false;
      }
      cursor.buffer.resize(BOOK_MERGE_BUFFER_RECORDS * BOOK_SORT_RECORD_BYTES);
    }
    if (memory) cursors.back().memory = memory;
    return true;
  }
  bool next(SortEntry* out) {
    RunCursor* best = nullptr;
    // The strict comparison keeps the earlier cursor on a tie: with heads 7, 4 and 4 the second
    // cursor is taken.
    for (RunCursor& cursor : cursors)
      if (cursor.refill() && (!best || cursor.key() < best->key())) best = &cursor;
    if (!best) return false;
    *out = best->take();
    return true;
  }
};

// Folds the run files into one when they reach the most a merge takes, so
// that any number of runs can be merged.
bool merge_runs_in_pass(SortRuns& runs) {
  RunMerge merge;
  if (!merge.open(runs, 1, runs.count, nullptr)) {
    remove_private_directory(runs.directory);
    std::exit(1);
  }
  std::string merged_name = runs.directory + "/merged";
  FILE* out = std::fopen(merged_name.c_str(), "wb");
  if (!out) {
    std::printf("ERROR.  unable to open sort output file\n");
    return false;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(BOOK_MERGE_BUFFER_RECORDS) * 64 * BOOK_SORT_RECORD_BYTES);
  bool written = true;
  SortEntry entry;
  while (merge.next(&entry)) {
    size_t at = bytes.size();
    bytes.resize(at + BOOK_SORT_RECORD_BYTES);
    encode_sort_entry(entry, &bytes[at]);
    if (bytes.size() == bytes.capacity()) {
      written = written && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      bytes.clear();
    }
  }
  written = written && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  written = std::fclose(out) == 0 && written;
  merge.cursors.clear();
  if (!written) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR!  write failed, disk probably full.\n");
    return false;
  }
  for (int n = 1; n <= runs.count; n++) std::remove(runs.name(n).c_str());
  if (std::rename(merged_name.c_str(), runs.name(1).c_str()) != 0) return false;
  runs.count = 1;
  return true;
}

// Prints one mark per 100000 items; after 60 marks, at 6000000, the line ends with " (6000k)". An
// S takes the place of one dot only.
void print_progress(long done) {
  if (done % 100000 == 0) {
    std::printf("%s", progress_mark);
    progress_mark[0] = '.';
    if (done % 6000000 == 0) std::printf(" (%ldk)\n", done / 1000);
    std::fflush(stdout);
  }
}

struct BuildSettings {
  std::string output_name;
  std::string pgn_name;
  int maxply = 0;
  int minplay = 0;
  double win_lose_fraction = 0.0;
  bool counts_mode = true;
};

struct ParseTotals {
  long moves = 0;
  int games = 0;
  int errors = 0;
  long discarded_maxply = 0;
  int deepest = 0;
};

int result_bit(int result_code) {
  if (result_code == 0) return BOOK_DRAWN;
  if (result_code == 1) return BOOK_BLACK_WON;
  return BOOK_WHITE_WON;
}

bool is_result_or_number(const char* word) { return word[0] && word[std::strspn(word, "0123456789/-.*")] == 0; }

// The name of a tag line's tag: "[Event \"x\"]" gives Event.
std::string tag_name(const char* line) {
  const char* p = line + std::strspn(line, " \t[");
  return std::string(p, std::strcspn(p, " \t\"]"));
}

// Replays the games of the PGN, one sort entry per move up to maxply. A game
// ends at its termination marker or where the tags of the next one begin, and
// a start position given by a FEN tag belongs to its own game only. false
// when a run could not be written.
bool parse_games(SearchContext* context, FILE* pgn, const BuildSettings& settings, SortRuns& runs,
                 std::vector<SortEntry>& entries, ParseTotals& totals) {
  int result_code = 0;
  bool in_game = false, skipping = false, any_item = false, moves_since_tags = false;
  std::vector<std::string> tags_of_game;
  int ply = 0, wtm = WHITE, move_number = 1, damaged_lines = 0;
  auto end_game = [&]() {
    in_game = skipping = false;
    start_fen_text[0] = 0;
    tags_of_game.clear();
  };
  for (;;) {
    int item = next_pgn_item(pgn, 0);
    if (item == PGN_END_OF_FILE) {
      if (!any_item || skipping) std::printf("end-of-file reached\n");
      totals.errors += pgn_damaged_lines - damaged_lines;
      break;
    }
    any_item = true;
    if (!std::strcmp(input_line, "end")) break;
    if (item == PGN_TAG_LINE) {
      // Tags after move text, or a tag given twice, begin the next game.
      std::string name = tag_name(input_line);
      if (moves_since_tags || std::find(tags_of_game.begin(), tags_of_game.end(), name) != tags_of_game.end()) {
        // A FEN tag that opens the next game has set up that game's start already.
        std::string own_start = name == "FEN" ? start_fen_text : "";
        end_game();
        copy_cut(start_fen_text, sizeof start_fen_text, own_start.c_str());
      }
      moves_since_tags = false;
      tags_of_game.push_back(name);
      if (name == "FEN" && pgn_fen_refused) {
        // The game cannot be set up: it is left out, not played from some other position.
        totals.errors++;
        skipping = true;
      }
      if (std::strstr(input_line, "Site")) {
        result_code = 3;
      } else if (std::strstr(input_line, "esult")) {
        if (std::strstr(input_line, "1-0")) result_code = 2;
        else if (std::strstr(input_line, "0-1")) result_code = 1;
        else if (std::strstr(input_line, "1/2-1/2")) result_code = 0;
        else if (std::strstr(input_line, "*")) result_code = 3;
      }
    }
    // A damaged line (reported by the reader) leaves its game out.
    if (pgn_damaged_lines != damaged_lines) {
      totals.errors += pgn_damaged_lines - damaged_lines;
      damaged_lines = pgn_damaged_lines;
      skipping = true;
    }
    if (item != PGN_MOVE_WORD) continue;
    moves_since_tags = true;
    if (pgn_game_ends) {
      // The result the game counts with stays its Result tag's.
      end_game();
      continue;
    }
    if (skipping) continue;
    if (!in_game) {
      // The standard array unless a FEN tag stored a start text.
      if (set_start_position(&context->ply_state[2]) == SETUP_STANDARD_ARRAY) reset_game_phase(true);
      wtm = game.side_to_move;
      move_number = 1;
      ply = 0;
      in_game = true;
      totals.games++;
    }
    const int marks = pgn_move_marks[0] ? annotation_suffix_bits(pgn_move_marks) : 0;
    PackedMove move = ply < settings.maxply ? read_move_word(context, input_line, 2, wtm) : 0;
    if (move == PGN_EXIT_MOVE) move = 0;
    if (move) {
      totals.moves++;
      ply++;
      totals.deepest = std::max(totals.deepest, ply);
      u64 before = context->position.hash_key;
      apply_move(context, 2, move, wtm);
      context->ply_state[2] = context->ply_state[3];
      SortEntry entry;
      entry.key = compose_book_key(before, context->position.hash_key, wtm);
      entry.flags = uint8_t(marks | result_bit(result_code));
      // A weight above 127 would reach the mover bit.
      entry.mover_weight = uint8_t((wtm ? 0x80 : 0) | std::min(std::max(pgn_play_weight, 0), 127));
      entries.push_back(entry);
      if (long(entries.size()) >= run_records_limit) {
        if (!write_sort_run(runs, entries)) return false;
        entries.clear();
        progress_mark[0] = 'S';
        if (runs.count >= BOOK_MAX_SORT_RUNS - 1 && !merge_runs_in_pass(runs)) return false;
      }
      print_progress(totals.moves);
      wtm ^= 1;
      if (wtm) move_number++;
    } else if (is_result_or_number(input_line)) {
      continue;
    } else if (ply < settings.maxply) {
      // The rest of the game is skipped up to its termination marker or the
      // next game's tags; its line is kept, since the marker may be on it.
      totals.errors++;
      std::printf("ERROR!  move %d: %s is illegal (line %d)\n", move_number, input_line, next_pgn_item(pgn, -2));
      write_board_diagram(stdout, context->position);
      skipping = true;
    } else {
      totals.discarded_maxply++;
    }
  }
  return true;
}

// Writes the book from the merged records, combining equal keys and screening
// them. false when the output could not be written.
struct MergeTotals {
  long discarded_minplay = 0, discarded_win_lose = 0, written = 0;
  int longest_cluster = 0;
};

bool write_book(FILE* out, RunMerge& merge, const BuildSettings& settings, MergeTotals& totals) {
  std::vector<int32_t> index(BOOK_INDEX_ENTRIES, -1);
  std::vector<uint8_t> cluster;  // count word then records of the open cluster
  std::vector<uint8_t> zeros(BOOK_INDEX_BYTES, 0);
  bool written = std::fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
  long position = BOOK_INDEX_BYTES;
  int cluster_count = 0;
  auto close_cluster = [&]() {
    put_le32(cluster.data(), u32(cluster_count));
    written = written && std::fwrite(cluster.data(), 1, cluster.size(), out) == cluster.size();
    position += long(cluster.size());
    totals.longest_cluster = std::max(totals.longest_cluster, cluster_count);
  };
  auto open_cluster = [&](int bucket) {
    index[size_t(bucket)] = int32_t(position);
    cluster.assign(4, 0);
    cluster_count = 0;
  };

  SortEntry entry;
  if (!merge.next(&entry)) return false;
  long merged = 1;
  auto wins_losses = [](const SortEntry& e, long* wins, long* losses) {
    bool white_moved = e.mover_weight & 0x80;
    if (e.flags & BOOK_WHITE_WON) ++*(white_moved ? wins : losses);
    if (e.flags & BOOK_BLACK_WON) ++*(white_moved ? losses : wins);
  };
  auto start_record = [&](const SortEntry& e, BookMoveRecord* record, long* occurrences, long* wins, long* losses) {
    record->key = e.key;
    record->status = u32(e.flags) << 24 | (settings.counts_mode ? 0 : (e.mover_weight & 0x7fu));
    record->learn_value = 0.0f;
    record->cap_score = BOOK_CAP_NONE;
    *occurrences = 1;
    *wins = *losses = 0;
    wins_losses(e, wins, losses);
  };
  BookMoveRecord current;
  long occurrences, wins, losses;
  start_record(entry, &current, &occurrences, &wins, &losses);
  open_cluster(book_bucket(current.key));
  for (;;) {
    SortEntry next;
    bool more = merge.next(&next);
    if (more) {
      merged++;
      print_progress(merged);
      if (next.key == current.key) {
        current.status |= u32(next.flags) << 24 | (settings.counts_mode ? 0 : (next.mover_weight & 0x7fu));
        occurrences++;
        wins_losses(next, &wins, &losses);
        continue;
      }
    }
    if (occurrences < settings.minplay) {
      totals.discarded_minplay++;
    } else if (!(double(wins) >= double(losses) * settings.win_lose_fraction)) {
      totals.discarded_win_lose++;
    } else {
      totals.written++;
      cluster_count++;
      // The count field holds 24 bits; a larger count would reach the marks.
      if (settings.counts_mode) current.status += u32(std::min<long>(occurrences, BOOK_PLAYED_MASK));
      size_t at = cluster.size();
      cluster.resize(at + BOOK_MOVE_RECORD_BYTES);
      encode_book_move_record(current, &cluster[at]);
    }
    if (!more || book_bucket(next.key) != book_bucket(current.key)) {
      close_cluster();
      if (!more) break;
      open_cluster(book_bucket(next.key));
    }
    start_record(next, &current, &occurrences, &wins, &losses);
  }
  uint8_t word[4];
  put_le32(word, u32(book_version_word()));
  written = written && std::fwrite(word, 1, 4, out) == 4;
  std::vector<uint8_t> index_bytes(BOOK_INDEX_BYTES);
  for (int b = 0; b < BOOK_INDEX_ENTRIES; b++) put_le32(&index_bytes[size_t(4 * b)], u32(index[size_t(b)]));
  written = written && std::fseek(out, 0, SEEK_SET) == 0 &&
            std::fwrite(index_bytes.data(), 1, index_bytes.size(), out) == index_bytes.size();
  written = written && std::fflush(out) == 0;
  if (!written) write_output_masked(DISPLAY_ALWAYS, "ERROR!  write failed, disk probably full.\n");
  return written;
}

bool read_build_settings(int count, char* words[], BuildSettings* settings) {
  if (std::strlen(words[0]) > BOOK_NAME_LIMIT) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  book file name is longer than %d characters.\n", BOOK_NAME_LIMIT);
    return false;
  }
  settings->output_name = words[0];
  if (settings->output_name.find(".bin") == std::string::npos) settings->output_name += ".bin";
  settings->pgn_name = words[2];
  // Read within ranges: an overflowing word must not become some other count.
  long long maxply = 0, minplay = 0;
  double share = 0;
  if (!read_number_in_range(words[3], 1, 100000, "maxply", &maxply)) return false;
  if (count > 4 && !read_number_in_range(words[4], 0, 1000000000, "minplay", &minplay)) return false;
  if (count > 5 && !read_decimal_in_range(words[5], 0, 1000, "win/lose %", &share)) return false;
  settings->maxply = int(maxply);
  settings->minplay = int(minplay);
  settings->win_lose_fraction = share / 100;
  settings->counts_mode = settings->output_name.find("book.bin") != std::string::npos;
  if (is_directory(settings->output_name)) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s is a directory, not a book file.\n", settings->output_name.c_str());
    return false;
  }
  return true;
}

void print_summary(const ParseTotals& parse, const MergeTotals& merge, const BuildSettings& settings,
                   uint32_t cpu_start, uint32_t wall_start) {
  write_output_masked(DISPLAY_ALWAYS, "\n\nparsed %ld moves (%d games).\n", parse.moves, parse.games);
  write_output_masked(DISPLAY_ALWAYS, "found %d errors during parsing.\n", parse.errors);
  write_output_masked(DISPLAY_ALWAYS, "discarded %ld moves (maxply=%d).\n", parse.discarded_maxply, settings.maxply);
  write_output_masked(DISPLAY_ALWAYS, "discarded %ld moves (minplayed=%d).\n", merge.discarded_minplay,
                      settings.minplay);
  write_output_masked(DISPLAY_ALWAYS, "discarded %ld moves (win/lose=%.1f%%).\n", merge.discarded_win_lose,
                      settings.win_lose_fraction * 100);
  write_output_masked(DISPLAY_ALWAYS, "book contains %ld unique positions.\n", merge.written);
  write_output_masked(DISPLAY_ALWAYS, "deepest book line was %d plies.\n", parse.deepest);
  write_output_masked(DISPLAY_ALWAYS, "longest cluster of moves was %d.\n", merge.longest_cluster);
  write_output_masked(DISPLAY_ALWAYS, "time used:  %s cpu  ", time_to_text(clock_centiseconds(0) - cpu_start));
  write_output_masked(DISPLAY_ALWAYS, "  %s elapsed.\n", time_to_text(clock_centiseconds(1) - wall_start));
}

// Parses, sorts, merges and writes; the old book is replaced only by a
// complete new one.
bool build_book_file(SearchContext* context, const BuildSettings& settings, FILE* pgn) {
  next_pgn_item(nullptr, 0);
  // Games start from the standard array unless their own FEN tag says otherwise.
  start_fen_text[0] = 0;
  std::printf("parsing pgn move file (100k moves/dot)\n");
  const uint32_t cpu_start = clock_centiseconds(0), wall_start = clock_centiseconds(1);
  SortRuns runs;
  std::vector<SortEntry> entries;
  ParseTotals parse;
  bool parsed;
  try {
    entries.reserve(size_t(std::min(run_records_limit, 1L << 20)));
    parsed = parse_games(context, pgn, settings, runs, entries, parse);
  } catch (const std::bad_alloc&) {
    std::printf("Unable to malloc() sort buffer, aborting\n");
    remove_private_directory(runs.directory);
    std::exit(1);
  }
  std::fclose(pgn);
  if (!parsed) return false;
  std::sort(entries.begin(), entries.end(), key_order);
  std::printf("S  <done>\n");
  if (parse.moves == 0) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR - empty input PGN file\n");
    return false;
  }
  std::printf("merging sorted files (%d) (100k/dot)\n", runs.count + (entries.empty() ? 0 : 1));
  RunMerge merge;
  if (!merge.open(runs, 1, runs.count, entries.empty() ? nullptr : &entries)) {
    remove_private_directory(runs.directory);
    std::exit(1);
  }
  std::string temporary_name;
  FILE* out;
  // A signal during the merge takes the unfinished book with it.
  ScratchListing listing;
  {
    EndingSignalsHeld held;
    out = open_file_beside(settings.output_name, &temporary_name);
    if (out) listing.slot = list_scratch_path(temporary_name.c_str(), false);
  }
  if (!out) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to create %s.\n", settings.output_name.c_str());
    return false;
  }
  MergeTotals totals;
  bool written = write_book(out, merge, settings, totals);
  written = std::fclose(out) == 0 && written;
  if (written && std::rename(temporary_name.c_str(), settings.output_name.c_str()) != 0) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  unable to put the new book in place as %s (%s).\n",
                        settings.output_name.c_str(), std::strerror(errno));
    written = false;
  }
  if (!written) {
    std::remove(temporary_name.c_str());
    return false;
  }
  // The new book serves as the main book until the next change.
  if (book_files.main_book_stream) std::fclose(book_files.main_book_stream);
  book_files.main_book_stream = std::fopen(settings.output_name.c_str(), "rb+");
  print_summary(parse, totals, settings, cpu_start, wall_start);
  return true;
}

}  // namespace

int annotation_suffix_bits(const char* text) {
  int bits = 0;
  for (const char* c = text; *c; c++) {
    bool doubled = c[1] == c[0];
    if (*c == '?') bits |= doubled ? BOOK_MARK_BLUNDER : BOOK_MARK_DUBIOUS;
    else if (*c == '!') bits |= doubled ? BOOK_MARK_BRILLIANT : BOOK_MARK_GOOD;
    else if (*c == '=') bits |= BOOK_MARK_DRAWISH;
    else continue;
    if (doubled) c++;
  }
  return bits;
}

// Zero or a negative value restores the default. parse_games tests the limit after each added
// record, so a spilled run holds exactly this many.
void set_book_sort_run_records(long records) { run_records_limit = records > 0 ? records : BOOK_SORT_RUN_RECORDS; }

void create_book(SearchContext* context, int word_count, char* words[]) {
  if (word_count < 4) {
    write_output_masked(DISPLAY_ALWAYS, "usage:  <binfile> create <pgn-filename> ");
    write_output_masked(DISPLAY_ALWAYS, "maxply [minplay] [win/lose %%]\n");
    return;
  }
  // The words are copied first: the PGN reader reuses the interpreter's buffers.
  BuildSettings settings;
  if (!read_build_settings(word_count, words, &settings)) return;
  FILE* pgn = std::fopen(settings.pgn_name.c_str(), "r");
  if (!pgn) {
    std::printf("file %s does not exist.\n", settings.pgn_name.c_str());
    return;
  }
  if (!build_book_file(context, settings, pgn))
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  no book was built; %s is unchanged.\n", settings.output_name.c_str());
  start_fen_text[0] = 0;
  if (set_start_position(&context->ply_state[0]) == SETUP_STANDARD_ARRAY) reset_game_phase(true);
}
