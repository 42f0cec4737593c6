#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/notation.h"
#include "control/commands.h"
#include "control/tablebase_commands.h"
#include "core/state.h"
#include "search/iterate.h"
#include "search/root.h"
#include "search_fixture.h"
#include "tablebase_fixtures/generator.h"
#include "tablebases/block_cache.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"
#include "test_support.h"

namespace {

// The 3-man tables the build writes, registered afresh by every test that probes
// them: other tests register tables of their own or reset the settings.
void register_test_tables() {
  prepare_search_for_tests();
  std::string path = PELKAR_TABLEBASE_FILES;
  std::snprintf(options.tbpath, sizeof options.tbpath, "%s", path.c_str());
  capture_output([] { register_tablebases_on_path(); });
  ASSERT_EQ(options.egtb_pieces, 3);
  ASSERT_EQ(interface_state.egtb_ready, 1);
}

int probe_fen(const std::string& fen, int* score) {
  int wtm = set_up_fen(fen);
  return probe_tablebase(&main_context(), 1, wtm, score);
}

// A final newline yields no extra empty element, so the last element is the last printed line,
// which the mate check in TablebaseLine relies on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The longest win in a raw file: the smallest win byte (127 - n for n moves).
int longest_win_in_file(const std::string& path) {
  std::string bytes = read_file(path);
  int longest = 0;
  for (char c : bytes) {
    // The cast reads the byte as signed whatever the sign of char. A byte of 117 is a win in 127 -
    // 117 = 10 moves; zero, 127 and negative bytes are passed over, and a file without wins gives
    // 0.
    int b = static_cast<int8_t>(c);
    if (b >= 1 && b <= 126) longest = std::max(longest, 127 - b);
  }
  return longest;
}

TEST(TablebaseFixtures, LongestWinsAndOneValuePerEntry) {
  std::vector<TableReport> reports;
  std::string directory = make_temporary_directory();
  ASSERT_EQ(generate_tables({"kqk"}, directory, false, reports), "");
  ASSERT_EQ(reports.size(), 1u);
  const TableReport& r = reports[0];
  // Index 0 of the report arrays is the side with the queen to move, index 1 the lone king.
  EXPECT_EQ(r.longest_win[0], 10);
  EXPECT_EQ(r.conflicts, 0);
  EXPECT_EQ(r.beyond_count, 0) << "a legal position without an entry";
  EXPECT_EQ(r.longest_win[1], 0) << "the lone king never wins";
  EXPECT_GT(r.legal_positions[0], 100000);
  // A table generated now must equal, byte for byte, the one the build wrote.
  EXPECT_EQ(read_file(directory + "/kqk.nbw"), read_file(std::string(PELKAR_TABLEBASE_FILES) + "/kqk.nbw"));
  // The tables the build wrote (the build fails on a conflict or a missing entry).
  EXPECT_EQ(longest_win_in_file(std::string(PELKAR_TABLEBASE_FILES) + "/krk.nbw"), 16);
  EXPECT_EQ(longest_win_in_file(std::string(PELKAR_TABLEBASE_FILES) + "/kpk.nbw"), 28);
  // The stored bytes follow from the score the search gives a mate n moves away.
  EXPECT_EQ(stored_byte_for_win(1), 126);
  // A loss in 0 moves, mated already, is -126; EntryBytesGiveScores reads that byte back as
  // -32768.
  EXPECT_EQ(stored_byte_for_loss(0), -126);
}

TEST(TablebaseProbe, ScoresAreTheSearchsMateScores) {
  register_test_tables();
  struct Case {
    const char* fen;
    int score;
  } cases[] = {
      {"6k1/8/6K1/8/8/8/8/R7 w - -", 32766},   // Ra8#
      {"6k1/8/5K2/8/8/8/8/R7 w - -", 32764},   // mate in 2
      {"k7/8/1K6/8/8/8/8/7Q b - -", -32766},   // mated after White's first move: Kb8 Qh8#
      {"8/8/8/8/8/1K6/8/k1Q5 b - -", -32768},  // mated now
      {"8/8/8/3k4/8/8/8/KB6 w - -", 0},        // a bishop cannot mate
  };
  for (const Case& c : cases) {
    int score = 12345;
    ASSERT_EQ(probe_fen(c.fen, &score), 1) << c.fen;
    EXPECT_EQ(score, c.score) << c.fen;
  }
  // Every sampled mate within reach of the search gives the search's own score.
  for (const Case& c : cases) {
    if (c.score == 0 || c.score == -32768) continue;
    int wtm = load_test_position(c.fen);
    int plies = c.score > 0 ? 32768 - c.score : c.score + 32768;
    FixedDepthResult result = search_to_fixed_depth(wtm, plies + 2);
    // At the root (ply 1) the search adds the ply to a loss, as it does to every probe.
    EXPECT_EQ(result.value, c.score > 0 ? c.score : c.score + 1) << c.fen;
  }
}

TEST(TablebaseProbe, DrawsColourReversalAndMissingTables) {
  register_test_tables();
  int score = 0;
  // A drawn probe returns the game's draw value for White, who is to move, and not a fixed 0.
  game.draw_value_by_side[WHITE] = 7;
  ASSERT_EQ(probe_fen("8/8/8/3k4/8/8/8/KN6 w - -", &score), 1);
  EXPECT_EQ(score, 7);
  game.draw_value_by_side[WHITE] = 0;
  // A position and its colour-reversed mirror image.
  int mirrored = 0;
  ASSERT_EQ(probe_fen("8/8/8/8/3k4/8/8/K6Q w - -", &score), 1);
  ASSERT_EQ(probe_fen("k6q/8/8/3K4/8/8/8/8 b - -", &mirrored), 1);
  EXPECT_EQ(score, mirrored);
  EXPECT_GT(score, MATE_THRESHOLD);
  // No table for four men here, none for a king alone.
  EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/KQ5r w - -", &score), 0);
  EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/K7 w - -", &score), 0);
}

// A kqk table whose every entry holds one byte, registered from a directory of its own.
TEST(TablebaseProbe, EntryBytesGiveScores) {
  prepare_search_for_tests();
  const struct {
    int8_t byte;
    int score;
  } cases[] = {{126, 32766}, {1, 32516}, {-1, -32518}, {-127, -32516}, {-128, 32514}, {-126, -32768}, {0, -5}};
  for (const auto& c : cases) {
    std::string directory = make_temporary_directory();
    for (auto [name, size] : {std::pair{"/kqk.nbw", 25629}, {"/kqk.nbb", 28644}}) {
      std::FILE* file = std::fopen((directory + name).c_str(), "wb");
      std::vector<char> bytes(size, static_cast<char>(c.byte));
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    std::snprintf(options.tbpath, sizeof options.tbpath, "%s", directory.c_str());
    capture_output([] { register_tablebases_on_path(); });
    game.draw_value_by_side[WHITE] = -5;
    int wtm = set_up_fen("8/8/8/3k4/8/8/8/KQ6 w - -");
    int score = 0;
    ASSERT_EQ(probe_tablebase(&main_context(), 1, wtm, &score), 1) << int(c.byte);
    EXPECT_EQ(score, c.score) << int(c.byte);
    game.draw_value_by_side[WHITE] = 0;
  }
}

// The root list after a tablebase win keeps the moves of the shortest win; at a
// drawn root a pawn up, only the moves that keep the draw (swindle mode).
TEST(TablebaseRoot, RootListKeepsShortestWinsAndDraws) {
  register_test_tables();
  // Draws must score 0 here, because the loop below compares with 0 after each kept move.
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  int wtm = load_test_position("6k1/8/5K2/8/8/8/8/R7 w - -");
  build_root_candidates(wtm);
  ASSERT_EQ(driver.root_move_count, 1);
  EXPECT_STREQ(format_move_algebraic(&main_context(), driver.root_list[0].move, 1, wtm).text, "Rh1");
  EXPECT_EQ(driver.swindle_mode, 0);
  EXPECT_EQ(driver.root_moves_all_drawn, 0);

  wtm = load_test_position("8/8/8/4k3/8/8/4P3/4K3 w - -");
  build_root_candidates(wtm);
  EXPECT_EQ(driver.swindle_mode, options.swindle ? 1 : 0);
  for (int i = 0; i < driver.root_move_count; ++i) {
    // Each kept move is played at ply 1 and the resulting position probed at ply 2 with the other
    // side to move. It has to come off again before the next one, as the list belongs to the root
    // position.
    apply_move(&main_context(), 1, driver.root_list[i].move, wtm);
    int score = 1;
    EXPECT_EQ(probe_tablebase(&main_context(), 2, 1 - wtm, &score), 1);
    EXPECT_EQ(score, 0) << format_move_algebraic(&main_context(), driver.root_list[i].move, 1, wtm).text;
    retract_move(&main_context(), 1, driver.root_list[i].move, wtm);
  }
  EXPECT_GT(driver.root_move_count, 0);
}

TEST(TablebaseLine, MateInTwoAndCastlingAndLongLines) {
  register_test_tables();
  set_up_fen("6k1/8/5K2/8/8/8/8/R7 w - -");
  const BoardState before = main_context().position;
  std::string line = capture_output([] { show_tablebase_line(&main_context(), WHITE); });
  EXPECT_EQ(line, "1. Rh1! Kf8 2. Rh8#\n");
  // The position is as it was.
  EXPECT_EQ(std::memcmp(&before, &main_context().position, sizeof before), 0);
  int score = 0;
  ASSERT_EQ(probe_tablebase(&main_context(), 1, WHITE, &score), 1);
  EXPECT_EQ(score, 32764);

  // With a castling right left the position gets no line, although king and rook against king has
  // a table.
  set_up_fen("8/8/8/8/8/5k2/8/4K2R w K -");
  EXPECT_EQ(capture_output([] { show_tablebase_line(&main_context(), WHITE); }), "");

  set_up_fen("8/6k1/8/6K1/8/8/8/R7 b - -");
  std::vector<std::string> lines = lines_of(capture_output([] { show_tablebase_line(&main_context(), BLACK); }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 11), "1. ... Kf7!");
  EXPECT_NE(lines.back().find('#'), std::string::npos);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 79u) << lines[i];
    // The last line may be short; the others must run to at least 64 characters.
    if (i + 1 < lines.size()) {
      EXPECT_GE(lines[i].size(), 64u) << "broken at the first blank past column 64";
    }
  }
}

TEST(TablebaseCommands, EgtbLimitsCacheSizesAndBusyRefusals) {
  register_test_tables();
  run_command_handler(command_egtb, "egtb 6");
  EXPECT_EQ(options.egtb_pieces, 5);
  run_command_handler(command_egtb, "egtb 3");
  EXPECT_EQ(options.egtb_pieces, 3);
  std::string printed = run_command_handler(command_cache, "cache=2M");
  EXPECT_EQ(printed, "EGTB cache memory =    2M bytes.\n");
  EXPECT_EQ(cache_entries, 253u);
  run_command_handler(command_cache, "cache=64K");
  EXPECT_EQ(cache_entries, 7u);
  EXPECT_EQ(options.cache, 65536);
  int score = 0;
  EXPECT_EQ(probe_fen("6k1/8/6K1/8/8/8/8/R7 w - -", &score), 1);
  run_command_handler(command_cache, "cache=1M");
  EXPECT_EQ(cache_entries, 126u);
  // Sizes that are negative, wrap, or lie beyond any memory are refused and the cache stays.
  struct Refused {
    const char* line;
    const char* printed;
  };
  const Refused refused[] = {
      {"cache=-5", "ERROR.  the cache size in bytes must be a number from 0 to 1099511627776.\n"},
      {"cache=9223372036854775807K", "ERROR.  the cache size in K must be a number from 0 to 1073741824.\n"},
      {"cache=17592186044416M", "ERROR.  the cache size in M must be a number from 0 to 1048576.\n"},
      {"cache=1099511627776KM", "ERROR.  the cache size in G must be a number from 0 to 1024.\n"},
      {"cache=99999999999999999999", "ERROR.  the cache size in bytes must be a number from 0 to 1099511627776.\n"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(run_command_handler(command_cache, r.line), r.printed) << r.line;
    EXPECT_EQ(options.cache, 1048576) << r.line;
    EXPECT_EQ(cache_entries, 126u) << r.line;
  }

  interface_state.search_on_own_time = 1;
  for (const char* line : {"egtb", "cache=4M", "tbpath /nowhere"}) {
    std::snprintf(input_line, sizeof input_line, "%s", line);
    int answer = 0;
    capture_output([&] { answer = execute_command(&main_context()); });
    EXPECT_EQ(answer, COMMAND_BUSY) << line;
  }
  interface_state.search_on_own_time = 0;
  EXPECT_EQ(cache_entries, 126u);
  EXPECT_STRNE(options.tbpath, "/nowhere");
}

TEST(TablebaseCommands, WholeProgramFindsTheTablesAndShowsTheLine) {
  std::string directory = make_temporary_directory();
  ProgramRun run = run_program(directory, "",
                               "egtb\nsetboard 6k1/8/5K2/8/8/8/8/R7 w\nsd 6\ngo\ntbpath (" PELKAR_TABLEBASE_FILES
                               ";/nowhere)\nquit\n",
                               std::string("PELKAR_TB_PATH=") + PELKAR_TABLEBASE_FILES);
  EXPECT_NE(run.output.find("EGTB access enabled\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("3 piece tablebase files found\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1. Rh1! Kf8 2. Rh8#\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("White(1): Rh1"), std::string::npos) << "the engine plays the table's move";
  size_t hits = run.output.find("endgame tablebase-> probes=");
  ASSERT_NE(hits, std::string::npos);
  EXPECT_EQ(run.output.find("hits=0\n", hits), std::string::npos) << "the search reads the tables";
  EXPECT_EQ(run.exit_status, 0);

  // A drawn KPK a pawn up: only drawing moves stay, searched without probes.
  ProgramRun swindle = run_program(directory, "egtb", "setboard 8/8/8/4k3/8/8/4P3/4K3 w\nsd 4\ngo\nquit\n",
                                   std::string("PELKAR_TB_PATH=") + PELKAR_TABLEBASE_FILES);
  EXPECT_NE(swindle.output.find("Drawn at root, trying for swindle.\n"), std::string::npos) << swindle.output;

  ProgramRun empty = run_program(directory, "", "egtb\negtb\nquit\n", "PELKAR_TB_PATH=" + directory);
  EXPECT_NE(empty.output.find("0 piece tablebase files found\n"), std::string::npos) << empty.output;
  // The first and last occurrence differ only if the message was printed at least twice; printed
  // once or not at all, the two positions are equal and the check fails.
  EXPECT_NE(empty.output.find("EGTB access enabled"), empty.output.rfind("EGTB access enabled"))
      << "with no tables found a second egtb tries again";
}
