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

}  // namespace
