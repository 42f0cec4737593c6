/*
 * Plays whole sessions against the real engine process through ProtocolDriver, checking what an
 * interface would see and in what order. The fixture starts the engine in xboard mode, collects
 * its feature lines and begins a new game; after the test it sends quit and expects exit status 0.
 * Since lines are handled in order, the answer to a ping shows that the lines before it were dealt
 * with, and the lines skipped while waiting show whether a move came first. The last test instead
 * feeds a stored script to one complete run.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <memory>
#include <sstream>

#include <string>
#include <vector>

#include "protocol_driver.h"
#include "test_support.h"

namespace {

// A line shorter than the prefix compares unequal, so it needs no separate length check.
bool begins(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

bool any_begins(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (begins(line, prefix)) return true;
  return false;
}

// An engine started as an interface starts it, past the feature handshake.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<ProtocolDriver>(make_temporary_directory(), "xboard");
    // The engine announces that its features are still to come before it has been sent anything.
    ASSERT_EQ(engine->wait_for("feature done=0", 5000), "feature done=0");
    engine->send("xboard");
    engine->send("protover 2");
    // The features answer protover; a "feature done=1" may come before them
    // (the main loop's own, for interfaces that never send protover).
    std::string first = engine->wait_for("feature ping", 5000);
    ASSERT_FALSE(first.empty());
    features.push_back(first);
    // The limit of 8 ends the loop if "feature done=1" never comes. An empty prefix matches any
    // line, so unexpected ones are collected too and make the exact comparison fail.
    while (features.size() < 8 && features.back() != "feature done=1") {
      std::string line = engine->wait_for("", 2000);
      if (line.empty()) break;
      features.push_back(line);
    }
    engine->send("new");
    engine->send("level 0 5 0");
  }
  void TearDown() override {
    // A test that has already closed the input and collected the exit status sets this, since
    // there is then no engine left to take quit.
    if (!ended) {
      engine->send("quit");
      EXPECT_EQ(engine->finish(5000), 0);
    }
  }
  // Sends a ping and waits for its answer, keeping what came before it.
  bool ping(int number, int milliseconds, std::vector<std::string>* before = nullptr) {
    engine->send("ping " + std::to_string(number));
    return engine->wait_for("pong " + std::to_string(number), milliseconds, before) == "pong " + std::to_string(number);
  }
  std::unique_ptr<ProtocolDriver> engine;
  std::vector<std::string> features;
  bool ended = false;
};

TEST_F(Session, Protover2GivesExactlyTheFeatureLines) {
  std::vector<std::string> expected = {
      "feature ping=1 setboard=1 san=1 time=1 draw=1", "feature sigint=0 sigterm=0 reuse=1 analyze=1",
      "feature myname=\"Pelkar-19.7 QV\" name=1",      "feature playother=1 colors=0",
      "feature variants=\"normal,nocastle\"",          "feature done=1",
  };
  EXPECT_EQ(features, expected);
  EXPECT_TRUE(ping(1, 2000));
}

TEST_F(Session, ForceThenMovesThenGo) {
  engine->send("force");
  engine->send("e4");
  engine->send("e5");
  // Works as a barrier: once the pong arrives, force and both moves have been handled.
  EXPECT_TRUE(ping(2, 2000));  // no reply of the engine's in force mode
  engine->send("st 1");
  engine->send("go");
  std::vector<std::string> before;
  std::string move = engine->wait_for("move ", 5000, &before);
  EXPECT_FALSE(move.empty());
  // The ping after go is answered only after the move.
  engine->send("force");
  engine->send("setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  engine->send("go");
  // The rook mates on the back rank, behind Black's own pawns. Only the first eight characters are
  // compared, so a mate sign after Ra8 does not matter.
  EXPECT_EQ(engine->wait_for("move ", 5000).substr(0, 8), "move Ra8");
}

TEST_F(Session, PingWhileThinkingIsAnsweredAfterTheMove) {
  engine->send("st 1");
  engine->send("go");
  std::vector<std::string> before;
  // The ping follows go without a pause and so reaches the engine while it thinks.
  EXPECT_TRUE(ping(3, 5000, &before));
  EXPECT_TRUE(any_begins(before, "move ")) << "pong before the move";
}

TEST_F(Session, QuestionMarkMovesNow) {
  engine->send("st 60");
  engine->send("go");
  // Gives the search time to start, so that the question mark interrupts it and does not arrive
  // first.
  engine->read_for(500);
  long long asked = monotonic_milliseconds();
  engine->send("?");
  EXPECT_FALSE(engine->wait_for("move ", 3000).empty());
  EXPECT_LT(monotonic_milliseconds() - asked, 2500);
}

TEST_F(Session, ResultThenForceDuringTheSearchSendNoMove) {
  engine->send("st 60");
  engine->send("go");
  engine->read_for(300);
  engine->send("result 1-0 {White resigns}");
  engine->send("force");
  std::vector<std::string> before;
  EXPECT_TRUE(ping(4, 3000, &before));
  EXPECT_FALSE(any_begins(before, "move ")) << "a move for the game the interface left";
  // Listens for another half second, in case the withdrawn move is sent late, after the pong.
  EXPECT_FALSE(any_begins(engine->read_for(500), "move "));
  // The next game goes on as usual.
  engine->send("new");
  engine->send("force");
  engine->send("e4");
  EXPECT_TRUE(ping(5, 2000, &before));
  engine->send("st 1");
  engine->send("go");
  EXPECT_FALSE(engine->wait_for("move ", 5000).empty());
}

TEST_F(Session, PingWhilePonderingAndAPonderHitAnsweredAtOnce) {
  engine->send("post");
  engine->send("st 2");
  engine->send("go");
  ASSERT_FALSE(engine->wait_for("move ", 6000).empty());
  // The hint line shows that pondering has begun and names the move the engine expects.
  std::string hint = engine->wait_for("Hint: ", 3000);
  ASSERT_FALSE(hint.empty()) << "the engine ponders after its move";
  long long asked = monotonic_milliseconds();
  EXPECT_TRUE(ping(6, 1000));
  EXPECT_LT(monotonic_milliseconds() - asked, 1000);
  // Past the engine's time for the move, the predicted move needs no more thought.
  engine->read_for(2300);
  asked = monotonic_milliseconds();
  // Drops the six characters of "Hint: " and sends the rest, which is the predicted move itself.
  engine->send(hint.substr(6));
  EXPECT_FALSE(engine->wait_for("move ", 3000).empty());
  EXPECT_LT(monotonic_milliseconds() - asked, 1000);
}

TEST_F(Session, VariantDoesNotStartTheEngine) {
  engine->send("variant nocastle");
  std::vector<std::string> before;
  EXPECT_TRUE(ping(7, 2000, &before));
  EXPECT_FALSE(any_begins(before, "move "));
  EXPECT_FALSE(any_begins(engine->read_for(300), "move "));
}

TEST_F(Session, InterruptSignalIsIgnoredInXboardMode) {
  engine->send("st 60");
  engine->send("go");
  engine->read_for(300);
  engine->send_signal(SIGINT);
  engine->send("?");
  EXPECT_FALSE(engine->wait_for("move ", 3000).empty());
  // The pong after the move shows that the engine outlived the signal and still reads its input.
  EXPECT_TRUE(ping(8, 2000));
}

TEST_F(Session, AClosedInterfaceEndsTheEngineThroughEndOfInput) {
  engine->stop_reading();
  // Output into the closed pipe must not kill the engine.
  engine->send("protover 2");
  engine->send("ping 9");
  engine->send("st 1");
  engine->send("go");
  // Long enough for the engine to answer the commands and write its move while nobody holds the
  // reading end.
  usleep(1500 * 1000);
  // Status 0 means a normal exit. Death by a signal such as SIGPIPE would be reported as -1.
  EXPECT_EQ(engine->finish(5000), 0);
  ended = true;
}


TEST_F(Session, EveryPingDuringTheSearchIsAnsweredInOrderAfterTheMove) {
  engine->send("st 1");
  engine->send("go");
  for (int n = 11; n <= 13; n++) engine->send("ping " + std::to_string(n));
  std::vector<std::string> lines;
  ASSERT_EQ(engine->wait_for("pong 13", 5000, &lines), "pong 13");
  // The line that ended the wait is returned and not put among the skipped ones, so it is added by
  // hand to complete the sequence.
  lines.push_back("pong 13");
  std::vector<std::string> answers;
  for (const std::string& line : lines)
    if (begins(line, "move ") || begins(line, "pong ")) answers.push_back(begins(line, "move ") ? "move" : line);
  // The move found by the search may vary, so move lines were shortened to "move" and only the
  // order is compared.
  EXPECT_EQ(answers, (std::vector<std::string>{"move", "pong 11", "pong 12", "pong 13"}));
}

// An interface may switch pondering and thinking output at any time; sent
// while the engine thinks, they hold for what follows its move.
TEST_F(Session, PonderAndPostSwitchesSentDuringTheSearchHold) {
  // A hint needs both pondering and thinking output. Turning pondering on during the search brings
  // it, while turning off either one, as in the first and third cases, suppresses it.
  struct Case {
    const char* before;
    const char* during;
    bool hint_expected;
  } cases[] = {
      {"hard", "easy", false},
      {"easy", "hard", true},
      {"hard", "nopost", false},
  };
  // Every round pings with a new number, so a late pong from one round cannot be taken for the
  // next.
  int number = 20;
  for (const Case& c : cases) {
    engine->send("new");
    engine->send("post");
    engine->send(c.before);
    engine->send("st 1");
    engine->send("go");
    engine->send(c.during);
    ASSERT_FALSE(engine->wait_for("move ", 5000).empty()) << c.during;
    EXPECT_EQ(!engine->wait_for("Hint: ", 1500).empty(), c.hint_expected) << c.before << " then " << c.during;
    // Leaves force mode on, so no pondering carries over until new starts the next round.
    engine->send("force");
    EXPECT_TRUE(ping(number++, 3000)) << c.during;
  }
}

TEST_F(Session, VariantNocastleHasNoCastlingAlsoAfterATakeBack) {
  engine->send("variant nocastle");
  engine->send("force");
  // Clears f1 and g1, so the lack of castling rights is the only thing that can make O-O illegal.
  for (const char* move : {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5"}) engine->send(move);
  engine->send("O-O");
  std::vector<std::string> before;
  EXPECT_TRUE(ping(30, 2000, &before));
  EXPECT_TRUE(any_begins(before, "Illegal move: O-O"));
  // Takes back the last move of each side, Bc4 and Bc5, which are then played again. Castling must
  // not come back with the restored position.
  engine->send("remove");
  engine->send("Bc4");
  engine->send("Bc5");
  engine->send("O-O");
  before.clear();
  EXPECT_TRUE(ping(31, 2000, &before));
  EXPECT_TRUE(any_begins(before, "Illegal move: O-O"));
  // The next game is normal chess again.
  engine->send("new");
  engine->send("force");
  // The same moves as before, now with O-O accepted, which shows that the refusals came from the
  // variant.
  for (const char* move : {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O"}) engine->send(move);
  before.clear();
  EXPECT_TRUE(ping(32, 2000, &before));
  EXPECT_FALSE(any_begins(before, "Illegal move"));
}

// Pings around searches, take-backs, status requests and a refused set-up.
TEST(SessionScript, EveryPingOfTheLostPongsScriptIsAnsweredInOrder) {
  std::string script = read_test_data("faults/xboard-lost-pongs.txt");
  ASSERT_FALSE(script.empty());
  ProgramRun run = run_program(make_temporary_directory(), "", script);
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> pongs;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (begins(line, "pong")) pongs.push_back(line);
  // Comparing the whole list catches a missing, repeated or misplaced answer alike.
  EXPECT_EQ(pongs, (std::vector<std::string>{"pong 1", "pong 2", "pong 3", "pong 4", "pong 5", "pong 6"}))
      << run.output;
}

}  // namespace
