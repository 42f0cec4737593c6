/*
 * Defines the program-wide state records once, with two helpers that fill fixed text fields.
 */
#include "core/state.h"

#include <cstdio>
#include <cstring>

EngineOptions options;
PerGameSettings per_game_settings;
GameState game;
InterfaceState interface_state;
PgnTags pgn_tags;
char start_fen_text[256];

bool copy_bounded(char* field, size_t field_size, const char* text) {
  size_t length = std::strlen(text);
  // Equal length fails too, as the terminating zero needs a byte: 128 bytes hold 127 characters.
  if (length >= field_size) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

void copy_cut(char* field, size_t field_size, const char* text) { std::snprintf(field, field_size, "%s", text); }
