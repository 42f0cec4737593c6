// Whole-program dialogues that once gave wrong answers: each script in
// tests/data/dialogue is sent line by line to a running engine, waiting where
// it says, and the engine's answers (and any game it saved) are judged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol_driver.h"
#include "test_support.h"

namespace {

// A loaded machine may take long over a short search; only a missing answer fails.
constexpr int ANSWER_MILLISECONDS = 60000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sends the script's lines; a line "<<< text" waits for an answer line that
// contains the text, "~~~ n" waits n milliseconds, and "---" starts the
// answers afresh (only what comes after it is judged). Ends with a ping, so
// that every answer is in. Returns the answer lines, one per line; `complete`
// says whether every wait was met.
std::string run_dialogue(const std::string& directory, const std::string& arguments, const std::string& script,
                         bool* complete) {
  ProtocolDriver engine(directory, arguments);
  std::string answers;
  std::vector<std::string> late;
  *complete = true;
  auto wait_for_text = [&](const std::string& text) {
    const long long deadline = monotonic_milliseconds() + ANSWER_MILLISECONDS;
    for (;;) {
      // An empty line is an answer too; only the deadline ends the wait.
      long long left = deadline - monotonic_milliseconds();
      if (left <= 0) return false;
      std::string line = engine.wait_for("", int(left));
      answers += line + "\n";
      if (contains(line, text)) return true;
    }
  };
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 4, "<<< ") == 0) {
      if (!wait_for_text(line.substr(4))) {
        *complete = false;
        answers += "(no answer containing \"" + line.substr(4) + "\")\n";
        break;
      }
    } else if (line.compare(0, 4, "~~~ ") == 0) {
      engine.read_for(std::stoi(line.substr(4))).swap(late);
      for (const std::string& answer : late) answers += answer + "\n";
    } else if (line == "---") {
      answers.clear();
    } else if (!line.empty() && line[0] != '#') {
      engine.send(line);
    }
  }
  engine.send("ping 9999");
  if (*complete && !wait_for_text("pong 9999")) *complete = false;
  engine.send("quit");
  if (engine.finish(ANSWER_MILLISECONDS) != 0) *complete = false;
  return answers;
}

// pgn-extract's complaints about a saved game; empty when it reads the game whole.
std::string pgn_extract_complaints(const std::string& tool, const std::string& directory, const std::string& file) {
  std::string report = run_pgn_extract(tool, directory + "/" + file, directory + "/checked.pgn");
  if (!contains(read_file(directory + "/checked.pgn"), "[Result")) report += "(no game came through)";
  return report;
}

struct DialogueCase {
  const char* script;
  const char* arguments;
  std::vector<const char*> must_answer;
  std::vector<const char*> must_not_answer;
  const char* saved_game;                     // a PGN file the script saves, or ""
  std::vector<const char*> saved_game_holds;  // a text that begins with '!' must be missing
};

TEST(DialogueFaults, EachScriptGetsTheRightAnswers) {
  const DialogueCase cases[] = {
      // Take-backs past a set-up with Black to move keep the move Black's.
      {"undo-past-black-setup-console.txt", "", {"setboard 4k3/8/8/8/8/8/8/R3K3 b -"}, {" w -"}, "", {}},
      {"undo-past-black-setup-xboard.txt",
       "",
       {"setboard 4k3/8/8/8/8/8/8/R3K3 b -", "move K"},
       {"move R", " w -"},
       "game.pgn",
       {"[FEN \"4k3/8/8/8/8/8/8/R3K3 b - - 0 1\"]", "\n1... K"}},
      {"undo-past-black-setup-xboard-undo.txt",
       "",
       {"setboard 4k3/8/8/8/8/8/8/R3K3 b -", "move K"},
       {"move R", " w -"},
       "game.pgn",
       {"[FEN \"4k3/8/8/8/8/8/8/R3K3 b - - 0 1\"]", "\n1... K"}},
      // The saved game names the side the engine played, however the game got there.
      {"tags-after-black-setup-console.txt",
       "",
       {},
       {},
       "mate.pgn",
       {"[White \"Pelkar", "[Black \"unknown\"]", "1... Ra3 2. Rd8# 1-0"}},
      {"tags-after-black-setup-xboard.txt",
       "",
       {},
       {},
       "mate.pgn",
       {"[White \"Pelkar", "[Black \"unknown\"]", "1... Ra3 2. Rd8# 1-0"}},
      {"tags-xboard-engine-white.txt", "", {}, {}, "game.pgn", {"[White \"Pelkar", "[Black \"Opponent\"]", "\n1. "}},
      {"tags-xboard-engine-black.txt", "", {}, {}, "game.pgn", {"[White \"Opponent\"]", "[Black \"Pelkar", "\n1. e4 "}},
      {"tags-xboard-playother.txt",
       "",
       {},
       {},
       "game.pgn",
       {"[White \"Pelkar", "[Black \"unknown\"]", "\n1. e4 e5 2. "}},
      {"tags-xboard-black-setup-go.txt",
       "",
       {},
       {},
       "game.pgn",
       {"[White \"unknown\"]", "[Black \"Pelkar", "[FEN \"6k1/5ppp/8/8/8/8/r4PPP/3R2K1 b - - 0 1\"]", "\n1... "}},
      {"tags-console-go.txt", "", {}, {}, "game.pgn", {"[White \"Pelkar", "[Black \"unknown\"]", "\n1. "}},
      // A move number typed during the engine's search gets the same range
      // check as between searches; the engine's move stays in the record.
      {"mn-during-search.txt",
       "",
       {"ERROR.  the move number must be a number from 1 to 100000."},
       {"move number set to"},
       "game.pgn",
       {"\n1. e4 ", "!1. e4 *"}},
      {"mn-during-own-search.txt",
       "",
       {"ERROR.  the move number must be a number from 1 to 100000.", "move "},
       {"move number set to"},
       "game.pgn",
       {"[White \"Pelkar", "\n1. "}},
      // Moves entered while the engine only watches leave no prediction behind.
      {"prediction-after-force-moves.txt", "", {}, {"not installing", "ERROR", "Illegal"}, "", {}},
      // With pondering off, an old hint is no hint for the position now.
      {"hint-after-pondering-stops.txt", "", {}, {"Hint:"}, "", {}},
      // The time test reads its replies from the engine's own input: no line
      // typed ahead is run as a move, and a line that is no time is kept.
      {"time-test-console.txt", "", {"time used? ", "search depth set to 3."}, {"Illegal"}, "", {}},
      {"time-test-xboard.txt", "", {"time used? "}, {}, "", {}},
      // A pass in mid-game leaves a saved game that PGN readers take.
      {"savegame-after-pass-console.txt", "", {}, {}, "p.pgn", {"[SetUp \"1\"]", "{1. e4 ", " 2. pass} 2... "}},
      // `search` with a move of the side not to move is refused, and the
      // search after it plays on instead of finding no move.
      {"search-other-side-move.txt", "", {"illegal move.", "move "}, {"stalemate", "game is over"}, "", {}},
      {"search-other-side-move-console.txt", "", {"illegal move."}, {"stalemate", "game is over"}, "", {}},
      // A `search` restriction belongs to the position it was typed for: a
      // move, a new game, a take-back or a ponder search leaves it behind.
      {"search-then-move-console.txt", "", {"White(2): "}, {"stalemate", "game is over"}, "", {}},
      {"search-then-move-xboard.txt", "", {"move "}, {"stalemate"}, "", {}},
      {"search-then-new.txt", "", {"move "}, {"move Na3"}, "", {}},
      {"search-then-undo.txt", "", {"move "}, {"stalemate"}, "", {}},
      {"search-hinted-move-while-pondering.txt", "", {"move "}, {"stalemate"}, "", {}},
      // After a mate or stalemate, a new position or the move handed over is played on.
      {"game-over-then-edit.txt", "", {"move K"}, {"game is over"}, "", {}},
      {"game-over-then-white.txt", "", {"move "}, {"game is over"}, "", {}},
      {"game-over-then-black.txt", "", {"move "}, {"game is over"}, "", {}},
      // A mirrored board leaves no prediction of the board before it.
      {"prediction-after-flip.txt", "", {}, {"ERROR", "not installing"}, "", {}},
      {"prediction-after-flop.txt", "", {}, {"ERROR", "not installing"}, "", {}},
      // A thread count typed during the engine's search is not lost.
      {"mt-during-own-search.txt", "", {"move ", "max threads set to 3"}, {}, "", {}},
      // The game saved while the engine thinks as Black holds every move.
      {"savegame-during-own-search-black.txt", "", {"move "}, {}, "game.pgn", {"\n1. e4 e5 2. Nf3 Nc6 3. Bb5 *"}},
  };
  const std::string tool = find_pgn_extract();
  for (const DialogueCase& c : cases) {
    std::string directory = make_temporary_directory();
    std::string script = read_test_data(std::string("dialogue/") + c.script);
    bool complete = false;
    std::string answers = run_dialogue(directory, c.arguments, script, &complete);
    EXPECT_TRUE(complete) << c.script << "\n" << answers;
    for (const char* text : c.must_answer)
      EXPECT_TRUE(contains(answers, text)) << c.script << ": " << text << "\n" << answers;
    for (const char* text : c.must_not_answer)
      EXPECT_FALSE(contains(answers, text)) << c.script << ": " << text << "\n" << answers;
    if (c.saved_game[0]) {
      std::string saved = read_file(directory + "/" + c.saved_game);
      for (const char* text : c.saved_game_holds) {
        if (text[0] == '!') {
          EXPECT_FALSE(contains(saved, text + 1)) << c.script << ": " << text << "\n" << saved;
        } else {
          EXPECT_TRUE(contains(saved, text)) << c.script << ": " << text << "\n" << saved;
        }
      }
      if (!tool.empty()) {
        EXPECT_EQ(pgn_extract_complaints(tool, directory, c.saved_game), "") << c.script << "\n" << saved;
      }
    }
  }
}

}  // namespace
