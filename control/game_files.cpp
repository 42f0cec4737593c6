#include "control/game_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/game_move.h"
#include "board/output.h"
#include "board/position.h"
#include "book/book_files.h"
#include "book/pgn_reader.h"
#include "control/commands.h"
#include "control/game_keeping.h"
#include "control/game_record.h"
#include "core/state.h"
#include "platform/file_kinds.h"
#include "search/memory.h"

namespace {

constexpr int LAST_GAME_NUMBER = 299;

// Set while the game file is a scratch file: every numbered file was taken,
// or the log directory would not take new ones.
bool game_file_is_scratch = false;
// The log directory refused files once: said once, not at every game.
bool creation_failure_reported = false;

bool numbered_file_name(char* out, size_t size, const char* kind, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%s.%03d", kind, number);
  return build_file_name(out, size, options.logpath, name);
}

// Whatever stands under the name takes the number: a named pipe is not opened
// to find out, which would wait for its other end.
bool numbered_file_exists(const char* kind, int number) {
  char name[4 * PATH_TEXT_SIZE];
  if (!numbered_file_name(name, sizeof name, kind, number)) return false;
  return file_kind(name) != FILE_ABSENT;
}

// The first number from `from` on whose transcript does not exist; 0 when all are taken.
int first_free_game_number(int from) {
  for (int n = from; n <= LAST_GAME_NUMBER; n++)
    if (!numbered_file_exists("log", n)) return n;
  return 0;
}

FILE* open_numbered_file(const char* kind, int number, const char* mode) {
  char name[4 * PATH_TEXT_SIZE];
  if (!numbered_file_name(name, sizeof name, kind, number)) return nullptr;
  const bool transcript = !std::strcmp(kind, "log");
  FILE* file = open_found_file(name, mode, REGULAR_FILES, transcript ? "transcript" : "game");
  if (file) {
    char* kept = transcript ? interface_state.transcript_name : interface_state.game_file_name;
    std::snprintf(kept, sizeof interface_state.transcript_name, "%s", name);
  }
  return file;
}

void close_game_files() {
  if (interface_state.transcript_file) std::fclose(interface_state.transcript_file);
  close_game_file(interface_state.game_file);
  interface_state.transcript_file = interface_state.game_file = nullptr;
}

void open_scratch_game_file() {
  game_file_is_scratch = true;
  interface_state.game_file = std::tmpfile();
  if (!interface_state.game_file)
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  no scratch game file either: take-backs and savegame lose the moves.\n");
}

void use_scratch_game_file_when_all_taken() {
  write_output_masked(DISPLAY_ALWAYS,
                      "ERROR.  log.001 to log.299 are all in use; this game is played without a transcript.\n");
  open_scratch_game_file();
}

// The log directory will not take the game's files: the game goes on in a
// scratch game file without a transcript.
void fall_back_to_scratch_game_file() {
  close_game_files();
  interface_state.transcript_name[0] = interface_state.game_file_name[0] = 0;
  if (!creation_failure_reported)
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  unable to create the transcript and game file in %s; "
                        "the game is kept in a scratch file.\n",
                        options.logpath);
  creation_failure_reported = true;
  open_scratch_game_file();
}

void create_game_files(int n) {
  interface_state.game_file_number = n;
  interface_state.transcript_file = open_numbered_file("log", n, "w+");
  interface_state.game_file = open_numbered_file("game", n, "w+");
  game_file_is_scratch = false;
  if (!interface_state.transcript_file || !interface_state.game_file) fall_back_to_scratch_game_file();
}

// Creates the transcript and game file of the first free number from `from` on.
void create_fresh_game_files(int from) {
  int n = from <= LAST_GAME_NUMBER ? first_free_game_number(from) : 0;
  if (n == 0) use_scratch_game_file_when_all_taken();
  else create_game_files(n);
}

// Whether `read` can bring back the game of this game file: every word a legal
// move from the standard start, in turn. The file holds no start position, so
// a game begun from a set-up (its first slot White's pass, or moves the
// standard start does not allow) would come back as another game.
bool record_replays_from_standard_start(FILE* file) {
  KeptGame kept;
  keep_game_in_progress(&kept);
  SearchContext* root = &main_context();
  start_fen_text[0] = 0;
  game.side_to_move = WHITE;
  set_start_position(&root->ply_state[0]);
  restart_repetition_list(root);
  bool replays = true;
  std::rewind(file);
  char word[GAME_SLOT_SIZE + 1];
  for (int side = WHITE; replays && std::fscanf(file, "%10s", word) == 1; side = 1 - side) {
    const PackedMove move = std::strcmp(word, "pass") ? read_move_word(root, word, 0, side) : 0;
    replays = move != 0 && move != PGN_EXIT_MOVE;
    if (replays) apply_game_move(root, move, side);
  }
  std::rewind(file);
  put_back_game_in_progress(kept);
  return replays;
}

}  // namespace

void open_game_files_at_start(int continue_flag) {
  if (!continue_flag) {
    create_fresh_game_files(1);
    return;
  }
  int free_number = first_free_game_number(1);
  int n = free_number ? free_number - 1 : LAST_GAME_NUMBER;
  FILE* transcript = n >= 1 ? open_numbered_file("log", n, "r+") : nullptr;
  FILE* game_file = n >= 1 ? open_numbered_file("game", n, "r+") : nullptr;
  if (transcript && game_file && !record_replays_from_standard_start(game_file)) {
    // Its files stay as they are; this run plays in fresh ones.
    write_output_masked(DISPLAY_GENERAL,
                        "\nsorry.  %s cannot be continued: it does not replay from the standard start position.\n\n",
                        interface_state.game_file_name);
    std::fclose(transcript);
    close_game_file(game_file);
    create_fresh_game_files(1);
    return;
  }
  if (transcript && game_file) {
    // The earlier run's text stays: the continued game writes after it.
    std::fseek(transcript, 0, SEEK_END);
    interface_state.transcript_file = transcript;
    interface_state.game_file = game_file;
    interface_state.game_file_number = n;
    char command[INPUT_LINE_SIZE];
    std::snprintf(command, sizeof command, "read %s/game.%03d", options.logpath, n);
    execute_command_text(&main_context(), command);
    return;
  }
  if (transcript) std::fclose(transcript);
  close_game_file(game_file);
  write_output_masked(DISPLAY_GENERAL, "\nsorry.  nothing to continue.\n\n");
  create_fresh_game_files(1);
}

void open_game_files_for_new_game() {
  bool had_transcript = interface_state.transcript_file != nullptr;
  close_game_files();
  if (had_transcript) create_fresh_game_files(interface_state.game_file_number + 1);
  else if (game_file_is_scratch) open_scratch_game_file();
  else if (!(interface_state.game_file = open_numbered_file("game", interface_state.game_file_number, "w+")))
    fall_back_to_scratch_game_file();
}

void open_next_game_files_keeping_moves() {
  int n = first_free_game_number(1);
  if (n == 0) {
    // Every number is taken: no earlier game's files are emptied.
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  log.001 to log.299 are all in use; no new transcript.\n");
    return;
  }
  std::vector<std::string> moves;
  for (int slot = 0; slot < game_record_end(); slot++) {
    char word[GAME_SLOT_SIZE + 1];
    read_game_slot(slot, word, sizeof word);
    moves.emplace_back(word);
  }
  close_game_files();
  // Asked for by name: a log directory that still refuses is said again.
  creation_failure_reported = false;
  create_game_files(n);
  for (size_t slot = 0; slot < moves.size(); slot++) write_game_slot(int(slot), moves[slot].c_str());
}
