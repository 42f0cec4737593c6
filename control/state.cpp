/*
 * Defines the engine-wide settings and game state shared by the other modules, plus a bounded
 * string copy.
 */
#include "control/state.h"

#include <cstring>

const char* const version_text = "19.7 QV";

EngineOptions options;
PerGameSettings per_game_settings;
GameState game;
InterfaceState interface_state;
PgnTags pgn_tags;
SearchGlobals search_globals;
int32_t history_table[2][4096];
char start_fen_text[256];

bool copy_bounded(char* field, size_t field_size, const char* text) {
  size_t length = std::strlen(text);
  // The terminating null needs room too: 255 characters fit a 256-byte field.
  if (length >= field_size) return false;
  std::memcpy(field, text, length + 1);
  return true;
}
