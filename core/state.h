// The settings record, the game in progress and the state of the dialogue.
// The commands write them; the other layers read them, and the search writes its
// time targets, draw values and last values into the game.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/board.h"
#include "core/context.h"

constexpr int PATH_TEXT_SIZE = 128;
constexpr int CENTISECONDS_PER_MINUTE = 6000;
// The engine's version; the game record's default engine name is built from it.
#define PELKAR_VERSION "19.7 QV"
inline constexpr const char* version_text = PELKAR_VERSION;

struct EngineOptions {
  int32_t drawscore = 1;
  int32_t draws_accepted = 1;
  int8_t alarm = 7;
  int32_t engine_rating = 2500;
  int32_t opponent_rating = 2500;
  int32_t learn = 7;
  uint32_t display = 0xcff;
  int32_t ansi = 1;
  int32_t use_elapsed_time = 1;
  int32_t exitcnt = 99;
  int32_t swindle = 1;
  int32_t ponder = 1;
  int32_t null_depth_min = 180;
  int32_t null_depth_max = 240;
  int8_t resign = 9;
  int8_t resign_after_moves = 5;
  int8_t offer_draw_after_moves = 5;
  int32_t offer_draws = 1;
  int64_t cache = 1048576;  // tablebase cache bytes, may pass 2 GiB
  int32_t noise = 100000;
  int32_t bscale = 100;
  int32_t pscale = 100;
  int32_t ppscale = 100;
  int32_t kscale = 100;
  int32_t tropism = 100;
  int32_t asymmetry = -40;
  int32_t extend_check = 60;
  int32_t extend_one_reply = 45;
  int32_t extend_pawn_push = 45;
  int32_t extend_recapture = 45;
  int32_t extend_mate_threat = 45;
  int32_t book_width = 5;
  float bookw_freq = 1.0f, bookw_eval = 0.5f, bookw_learn = 1.0f, bookw_cap = 0.7f;
  int32_t smproot = 1;
  int32_t smpmin = 180;
  int32_t smpgroup = 1024;
  int32_t mt = 0;
  int32_t kibitz = 0;
  int32_t channel = 0;
  char channel_title[128] = "";
  int32_t tournament = 0;
  int32_t flag = 0;
  int32_t usage = 0;
  int32_t trace = 0;
  int32_t surplus = 0;
  int32_t st = 0;
  int32_t sn = 0;
  int32_t sd = 0;
  int32_t operator_time = 0;  // the `operator` setting; the word is taken in C++
  int32_t book_statistics_shown = 0;
  int32_t computer = 0;
  int32_t post = 0;
  int32_t egtb_pieces = 0;
  int32_t output = 0;
  int32_t batch = 0;
  int32_t adaptive_nps = 0;
  int32_t adaptive_hash_min = 0, adaptive_hash_max = 0;
  int32_t adaptive_pawn_hash_min = 0, adaptive_pawn_hash_max = 0;
  char bookpath[PATH_TEXT_SIZE] = ".";
  char logpath[PATH_TEXT_SIZE] = ".";
  char tbpath[PATH_TEXT_SIZE] = "./TB";
  char rc_directory[PATH_TEXT_SIZE] = ".";
};

// The eight settings that every new game puts back.
struct PerGameSettings {
  int32_t book_width, kibitz, channel;
  int8_t resign, resign_after_moves, offer_draw_after_moves;
  int32_t draws_accepted, learn;
};

struct GameState {
  // Time control and clocks, in centiseconds.
  int32_t control_moves = 60;
  int32_t control_time = 180000;
  int32_t control_moves_secondary = 30;
  int32_t control_time_secondary = 90000;
  int32_t control_increment = 0;
  int32_t control_type = 0;
  int32_t moves_to_go = 60;
  int32_t clock_engine = 180000;
  int32_t clock_opponent = 180000;
  int32_t target_time = 100;

  int32_t side_to_move = 1;
  int32_t game_move_number = 1;
  int32_t force = 0;
  int32_t engine_side = 1;
  int32_t game_over = 0;
  int32_t moves_since_book = 0;
  PackedMove ponder_move = 0;
  PackedMove last_opponent_move = 0;
  int32_t last_value = 0;
  int32_t previous_search_value = 0;
  int32_t last_mate_value = 0;
  int32_t hash_age = 0;
  int32_t trojan_flag = 0;
  int32_t draw_value_by_side[2] = {0, 0};
  int8_t resign_count = 0;
  int8_t draw_count = 0;
  uint8_t opponent_draw_offer = 0;
  int32_t last_move_from_book = 0;
  int32_t predicted_moves = 0;
  // Value of the last ponder search, and the move it pondered as SAN ("none"
  // while a ponder attempt has found no move yet; empty before the first).
  int32_t ponder_value = 0;
  char hint_text[16] = "";
  // The game position the hint was found for (key and side to move): in any
  // other position the hint is stale and none is given.
  u64 hint_position_key = 0;
  int32_t hint_side = 0;
  // SAN of the predicted reply after a book move, for `bk`.
  char book_reply_text[16] = "";
  // Wall clock in centiseconds when the executed line (or the predicted move) arrived.
  uint32_t input_time = 0;
  // > 0: search only this root move; < 0: search every root move but this one.
  int32_t search_only_move = 0;
  int32_t hard_time_limit = 0;
  PrincipalLine last_principal_line = {};
  // Room for a full 64-move line with move numbers and its endings.
  char commentary_line_text[1024] = "";
};

// Room for every move of any position the set-up accepts.
constexpr int OPPONENT_MOVE_LIST_SIZE = 384;

struct InterfaceState {
  int32_t features_done_sent = 0;
  int32_t xboard_mode = 0;
  int32_t ics_mode = 0;
  // What kind of search runs: the main thread changes these during a search
  // (a ponder hit turns pondering into the engine's own search) while worker
  // threads read them in the time check and the root picker.
  std::atomic<int32_t> search_on_own_time{0};
  std::atomic<int32_t> ponder_search_running{0};
  std::atomic<int32_t> analyzing{0};
  std::atomic<int32_t> annotating{0};
  std::atomic<int32_t> book_search_active{0};
  std::atomic<int32_t> choosing_ponder_move{0};
  std::atomic<int32_t> abort_reason{0};
  int32_t new_game_pending = 0;
  int32_t game_has_moves = 0;
  int32_t egtb_ready = 0;
  FILE* command_input = nullptr;
  FILE* transcript_file = nullptr;
  FILE* game_file = nullptr;
  int32_t game_file_number = 1;
  char transcript_name[4 * PATH_TEXT_SIZE] = "";
  char game_file_name[4 * PATH_TEXT_SIZE] = "";
  BoardState display_board = {};
  // The opponent's moves in the game position before a ponder search (0 for an
  // illegal one); a move typed meanwhile is matched against them.
  PackedMove opponent_move_list[OPPONENT_MOVE_LIST_SIZE] = {};
  int32_t opponent_move_count = 0;
  // Set when `force`, `result` or `new` reached the engine's own search: the
  // move it finds belongs to a game the interface has left, so it is not sent.
  int32_t engine_move_withdrawn = 0;
  // Set while a ponder search on Black's predicted move shows the next move
  // number; commands run meanwhile see the game's own number.
  int32_t move_number_raised_for_ponder = 0;
  // Set by a setting refused during a search without being changed (`mt`):
  // during the engine's own search the line runs again after the move.
  int32_t line_waits_for_move = 0;
};

struct PgnTags {
  char event[128] = "?";
  char site[128] = "?";
  char round[128] = "?";
  char date[128] = "????.??.??";
  char white[128] = "unknown";
  char white_elo[128] = "";
  char black[128] = "Pelkar " PELKAR_VERSION;
  char black_elo[128] = "";
  char result[128] = "*";
};

extern EngineOptions options;
extern PerGameSettings per_game_settings;
extern GameState game;
extern InterfaceState interface_state;
extern PgnTags pgn_tags;
// The game's start position as FEN text; empty means the standard start.
extern char start_fen_text[256];

// Copies text into a fixed field, refusing (and leaving the field alone) when
// it would not fit. Returns false on refusal.
bool copy_bounded(char* field, size_t field_size, const char* text);
// Copies text into a field, cutting what does not fit.
void copy_cut(char* field, size_t field_size, const char* text);
