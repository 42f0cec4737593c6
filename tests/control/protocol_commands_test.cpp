/*
 * Calls the protocol command handlers directly, without the interpreter or a running search. Each
 * call goes through run_handler, which fills the global input line and word list, runs the handler
 * and returns its result code with the text it printed. Search situations are imitated by setting
 * flags in interface_state, and the tests then look at the output, the options, the game state and
 * the tags. Since all of this is global, tests put back many of the values they change.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "control/commands.h"
#include "control/interface_settings.h"
#include "control/ponder.h"
#include "control/protocol.h"
#include "core/state.h"
#include "search/root.h"
#include "test_support.h"

namespace {

using Handler = int (*)(SearchContext*);

struct HandlerRun {
  int result;
  std::string output;
};

// Runs one handler on a line as the interpreter would hand it over.
class ProtocolCommands : public testing::Test {
 protected:
  void SetUp() override { prepare_engine_for_tests(); }
};

// Handlers take their arguments from the globals input_line, word_vector and word_count, so these
// are filled before the call. The separators include = and /, which means that a word such as
// 1/2-1/2 reaches the handler in pieces.
HandlerRun run_handler(Handler handler, const char* line) {
  SearchContext* main = &main_context();
  std::snprintf(input_line, sizeof input_line, "%s", line);
  word_count = split_into_words(input_line, word_vector, " \t;=/");
  testing::internal::CaptureStdout();
  int result = handler(main);
  return {result, testing::internal::GetCapturedStdout()};
}

TEST_F(ProtocolCommands, Protover2SendsExactlyTheFeatureLines) {
  // Cleared first, so that the later check proves the handler itself set the flag.
  interface_state.features_done_sent = 0;
  HandlerRun run = run_handler(command_protover, "protover 2");
  EXPECT_EQ(run.result, COMMAND_DONE);
  EXPECT_EQ(run.output,
            "feature ping=1 setboard=1 san=1 time=1 draw=1\n"
            "feature sigint=0 sigterm=0 reuse=1 analyze=1\n"
            "feature myname=\"Pelkar-" +
                std::string(version_text) +
                "\" name=1\n"
                "feature playother=1 colors=0\n"
                "feature variants=\"normal,nocastle\"\n"
                "feature done=1\n");
  EXPECT_EQ(interface_state.features_done_sent, 1);
  // Version 3 gets an answer of the same length as version 2. Together with the table below this
  // puts the accepted versions at 1 to 3, with 1 accepted silently.
  EXPECT_EQ(run_handler(command_protover, "protover 3").output.size(), run.output.size());

  struct Case {
    const char* line;
    const char* output;
  } others[] = {
      {"protover 1", ""},
      {"protover 4", "ERROR, bogus xboard protocol version received.\n"},
      {"protover 0", "ERROR, bogus xboard protocol version received.\n"},
      {"protover", "ERROR, bogus xboard protocol version received.\n"},
  };
  for (const Case& c : others) EXPECT_EQ(run_handler(command_protover, c.line).output, c.output) << c.line;
}

TEST_F(ProtocolCommands, PingIsAnsweredAtOnceOnlyWhilePondering) {
  auto owed = [] { return capture_output(answer_owed_pings); };
  // Empties the queue of owed pings, so that one left by an earlier test cannot show up in the
  // first comparison.
  owed();
  interface_state.ponder_search_running = 0;
  HandlerRun idle = run_handler(command_ping, "ping 7");
  EXPECT_EQ(idle.output, "");
  EXPECT_EQ(owed(), "pong 7\n");  // the main loop answers before its next read

  // With the engine's own search running, pings are queued instead of printed. Of 8, 0 and 9 sent
  // here, 8 and 9 come out later in that order.
  interface_state.search_on_own_time = 1;
  EXPECT_EQ(run_handler(command_ping, "ping 8").output, "");
  EXPECT_EQ(run_handler(command_ping, "ping 0").output, "");
  EXPECT_EQ(run_handler(command_ping, "ping 9").output, "");
  EXPECT_EQ(owed(), "pong 8\npong 9\n");  // after the move line, each in turn; 0 is never answered
  interface_state.search_on_own_time = 0;

  // While only a ponder search runs there is no move to wait for, so the answer is printed by the
  // handler and nothing stays owed.
  interface_state.ponder_search_running = 1;
  EXPECT_EQ(run_handler(command_ping, "ping 9").output, "pong 9\n");
  EXPECT_EQ(owed(), "");
  interface_state.ponder_search_running = 0;
}

TEST_F(ProtocolCommands, GoGivesTheEngineTheSideToMoveAndLeavesForceMode) {
  // The tags start out giving Black to the engine while White is to move, so go has to swap them.
  std::snprintf(pgn_tags.white, sizeof pgn_tags.white, "unknown");
  std::snprintf(pgn_tags.black, sizeof pgn_tags.black, "Pelkar %s", version_text);
  game.side_to_move = WHITE;
  game.force = 1;
  EXPECT_EQ(run_handler(command_go, "go").result, COMMAND_START_SEARCH);
  // An rfind that may only match at position 0 is a test for a leading "Pelkar"; the version text
  // after it does not matter here.
  EXPECT_EQ(std::string(pgn_tags.white).rfind("Pelkar", 0), 0u);
  EXPECT_STREQ(pgn_tags.black, "unknown");
  EXPECT_EQ(game.force, 0);
  // Already on the right side: the tags stay.
  EXPECT_EQ(run_handler(command_go, "go").result, COMMAND_START_SEARCH);
  EXPECT_STREQ(pgn_tags.black, "unknown");

  // During the engine's own search go is refused with COMMAND_BUSY, leaving it to be handled after
  // the search.
  interface_state.search_on_own_time = 1;
  EXPECT_EQ(run_handler(command_go, "go").result, COMMAND_BUSY);
  interface_state.search_on_own_time = 0;
}

TEST_F(ProtocolCommands, ForceResultAndNewOvertakingTheEnginesSearchWithdrawItsMove) {
  interface_state.xboard_mode = 1;
  // A move is withdrawn only when the engine's own search is running and the command ends its part
  // in the game. "result *" names no outcome and a bare draw is only an offer, so neither stops
  // the search.
  struct Case {
    Handler handler;
    const char* line;
    bool own_search;
    bool withdrawn;
  } cases[] = {
      {command_force, "force", true, true},       {command_force, "force", false, false},
      {command_result, "result 1-0", true, true}, {command_result, "result 1/2-1/2", false, false},
      {command_result, "result *", true, false},  {command_draw, "draw", true, false},
  };
  for (const Case& c : cases) {
    game.force = 0;
    // Both marks are cleared in each round; otherwise a withdrawal from one case would make the
    // next one appear to withdraw too.
    interface_state.engine_move_withdrawn = 0;
    stop_flags.stop_all_searches = 0;
    interface_state.search_on_own_time = c.own_search;
    run_handler(c.handler, c.line);
    interface_state.search_on_own_time = 0;
    EXPECT_EQ(stop_flags.stop_all_searches != 0, c.withdrawn) << c.line;
    EXPECT_EQ(take_engine_move_withdrawal(), c.withdrawn) << c.line;
    // Reading the mark also clears it, so one withdrawal cannot suppress the move of a later
    // search.
    EXPECT_FALSE(take_engine_move_withdrawal()) << "the mark is taken once";
  }
  // `force` enters force mode even when it stops a search.
  interface_state.search_on_own_time = 1;
  EXPECT_EQ(run_handler(command_force, "force").result, COMMAND_RESTART_INPUT);
  EXPECT_EQ(game.force, 1);
  interface_state.search_on_own_time = 0;
  // Consumes the mark that force has just left, so that the next check can succeed only through
  // new_game_pending.
  take_engine_move_withdrawal();
  interface_state.new_game_pending = 1;
  EXPECT_TRUE(take_engine_move_withdrawal());
  interface_state.new_game_pending = 0;
  interface_state.xboard_mode = 0;
}

TEST_F(ProtocolCommands, VariantNamesTheGameWithoutStartingASearch) {
  HandlerRun run = run_handler(command_variant, "variant nocastle");
  // COMMAND_DONE, as opposed to COMMAND_START_SEARCH, is what keeps the variant command from
  // setting the engine to think.
  EXPECT_EQ(run.result, COMMAND_DONE);
  EXPECT_EQ(run.output, "command=[variant nocastle]\n");
}

TEST_F(ProtocolCommands, NameSetsTheTagsAndAppliesTheBlockerScaleOnce) {
  PlayerList& blockers = player_lists[2];
  ASSERT_STREQ(blockers.name, "B");
  // Adds a lower-case entry at the end of the list; lowering the count further down removes it
  // again. The names sent are "Wall", "WALL" and "wall", so the match has to ignore case.
  std::snprintf(blockers.names[blockers.count++], PLAYER_NAME_SIZE, "wall");
  options.bscale = 100;
  // With Black to move, the typed name goes to the Black tag and the engine's own name to the
  // White tag.
  game.side_to_move = BLACK;
  HandlerRun run = run_handler(command_name, "name Wall");
  EXPECT_STREQ(pgn_tags.black, "Wall");  // the tag keeps the typed case
  EXPECT_EQ(std::string(pgn_tags.white), "Pelkar " + std::string(version_text));
  EXPECT_NE(run.output.find("tellicsnoalias kibitz Hello from Pelkar v"), std::string::npos);
  // A listed blocker raises the scale by half: 100 becomes 150.
  EXPECT_EQ(options.bscale, 150);
  run_handler(command_name, "name Wall");
  run_handler(command_name, "name WALL");
  // Repeating the name must not scale the scaled value again, which would give 225 after the
  // second call.
  EXPECT_EQ(options.bscale, 150);
  // A value set by hand in between is the new base.
  options.bscale = 60;
  run_handler(command_name, "name wall");
  // Half more than the new base of 60, not a return to the 150 set before.
  EXPECT_EQ(options.bscale, 90);
  blockers.count--;
  options.bscale = 100;

  // The longest word the splitter keeps fits the tag.
  std::string long_name(WORD_SIZE - 1, 'n');
  run_handler(command_name, ("name " + long_name).c_str());
  EXPECT_EQ(std::string(pgn_tags.black), long_name);
  game.side_to_move = WHITE;
}

TEST_F(ProtocolCommands, SettingCommandsAndTheirMessages) {
  struct Case {
    Handler handler;
    const char* line;
    const char* output;
  } cases[] = {
      {command_kibitz, "kibitz", "usage:  kibitz <level>\n"},
      {command_whisper, "whisper", "usage:  whisper <level>\n"},
      {command_channel, "channel", "usage:  channel <n> [title]\n"},
      {command_name, "name", "usage:  name <name>\n"},
      {command_rejected, "rejected usermove", "ERROR.  feature usermove rejected by xboard\n"},
      {command_draw, "draw maybe", ""},
  };
  options.display = 0xcff;
  for (const Case& c : cases) {
    HandlerRun run = run_handler(c.handler, c.line);
    EXPECT_EQ(run.result, COMMAND_DONE) << c.line;
    // For this line the loop checks only the result code; its usage text is compared right after
    // the loop.
    if (std::strcmp(c.line, "draw maybe")) {
      EXPECT_EQ(run.output, c.output) << c.line;
    }
  }
  EXPECT_EQ(run_handler(command_draw, "draw maybe").output, "usage: draw accept|decline|offer|nooffer\n");

  run_handler(command_whisper, "whisper 3");
  // Whisper and kibitz share one option. Whisper stores its level plus 16, so 3 becomes 19, while
  // kibitz 2 is stored as plain 2.
  EXPECT_EQ(options.kibitz, 19);
  run_handler(command_kibitz, "kibitz 2");
  EXPECT_EQ(options.kibitz, 2);
  options.kibitz = 0;

  // The title between the asterisks keeps its = and /, although both are separators when the line
  // is split into words.
  run_handler(command_channel, "channel 42 *ch=a/b*");
  EXPECT_EQ(options.channel, 42);
  EXPECT_STREQ(options.channel_title, "ch=a/b");
  // Channel 0 is not taken as a new number: the 42 stays, but the title is emptied.
  run_handler(command_channel, "channel 0");
  EXPECT_EQ(options.channel, 42);
  EXPECT_STREQ(options.channel_title, "");
  options.channel = 0;

  game.opponent_draw_offer = 0;
  // Without an argument, draw is the opponent's offer and is recorded in the game; with one it
  // changes the engine's own settings.
  run_handler(command_draw, "draw");
  EXPECT_EQ(game.opponent_draw_offer, 1);
  game.opponent_draw_offer = 0;
  EXPECT_EQ(run_handler(command_draw, "draw decline").output, "decline draw offers\n");
  EXPECT_EQ(options.draws_accepted, 0);
  EXPECT_EQ(run_handler(command_draw, "draw accept").output, "accept draw offers\n");
  EXPECT_EQ(run_handler(command_draw, "draw nooffer").output, "do not offer draws\n");
  EXPECT_EQ(options.offer_draws, 0);
  EXPECT_EQ(run_handler(command_draw, "draw offer").output, "offer draws\n");

  EXPECT_EQ(run_handler(command_resign, "resign 0").output, "disabled resignations.\n");
  EXPECT_EQ(run_handler(command_resign, "resign 7").output, "threshold set to 7 pawns.\n");
  EXPECT_EQ(options.resign, 7);
  game.engine_side = BLACK;
  EXPECT_EQ(run_handler(command_resign, "resign").output, "result 0-1\n");
  EXPECT_STREQ(pgn_tags.result, "0-1");
  game.engine_side = WHITE;
  options.resign = 9;

  run_handler(command_result, "result 1-0");
  EXPECT_STREQ(pgn_tags.result, "1-0");
  run_handler(command_result, "result 1/2-1/2 {Draw}");
  EXPECT_STREQ(pgn_tags.result, "1/2-1/2");
  // A result command without a value leaves the stored result as it was.
  run_handler(command_result, "result");
  EXPECT_STREQ(pgn_tags.result, "1/2-1/2");

  run_handler(command_post, "post");
  EXPECT_EQ(options.post, 1);
  run_handler(command_nopost, "nopost");
  EXPECT_EQ(options.post, 0);
  game.force = 1;
  EXPECT_EQ(run_handler(command_playother, "playother").result, COMMAND_DONE);
  EXPECT_EQ(game.force, 0);
}

TEST_F(ProtocolCommands, XboardOnlyRepliesAtTheConsoleFallThroughAsMoves) {
  interface_state.xboard_mode = 0;
  std::snprintf(game.book_reply_text, sizeof game.book_reply_text, "Nf6");
  HandlerRun bk = run_handler(command_bk, "bk");
  // At the console the book reply is still printed, but the code lets the same text go on to be
  // tried as a move. In xboard mode the command is finished here.
  EXPECT_EQ(bk.result, COMMAND_NOT_RECOGNISED);
  EXPECT_EQ(bk.output, "\tNf6\n\n");
  EXPECT_EQ(run_handler(command_status, ".").result, COMMAND_NOT_RECOGNISED);
  interface_state.xboard_mode = 1;
  EXPECT_EQ(run_handler(command_bk, "bk").result, COMMAND_DONE);
  HandlerRun status = run_handler(command_status, ".");
  EXPECT_EQ(status.result, COMMAND_DONE);
  EXPECT_EQ(status.output, "stat01: 0 0 0 0 0\n");
  interface_state.xboard_mode = 0;
  game.book_reply_text[0] = 0;
}

TEST_F(ProtocolCommands, HintAndPonderSettings) {
  game.hint_text[0] = 0;
  EXPECT_EQ(run_handler(command_hint, "hint").output, "");
  std::snprintf(game.hint_text, sizeof game.hint_text, "e4");
  // A hint is given only while both the position key and the side to move match those stored with
  // it.
  game.hint_position_key = main_context().position.hash_key;
  game.hint_side = game.side_to_move;
  EXPECT_EQ(run_handler(command_hint, "hint").output, "Hint: e4\n");
  // A hint found for another position, or for the other side, is not given.
  game.hint_side = 1 - game.side_to_move;
  EXPECT_EQ(run_handler(command_hint, "hint").output, "");
  game.hint_side = game.side_to_move;
  // Inverting the key guarantees a mismatch whatever the current position is.
  game.hint_position_key = ~main_context().position.hash_key;
  EXPECT_EQ(run_handler(command_hint, "hint").output, "");
  game.hint_text[0] = 0;

  options.display = 0xcff;
  EXPECT_EQ(run_handler(command_ponder, "ponder").output, "usage:  ponder off|on|<move>\n");
  EXPECT_EQ(run_handler(command_ponder, "ponder off").output, "pondering disabled.\n");
  EXPECT_EQ(options.ponder, 0);
  EXPECT_EQ(run_handler(command_ponder, "ponder on").output, "pondering enabled.\n");
  EXPECT_EQ(options.ponder, 1);
  game.side_to_move = WHITE;
  // A nonzero length stands for a line left by an earlier search. Setting the ponder move by hand
  // must empty it, since that line does not belong to the new move.
  game.last_principal_line.pathl = 3;
  run_handler(command_ponder, "ponder Nf3");
  // Squares count from a1 as 0, so Nf3 runs from 6 (g1) to 21 (f3).
  EXPECT_EQ(move_from(game.ponder_move), 6);
  EXPECT_EQ(move_to(game.ponder_move), 21);
  EXPECT_EQ(game.last_principal_line.pathl, 0);
  game.ponder_move = 0;
}

}  // namespace
