// The book move choice at the root.
#pragma once

#include <cstdint>

#include "core/board.h"
#include "core/context.h"

// The settings of the choice that `book` writes.
struct BookChoiceSettings {
  int32_t pick_random = 1;   // 1: random choice by weight; 0: search the book moves
  int32_t mark_accept = -4;  // every mark but "??" and "?"
  int32_t mark_reject = 3;   // "??" and "?"
  int32_t trigger_count = 20;
};
extern BookChoiceSettings book_choice_settings;

// Where the random choice draws from; tests install their own.
struct BookChoiceSources {
  u32 (*random_word)();
  uint32_t (*wall_centiseconds)();
};
extern BookChoiceSources book_choice_sources;

// 1 with the book move in the main context's pv[1] when the books give one.
int choose_book_move(SearchContext* context, int wtm, int use_root_list);
// The most played main-book move for `side` in the context's position (after
// the book move made at ply 1); 0 when the book has none.
PackedMove most_played_book_reply(SearchContext* context, int side);
// 1 for castling into the pawn storm that both flank pawns of the other side make.
int castling_book_move_unsafe(SearchContext* context, int side, PackedMove move);
