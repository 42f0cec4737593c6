// What an interface sends while the engine ponders, in bursts: the opponent's
// move (predicted or not), then `force`, `result`, a new game, a set-up, `?`,
// in several orders, and at last `go`. Whatever came before it, that `go` is
// answered with a move (or, in a finished position, with the result), and the
// engine is sound for the game after.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "core/state.h"
#include "protocol_driver.h"
#include "test_support.h"

namespace {

// White mates in one with Ra8; Black is already mated.
const char* const MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
const char* const BLACK_MATED = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";

struct Burst {
  const char* name;
  // Lines; "P" stands for the predicted move, "Q" for another legal one.
  std::vector<std::string> lines;
  // Moves the engine sends for the whole burst when it arrives in one write;
  // when the lines trickle in, a search overtaken at once in one write may have
  // ended first and sent its move too (up to `trickled_moves`).
  int moves;
  int trickled_moves;
  // The move that stops the ponder search starts a search of the engine's own,
  // which reads the rest only at its first look at the input: on a slow
  // machine it may have sent its move by then, also in one write.
  bool own_search_first;
  // What the engine's last answer begins with ("move " for any move).
  const char* last_answer;
};

const std::vector<Burst>& bursts() {
  static const std::vector<Burst> table = {
      {"PredictedThenForce", {"P", "force", "go"}, 1, 2, false, "move "},
      {"ClocksPredictedForce", {"time 980", "otim 950", "P", "force", "go"}, 1, 2, false, "move "},
      {"PredictedResultForceNew",
       {"P", "result 1/2-1/2 {Drawn by 3-fold repetition}", "force", "new", "go"},
       1,
       2,
       false,
       "move "},
      {"PredictedThenResult", {"P", "result 1-0 {White wins}", "go"}, 1, 2, false, "move "},
      {"PredictedThenNew", {"P", "new", "go"}, 1, 2, false, "move "},
      {"PredictedForceSetboard", {"P", "force", std::string("setboard ") + MATE_IN_ONE, "go"}, 1, 2, false, "move Ra8"},
      {"PredictedForceSetboardMated",
       {"P", "force", std::string("setboard ") + BLACK_MATED, "go"},
       0,
       1,
       false,
       "1-0 {White mates}"},
      {"PredictedMoveNowForce", {"P", "?", "force", "go"}, 2, 2, false, "move "},
      {"OtherMoveThenForce", {"Q", "force", "go"}, 1, 2, true, "move "},
      {"OtherMoveResultForce", {"Q", "result 0-1 {Black wins}", "force", "go"}, 1, 2, true, "move "},
      {"ResultForceNew", {"result 1/2-1/2 {Drawn}", "force", "new", "go"}, 1, 1, false, "move "},
      {"ForceSetboard", {"force", std::string("setboard ") + MATE_IN_ONE, "go"}, 1, 1, false, "move Ra8"},
      {"UsermoveThenForce", {"usermove P", "force", "go"}, 1, 1, false, "move "},
      {"QuestionPredictedForce", {"?", "P", "force", "go"}, 1, 2, false, "move "},
      {"GoWhilePondering", {"go"}, 1, 1, false, "move "},
  };
  return table;
}

struct Timing {
  const char* name;
  int ponder_milliseconds;  // how long the engine ponders before the burst
  bool line_by_line;        // one write per line, a little apart
};

const std::vector<Timing>& timings() {
  static const std::vector<Timing> table = {
      {"AtOnce", 0, false},
      {"After400ms", 400, false},
      {"After1500ms", 1500, false},
      {"TrickledAfter300ms", 300, true},
  };
  return table;
}

bool begins(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

// A legal Black reply to 1. Nf3, 1. e4 and the like that is not the prediction.
std::string other_move(const std::string& predicted) { return predicted == "a6" ? "h6" : "a6"; }

class PonderBurst : public ::testing::TestWithParam<std::tuple<size_t, size_t, int>> {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override {
    if (engine) {
      engine->send("quit");
      EXPECT_EQ(engine->finish(20000), 0);
    }
    engine.reset();
  }
  std::string directory;
  std::unique_ptr<ProtocolDriver> engine;
};

TEST_P(PonderBurst, GoIsAnsweredWhateverArrivedWhileThePonderSearchRan) {
  const Burst& burst = bursts()[std::get<0>(GetParam())];
  const Timing& timing = timings()[std::get<1>(GetParam())];
  const int threads = std::get<2>(GetParam());
  engine = std::make_unique<ProtocolDriver>(directory, "xboard mt=" + std::to_string(threads));
  engine->send("xboard\nprotover 2\nnew\npost\nhard\nst 1\ngo");
  // Generous waits: a loaded machine is slow, but only the engine's silence fails.
  ASSERT_FALSE(engine->wait_for("move ", 60000).empty()) << "the engine's first move";
  std::string hint = engine->wait_for("Hint: ", 60000);
  ASSERT_FALSE(hint.empty()) << "the engine ponders after its move";
  const std::string predicted = hint.substr(6);
  if (timing.ponder_milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(timing.ponder_milliseconds));

  std::vector<std::string> lines;
  for (std::string line : burst.lines) {
    if (line == "P") line = predicted;
    if (line == "Q") line = other_move(predicted);
    if (line == "usermove P") line = "usermove " + predicted;
    lines.push_back(line);
  }
  lines.push_back("ping 9");
  if (timing.line_by_line) {
    for (const std::string& line : lines) {
      engine->send(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  } else {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    engine->send(text);
  }

  std::vector<std::string> before;
  ASSERT_EQ(engine->wait_for("pong 9", 90000, &before), "pong 9") << "the engine went silent";
  int moves = 0;
  std::string last_answer;
  for (const std::string& line : before) {
    if (begins(line, "move ")) moves++;
    // A mating move is followed by its result; the move is the answer then.
    if (begins(line, "move ") || (last_answer.empty() && begins(line, "1-0"))) last_answer = line;
    EXPECT_FALSE(begins(line, "Illegal move: " + predicted)) << line;
  }
  if (timing.line_by_line || burst.own_search_first) {
    EXPECT_GE(moves, burst.moves);
    EXPECT_LE(moves, burst.trickled_moves);
  } else {
    EXPECT_EQ(moves, burst.moves);
  }
  EXPECT_TRUE(begins(last_answer, burst.last_answer)) << "last answer: " << last_answer;

  // Nothing left over reaches the next game: its `go` is answered too.
  engine->send(std::string("new\nforce\nsetboard ") + MATE_IN_ONE + "\ngo\nping 10");
  before.clear();
  ASSERT_EQ(engine->wait_for("pong 10", 90000, &before), "pong 10");
  bool mated = false;
  for (const std::string& line : before) mated |= begins(line, "move Ra8");
  EXPECT_TRUE(mated) << "no answer to the next game's go";
}

std::string burst_test_name(const ::testing::TestParamInfo<PonderBurst::ParamType>& info) {
  return std::string(bursts()[std::get<0>(info.param)].name) + "_" + timings()[std::get<1>(info.param)].name + "_mt" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Bursts, PonderBurst,
                         ::testing::Combine(::testing::Range<size_t>(0, bursts().size()),
                                            ::testing::Range<size_t>(0, timings().size()), ::testing::Values(1, 4)),
                         burst_test_name);

// The moves, White's first, made from the start on the main context; false at
// the first that is no legal move there.
bool play_from_start(const std::vector<std::string>& moves) {
  SearchContext* main = prepare_engine_for_tests();
  set_up_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  int side = WHITE;
  for (const std::string& text : moves) {
    PackedMove move = parse_move_algebraic(main, text.c_str(), 0, side, 1, 0);
    if (!move) return false;
    apply_move(main, 0, move, side);
    main->ply_state[0] = main->ply_state[1];
    side = 1 - side;
  }
  return true;
}

// A White move after the given moves that is not `avoided`, a check where
// there is one: the answer found for any other move is then no answer to it.
std::string choose_other_white_move(const std::vector<std::string>& moves, const std::string& avoided) {
  if (!play_from_start(moves)) return "";
  SearchContext* main = &main_context();
  PackedMove list[256];
  PackedMove* end = produce_capture_moves(main, 0, WHITE, list);
  end = produce_quiet_moves(main, 0, WHITE, end);
  std::string chosen;
  for (PackedMove* m = list; m < end; m++) {
    if (!confirm_move_is_legal(main, 0, WHITE, *m)) continue;
    std::string text = format_move_algebraic(main, *m, 0, WHITE).text;
    if (text == avoided) continue;
    apply_move(main, 0, *m, WHITE);
    bool legal = !square_under_attack(main, main->position.white_king, BLACK);
    bool check = square_under_attack(main, main->position.black_king, WHITE);
    retract_move(main, 0, *m, WHITE);
    if (!legal) continue;
    if (check) return text;
    if (chosen.empty()) chosen = text;
  }
  return chosen;
}

// `ponder X` names another move than the one a ponder search was made on, as
// that search ends by itself or while it runs; X then arrives. Its answer is
// searched for X, so it is a legal move after X.
TEST(PonderChange, TheNewPredictionIsAnsweredByASearchOfItsOwn) {
  struct Case {
    const char* name;
    const char* limit;
    bool after_the_ponder_search;
  } cases[] = {
      {"ponder search ended at its depth", "sd 4", true},
      {"ponder search running", "st 1", false},
  };
  for (const Case& c : cases) {
    ProtocolDriver engine(make_temporary_directory(), "xboard");
    engine.send(std::string("xboard\nprotover 2\nnew\nhard\npost\n") + c.limit + "\ne4");
    std::string reply = engine.wait_for("move ", 60000);
    ASSERT_FALSE(reply.empty()) << c.name << ": the engine's first move";
    std::string hint = engine.wait_for("Hint: ", 60000);
    ASSERT_FALSE(hint.empty()) << c.name << ": the engine ponders after its move";
    if (c.after_the_ponder_search) {
      // Idle, the engine answers "." with zeros; during a search with its figures.
      const long long deadline = monotonic_milliseconds() + 120000;
      bool idle = false;
      while (!idle && monotonic_milliseconds() < deadline) {
        engine.send(".");
        idle = engine.wait_for("stat01:", 60000) == "stat01: 0 0 0 0 0";
        if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(idle) << c.name << ": the ponder search never ended";
    }
    const std::vector<std::string> game = {"e4", reply.substr(5)};
    const std::string other = choose_other_white_move(game, hint.substr(6));
    ASSERT_FALSE(other.empty()) << c.name;
    engine.send("ponder " + other + "\n" + other);
    std::string answer = engine.wait_for("move ", 60000);
    ASSERT_FALSE(answer.empty()) << c.name << ": no answer to " << other;
    EXPECT_TRUE(play_from_start({"e4", reply.substr(5), other, answer.substr(5)}))
        << c.name << ": 1. e4 " << reply.substr(5) << " 2. " << other << " " << answer.substr(5);
    engine.send("quit");
    EXPECT_EQ(engine.finish(20000), 0) << c.name;
  }
}

}  // namespace
