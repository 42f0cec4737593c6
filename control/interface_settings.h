// What the engine shows and where it writes: display, notation, colours, the
// transcript, the file directories and the player lists.
#pragma once

#include <cstdint>

#include "core/context.h"

constexpr int PLAYER_NAME_SIZE = 20;
constexpr int PLAYER_BOOK_SIZE = 64;
constexpr int PLAYER_LIST_COUNT = 7;

struct PlayerList {
  const char* name;          // as typed after `list`
  const char* title;         // shown above the entries
  const char* added_name;    // "%s added to <added_name> list."
  const char* removed_name;  // "%s removed from <removed_name> list."
  const char* short_name;    // "Warning: %s is already in <short_name> list."
  const char* full_name;     // "ERROR!  <full_name> list is full at %d entries"
  int capacity;
  int count;
  char names[512][PLAYER_NAME_SIZE];
  char books[512][PLAYER_BOOK_SIZE];  // only the special-opening list uses them
};
extern PlayerList player_lists[PLAYER_LIST_COUNT];

// Index of a player in a list (names compare without regard to case), or -1.
int find_in_player_list(const char* list_name, const char* player);

// Each returns "" so that it can stand as a "%s" argument of the text it colours.
const char* set_highlight_colour();
const char* set_normal_colour();
void print_two_boards(const int8_t* white, const int8_t* black);

int command_display(SearchContext* root);
int command_output(SearchContext* root);
int command_ansi(SearchContext* root);
int command_alarm(SearchContext* root);
int command_batch(SearchContext* root);
int command_info(SearchContext* root);
int command_log(SearchContext* root);
int command_path(SearchContext* root);
int command_list(SearchContext* root);
