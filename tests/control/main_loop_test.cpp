/*
 * Checks how the engine claims, offers and accepts draws, resigns and ends games, on two levels.
 * The first tests call the deciding functions directly on positions from set_up_game, which resets
 * shared state and so has to run before a test puts in its own values. The later ones feed a
 * script to the whole program and look through its output and the game, log and PGN files it
 * leaves in a new directory. Settings and game data are globals in the direct tests, so several of
 * these put values back at their end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/notation.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/main_loop.h"
#include "core/state.h"
#include "test_support.h"

namespace {

struct LoopState {
  SearchContext* main;
};

// With nullptr the start position from prepare_engine_for_tests stays in place. The returned
// context is the one the moves are made on.
SearchContext* set_up_game(const char* fen) {
  SearchContext* main = prepare_engine_for_tests();
  reset_settings_for_tests();  // an earlier test's settings (draws refused, say) would decide here
  if (fen) set_up_fen(fen);
  // The history restarts with the current position as its first entry, so this position itself
  // counts as the first of three occurrences. The key must be taken after the FEN is set up.
  main->repetition_count = 0;
  main->repetition_list[0] = main->position.hash_key;
  interface_state.xboard_mode = interface_state.ics_mode = 0;
  interface_state.transcript_file = nullptr;
  // Draw values and last value of zero put the engine at the draw score, which the material offers
  // depend on. A case that wants no offer changes last_value afterwards.
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  game.last_value = 0;
  return main;
}

// Makes the moves as game moves; returns the claim the last one brings.
int claim_after(SearchContext* main, const std::vector<const char*>& moves) {
  // Each move overwrites the claim, so a claim on an earlier move does not show in the result.
  // With no moves it stays DRAW_CLAIM_NONE.
  int claim = DRAW_CLAIM_NONE;
  for (const char* text : moves) {
    int side = game.side_to_move;
    PackedMove move = parse_move_algebraic(main, text, 0, side, 0, 0);
    EXPECT_NE(move, 0u) << text;
    // Later moves assume that this one was made, so the sequence ends here instead of going on
    // from the wrong position.
    if (!move) return -1;
    apply_game_move(main, move, side);
    // The claim is looked for after the move is on the board but before side_to_move changes, and
    // it is given the side that has just moved.
    claim = find_draw_claim(main, 0, side);
    game.side_to_move = 1 - side;
  }
  return claim;
}

TEST(DrawClaims, ClaimsAndOffersByPositionAndMoves) {
  struct Case {
    const char* name;
    const char* fen;  // nullptr: the start position
    std::vector<const char*> moves;
    // Separates claims from offers: bare kings are claimed even with a value of 5, while knight
    // against knight is offered at 0 and passed over at 5.
    int last_value;
    int expected;
  } cases[] = {
      {"two repetitions", nullptr, {"Nf3", "Nf6", "Ng1", "Ng8"}, 0, DRAW_CLAIM_NONE},
      {"threefold", nullptr, {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"}, 0, DRAW_CLAIM_REPETITION},
      {"an irreversible move restarts the count",
       nullptr,
       {"Nf3", "Nf6", "Ng1", "Ng8", "e4", "e5", "Nf3", "Nf6", "Ng1", "Ng8"},
       0,
       DRAW_CLAIM_NONE},
      {"king and bishop", "4k3/8/8/8/8/8/3r4/2B1K3 w - -", {"Kxd2"}, 5, DRAW_CLAIM_MATERIAL},
      {"king and knight", "4k3/8/8/8/8/8/8/1N2K3 b - -", {"Kd7"}, 5, DRAW_CLAIM_MATERIAL},
      {"bare kings", "4k3/8/8/8/8/8/3q4/4K3 w - -", {"Kxd2"}, 5, DRAW_CLAIM_MATERIAL},
      {"bishops on one colour", "4k3/8/8/8/8/4B3/8/2B1K3 w - -", {"Kd1"}, 5, DRAW_CLAIM_MATERIAL},
      {"bishops on both colours", "4k3/8/8/8/8/8/8/2B1KB2 w - -", {"Kd1"}, 0, DRAW_CLAIM_NONE},
      {"knight against knight: offered", "4k3/8/8/3n4/8/8/8/1N2K3 w - -", {"Kd1"}, 0, DRAW_OFFER_MATERIAL},
      {"knight against knight, engine not at the draw score",
       "4k3/8/8/3n4/8/8/8/1N2K3 w - -",
       {"Kd1"},
       5,
       DRAW_CLAIM_NONE},
      {"two knights: offered", "4k3/8/8/8/8/8/8/1N2KN2 w - -", {"Kd1"}, 0, DRAW_OFFER_MATERIAL},
      {"Black's two knights against a knight: offered",
       "1n2kn2/8/8/8/8/8/8/1N2K3 b - -",
       {"Kd7"},
       0,
       DRAW_OFFER_MATERIAL},
      // Two knights each: neither side has the extra material the two-knights offer asks for.
      {"two knights each", "1n2kn2/8/8/8/8/8/8/1N2KN2 w - -", {"Kd1"}, 0, DRAW_CLAIM_NONE},
      {"bishop and knight", "4k3/8/8/8/8/8/8/1N2KB2 w - -", {"Kd1"}, 0, DRAW_CLAIM_NONE},
      {"a pawn", "4k3/8/8/8/8/8/4P3/4K3 w - -", {"Kd1"}, 0, DRAW_CLAIM_NONE},
  };
  for (const Case& c : cases) {
    // For repetitions, four knight moves bring the start position back for the second time and
    // eight for the third. After e4 and e5 the count starts anew, so four more knight moves reach
    // just two occurrences.
    SearchContext* main = set_up_game(c.fen);
    // Must follow set_up_game, which sets the value to zero.
    game.last_value = c.last_value;
    EXPECT_EQ(claim_after(main, c.moves), c.expected) << c.name;
  }
}

TEST(DrawClaims, FiftyMovesComesBeforeTheRepetitionTest) {
  SearchContext* main = set_up_game("4k3/8/8/8/8/8/8/R3K3 w - -");
  // The count is in single moves, so the rule applies at 100. From 98, Ra2 makes 99 and brings
  // nothing, Kd7 makes 100 and brings the claim, and at 101 it still holds.
  main->ply_state[0].reversible_count = 98;
  EXPECT_EQ(claim_after(main, {"Ra2"}), DRAW_CLAIM_NONE);
  EXPECT_EQ(claim_after(main, {"Kd7"}), DRAW_CLAIM_FIFTY_MOVES);
  EXPECT_EQ(claim_after(main, {"Ra3"}), DRAW_CLAIM_FIFTY_MOVES);
  // A capture ends the count.
  main = set_up_game("4k3/8/8/8/8/8/r7/R3K3 w - -");
  // Already past the limit, so this passes just when the capture sets the count back before the
  // claim is looked for.
  main->ply_state[0].reversible_count = 120;
  EXPECT_EQ(claim_after(main, {"Rxa2"}), DRAW_CLAIM_NONE);
}

TEST(DrawClaims, MessagesAndResultLinesByMode) {
  set_up_game(nullptr);
  std::string out = capture_output([] { announce_draw_claim(DRAW_CLAIM_REPETITION, 0); });
  EXPECT_EQ(out, "I claim a draw by 3-fold repetition.\n");
  // The second argument 1 adds "after my move" at the console. The xboard result lines below have
  // the same form with 0 and 1.
  out = capture_output([] { announce_draw_claim(DRAW_CLAIM_FIFTY_MOVES, 1); });
  EXPECT_EQ(out, "I claim a draw by the 50 move rule after my move.\n");
  EXPECT_STREQ(pgn_tags.result, "1/2-1/2");
  interface_state.xboard_mode = 1;
  uint32_t display = options.display;
  // Leaves just the display bits within 0xf40 switched on, because the checks compare the complete
  // output. The saved value returns further down.
  options.display &= 0xf40;
  out = capture_output([] { announce_draw_claim(DRAW_CLAIM_MATERIAL, 1); });
  EXPECT_EQ(out, "1/2-1/2 {Insufficient material}\n");
  out = capture_output([] { announce_draw_claim(DRAW_CLAIM_REPETITION, 0); });
  EXPECT_EQ(out, "1/2-1/2 {Drawn by 3-fold repetition}\n");
  options.display = display;
  interface_state.xboard_mode = 0;
}

TEST(Resignation, CountsTowardResigningAndOfferingDraws) {
  // White faces two queens with a bare king. The values are passed in directly, so no search
  // decides the outcome.
  SearchContext* main = set_up_game("4k3/8/8/8/8/8/3qq3/4K3 w - -");
  game.side_to_move = WHITE;
  game.engine_side = WHITE;
  options.resign = 9;
  options.resign_after_moves = 5;
  game.control_increment = 0;
  // Plenty of time for the opponent. A low clock without an increment would freeze the counters,
  // as the second part shows.
  game.clock_opponent = 180000;
  game.resign_count = game.draw_count = 0;
  std::vector<int> decisions;
  std::string out = capture_output([&] {
    // The count runs 1, 2, then back to 0 at -32500, then 1 to 4 over the next four values. The
    // final -32760 counts again and makes five, the number set in resign_after_moves.
    for (int value : {-901, -901, -32500, -901, -901, -901, -901, -32760})
      decisions.push_back(weigh_resignation_and_draw(main, value));
  });
  // The mate-score band resets the count; five in a row resign on the fifth.
  EXPECT_EQ(decisions, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, DECISION_RESIGN}));
  EXPECT_NE(out.find("0-1 {White resigns}\n"), std::string::npos) << out;
  EXPECT_STREQ(pgn_tags.result, "0-1");

  // Short of time without an increment, the counters keep their values.
  game.resign_count = 4;
  // The count is one short of resigning. With 2000 on the clock and no increment the same value
  // neither raises nor clears it; with an increment of 300 it becomes the fifth and the engine
  // resigns.
  game.clock_opponent = 2000;
  EXPECT_EQ(weigh_resignation_and_draw(main, -901), DECISION_NONE);
  EXPECT_EQ(game.resign_count, 4);
  game.control_increment = 300;
  capture_output([&] { EXPECT_EQ(weigh_resignation_and_draw(main, -901), DECISION_RESIGN); });
  game.control_increment = 0;

  // Draw offers after offer_draw_after_moves moves at the draw score, out of book.
  game.clock_opponent = 180000;
  // Clears the count left by the resignation above, so that the three calls below count from zero.
  game.resign_count = game.draw_count = 0;
  game.moves_since_book = 10;
  options.offer_draw_after_moves = 3;
  options.offer_draws = 1;
  decisions.clear();
  out = capture_output([&] {
    // A value of 1 counts as the draw score here. The counter reaches 3 on the last call, so the
    // offer comes then and not before.
    for (int i = 0; i < 3; i++) decisions.push_back(weigh_resignation_and_draw(main, 1));
  });
  EXPECT_EQ(decisions, (std::vector<int>{0, 0, DECISION_OFFER_DRAW}));
  EXPECT_NE(out.find("\nI offer a draw.\n\n"), std::string::npos) << out;
  // Later tests read these globals too.
  options.offer_draw_after_moves = 5;
  game.moves_since_book = 0;
}

TEST(Resignation, TwoMinorsEachAtTheDrawScoreOfferAtOnce) {
  SearchContext* main = set_up_game("2bnk3/8/8/8/8/8/8/2BNK3 w - -");
  game.side_to_move = WHITE;
  // With the count at zero, an offer on the first call cannot come from a run of moves at the draw
  // score. It comes from the material, a bishop and a knight on each side.
  game.draw_count = 0;
  std::string out = capture_output([&] { EXPECT_EQ(weigh_resignation_and_draw(main, 0), DECISION_OFFER_DRAW); });
  EXPECT_EQ(out, "\nI offer a draw.\n\n");
}

TEST(DrawOffers, AcceptedOrDeclinedByValueMoveNumberAndClock) {
  set_up_game(nullptr);
  struct Case {
    int value, move_number, increment, opponent_clock, xboard;
    const char* expected;
  } cases[] = {
      {-400, 10, 0, 180000, 0, "Draw accepted.\n1/2-1/2 {Draw agreed}\n"},
      {-200, 10, 0, 180000, 0, "Draw declined.\n"},
      {0, 50, 0, 180000, 0, "Draw accepted.\n1/2-1/2 {Draw agreed}\n"},
      {5, 50, 0, 180000, 0, "Draw declined.\n"},
      {-400, 10, 0, 900, 0, "Draw declined.\n"},
      {-400, 10, 200, 900, 0, "Draw accepted.\n1/2-1/2 {Draw agreed}\n"},
      {-400, 10, 0, 180000, 1, "offer draw\n"},
      {0, 10, 0, 180000, 1, "tellics decline\n"},
  };
  options.drawscore = 0;
  // At move 10 a value of -400 is enough to accept, while -200 and 0 are not; at move 50 a value
  // of 0 is accepted and 5 is declined. An opponent's clock of 900 without an increment turns even
  // -400 into a refusal, and an increment of 200 lifts that.
  for (const Case& c : cases) {
    game.game_move_number = c.move_number;
    game.control_increment = c.increment;
    game.clock_opponent = c.opponent_clock;
    interface_state.xboard_mode = c.xboard;
    uint32_t display = options.display;
    // In xboard mode just these display bits stay on, so that the output is the bare protocol
    // line.
    if (c.xboard) options.display &= 0xf40;
    std::string out = capture_output([&] { answer_draw_offer(c.value); });
    options.display = display;
    EXPECT_EQ(out, c.expected) << c.value << " at move " << c.move_number;
  }
  // The loop leaves the values of its last row behind, xboard mode among them.
  interface_state.xboard_mode = 0;
  game.control_increment = 0;
  game.clock_opponent = 180000;
  game.game_move_number = 1;
  options.drawscore = 1;
}

// ---------------------------------------------------------------------------
// The whole program, fed a script.

const char* const QUICK = "sd 2\nponder off\nresign 0\n";

// A missing part is reported together with the whole text, and the test goes on. Callers compare
// the returned offsets to check the order of messages, or start a further search from them.
size_t position_of(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << "missing: " << part << "\n" << text;
  return at;
}

TEST(WholeProgram, TwoConsoleGamesWithTranscriptAndGameFiles) {
  std::string dir = make_temporary_directory();
  std::string script = std::string(QUICK) +
                       "e4\nd4\nhistory\nsavegame first.pgn\n"
                       "new\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\nRa8\n"
                       "quit\n";
  ProgramRun run = run_program(dir, "", script);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::string game1 = read_file(dir + "/game.001");
  // Each move takes ten bytes, nine right-aligned characters and a line end, so two full moves
  // make 40. White's moves start at 0 and 20, Black's at 10 and 30.
  ASSERT_EQ(game1.size(), 40u) << game1;
  EXPECT_EQ(game1.substr(0, 10), "       e4\n");
  EXPECT_EQ(game1.substr(20, 10), "       d4\n");
  // The engine's replies fill the Black slots, and the console shows them.
  std::string reply1 = game1.substr(10, 9), reply2 = game1.substr(30, 9);
  // The game file pads the reply with blanks, while the console, the log and the PGN show it
  // without them.
  reply1.erase(0, reply1.find_first_not_of(' '));
  reply2.erase(0, reply2.find_first_not_of(' '));
  // The engine's choice is not fixed, so the expected text is built from the game file. The blank
  // after it stops a longer move from matching.
  position_of(run.output, "Black(1): " + reply1 + " ");
  position_of(run.output, "Black(2): " + reply2 + " ");
  std::string log1 = read_file(dir + "/log.001");
  position_of(log1, "White(1): e4\n");
  position_of(log1, "White(2): d4\n");
  position_of(log1, "Black(1): " + reply1);
  std::string pgn = read_file(dir + "/first.pgn");
  // The star is the PGN result of an unfinished game: the file is saved before "new" ends this
  // one.
  position_of(pgn, "1. e4 " + reply1 + " 2. d4 " + reply2 + " *\n");

  // The second game has files of its own; the engine is mated.
  EXPECT_EQ(read_file(dir + "/game.002"), "     Ra8#\n");
  position_of(run.output, "1-0 {White mates}\n");
  position_of(read_file(dir + "/log.002"), "White(1): Ra8\n");
}

TEST(WholeProgram, ResultsOfMateAndStalemate) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\n", "White(1): Ra8# \n"},
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\n", "1-0 {White mates}\n"},
      {"setboard R5k1/5ppp/8/8/8/8/5PPP/6K1 b - -\ngo\n", "1-0 {White mates}\n"},
      {"setboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\n", "stalemate\n"},
      {"xboard\nsetboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\n", "1/2-1/2 {stalemate}\n"},
      {"xboard\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\n", "move Ra8#\n1-0 {White mates}\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each script, so that no run finds the files of an earlier one.
    std::string dir = make_temporary_directory();
    ProgramRun run = run_program(dir, "", std::string(QUICK) + c.script + "quit\n");
    EXPECT_EQ(run.exit_status, 0);
    position_of(run.output, c.expected);
  }
}

TEST(WholeProgram, AFinishedGameStaysFinished) {
  // The side to move has no move: a second go must neither flip the side nor
  // search the other side's position (where it could take the mated king).
  for (const char* fen : {"7k/6Q1/6K1/8/8/8/8/8 b - -", "7k/5Q2/6K1/8/8/8/8/8 b - -"}) {
    std::string dir = make_temporary_directory();
    // The first go finds no legal move. savepos comes after the second one and prints the position
    // that both have left behind.
    std::string script = std::string(QUICK) + "setboard " + fen + "\ngo\ngo\nsavepos\nquit\n";
    ProgramRun run = run_program(dir, "", script);
    EXPECT_EQ(run.exit_status, 0);
    size_t over = position_of(run.output, "Black(1): the game is over.\n");
    // The last two characters, " -", are cut off, and the rest must appear after the game-over
    // message. It contains "b", so this also shows that Black is still the side to move.
    EXPECT_NE(run.output.find(std::string("setboard ") + std::string(fen).substr(0, std::string(fen).size() - 2), over),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("captured a king"), std::string::npos);
  }
  // After the engine's mating move the game is over too; a take-back reopens it.
  std::string dir = make_temporary_directory();
  // The first go mates and the second is refused. undo takes the mating move back, so the third go
  // has to find Ra8 again.
  ProgramRun run = run_program(dir, "",
                               std::string(QUICK) +
                                   "setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\ngo\n"
                                   "undo\ngo\nquit\n");
  size_t over = position_of(run.output, "the game is over.\n");
  // Searches from the refusal onward, since the first go has already printed the same line.
  position_of(run.output.substr(over), "White(1): Ra8# \n");
}

TEST(WholeProgram, RepetitionClaimedOnlyAfterTheEnginesMoveIsSent) {
  // Black's king can only shuttle between h8 and g8; the position repeats for
  // the third time with the engine's fourth move.
  std::string dir = make_temporary_directory();
  // Kg8 and Kh8 are forced, so the engine's moves are known. The start position comes back after
  // its second move and again after its fourth, which makes three occurrences with the first.
  std::string script = std::string(QUICK) + "xboard\nsetboard 7k/8/6K1/8/1B6/8/8/N7 w - -\nNb3\nNa1\nNb3\nNa1\nquit\n";
  ProgramRun run = run_program(dir, "", script);
  size_t claim = position_of(run.output, "1/2-1/2 {Drawn by 3-fold repetition}\n");
  // The king also goes to h8 on the second move, so the last such line is the one to compare with
  // the claim.
  size_t last_move = run.output.rfind("move Kh8\n");
  ASSERT_NE(last_move, std::string::npos) << run.output;
  EXPECT_LT(last_move, claim);
  // The first result text of any kind must be this claim, which rules out an earlier announcement
  // between the moves.
  EXPECT_EQ(run.output.find("1/2-1/2"), claim) << "claimed too early\n" << run.output;

  // The same at the console.
  dir = make_temporary_directory();
  script = std::string(QUICK) + "setboard 7k/8/6K1/8/1B6/8/8/N7 w - -\nNb3\nNa1\nNb3\nNa1\nquit\n";
  ProgramRun console = run_program(dir, "", script);
  size_t message = position_of(console.output, "I claim a draw by 3-fold repetition after my move.\n");
  // The console numbers its moves, so the fourth reply can be named directly. The move has to
  // stand before the claim here as well.
  EXPECT_LT(position_of(console.output, "Black(4): Kh8 "), message);

  // The opponent's move that repeats the position is claimed at once, also in force mode.
  dir = make_temporary_directory();
  // In force mode the script plays both sides. The eighth move completes the third occurrence, and
  // the claim must come although the engine has played nothing.
  script = std::string(QUICK) + "xboard\nforce\nNf3\nNf6\nNg1\nNg8\nNf3\nNf6\nNg1\nNg8\nquit\n";
  ProgramRun forced = run_program(dir, "", script);
  position_of(forced.output, "1/2-1/2 {Drawn by 3-fold repetition}\n");
  // No move line may appear, since the engine is not to answer in this mode.
  EXPECT_EQ(forced.output.find("move "), std::string::npos) << forced.output;
}

TEST(WholeProgram, ReadTakesMovesThroughTheLineReader) {
  std::string dir = make_temporary_directory();
  // Typed-ahead lines after "exit" stay for the main loop.
  std::string script = std::string(QUICK) + "force\nread\n1. e4 e5 {a comment}\n2. Nf3 exit\nhistory\nquit\n";
  ProgramRun run = run_program(dir, "xboard", script);
  position_of(run.output, "type \"exit\" to terminate.\n");
  // Black's second move is missing and shows as dots. The listing also shows that "history" got
  // through to the main loop and was not read as a move.
  position_of(run.output, "    white       black\n  1  e4          e5        \n  2  Nf3         ...\n");
  EXPECT_EQ(read_file(dir + "/game.001"), "       e4\n       e5\n      Nf3\n");
}

TEST(WholeProgram, DrawOffersInXboardMode) {
  struct Case {
    const char* fen;
    const char* expected;
    const char* absent;
  } cases[] = {
      // Black to move, a queen down: the offer is taken.
      {"4k3/8/8/8/8/8/8/3QK3 b - -", "offer draw\n", "tellics decline"},
      // Black to move, a queen up: declined.
      {"3qk3/8/8/8/8/8/8/4K3 b - -", "tellics decline\n", "offer draw"},
  };
  for (const Case& c : cases) {
    std::string dir = make_temporary_directory();
    // The offer arrives before go, so there is no search of this position yet. The extra queen
    // then decides the answer.
    std::string script = std::string(QUICK) + "xboard\nsetboard " + c.fen + "\ndraw\ngo\nquit\n";
    ProgramRun run = run_program(dir, "", script);
    position_of(run.output, c.expected);
    EXPECT_EQ(run.output.find(c.absent), std::string::npos) << run.output;
    // Accepting in xboard mode sends just an offer back. The program must not declare the result
    // itself.
    EXPECT_EQ(run.output.find("Draw agreed"), std::string::npos) << run.output;
  }
}

}  // namespace
