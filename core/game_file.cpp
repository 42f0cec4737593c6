#include "core/game_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/state.h"

namespace {

// Slots the game's moves fill; every write of a move ends the game there.
int record_end = 0;
// The game file whose write failed, named once.
std::string unwritable_game_file;
// Slots whose write failed (a full disk, a file size limit), by game file:
// the game keeps them here, so that take-backs, history and saved games still
// have its moves. A later write of the slot that succeeds takes over.
std::map<FILE*, std::map<int, std::string>> held_slots;

}  // namespace

int game_slot_index(int move_number, int side) { return 2 * (move_number - 1) + (side == BLACK ? 1 : 0); }

void write_game_slot(int slot, const char* text) {
  if (slot < 0) return;
  FILE* file = interface_state.game_file;
  if (!file) return;
  errno = 0;
  bool written = std::fseek(file, long(slot) * GAME_SLOT_SIZE, SEEK_SET) == 0;
  written = written && std::fprintf(file, "%9.9s\n", text) >= 0;
  written = std::fflush(file) == 0 && written;
  if (written) {
    auto held = held_slots.find(file);
    if (held != held_slots.end()) held->second.erase(slot);
  } else {
    char word[GAME_SLOT_SIZE + 1] = "";
    std::sscanf(text, "%9s", word);  // as much as the slot would have held
    held_slots[file][slot] = word;
  }
  if (!written && unwritable_game_file != interface_state.game_file_name) {
    unwritable_game_file = interface_state.game_file_name;
    std::printf(
        "ERROR.  unable to write the game file %s (%s); the file is incomplete, the game's moves are kept in memory.\n",
        interface_state.game_file_name, std::strerror(errno));
    std::fflush(stdout);
  }
  record_end = slot + 1;
}

bool read_game_slot(int slot, char* out, size_t size) {
  out[0] = 0;
  FILE* file = interface_state.game_file;
  if (slot < 0 || !file) return false;
  auto held = held_slots.find(file);
  if (held != held_slots.end()) {
    auto word = held->second.find(slot);
    if (word != held->second.end()) {
      if (word->second.empty()) return false;
      std::snprintf(out, size, "%s", word->second.c_str());
      return true;
    }
  }
  char bytes[GAME_SLOT_SIZE + 1] = {};
  std::fflush(file);
  if (std::fseek(file, long(slot) * GAME_SLOT_SIZE, SEEK_SET) != 0) return false;
  size_t got = std::fread(bytes, 1, GAME_SLOT_SIZE, file);
  if (got == 0) return false;
  bytes[got] = 0;
  char word[GAME_SLOT_SIZE + 1];
  if (std::sscanf(bytes, "%10s", word) != 1) return false;
  std::snprintf(out, size, "%s", word);
  return true;
}

int game_record_end() { return record_end; }

void close_game_file(FILE* file) {
  if (!file) return;
  held_slots.erase(file);
  std::fclose(file);
}

void set_game_record_end(int slots) { record_end = slots; }
