// Evaluation inputs fixed for a whole search, rebuilt before each one, and the game phase.
#pragma once

#include <array>
#include <cstdint>

#include "core/board.h"
#include "evaluation/square_tables.h"

// Index [side][square], side 0 Black, 1 White; Black's table swaps ranks.
extern SidedSquareTable pawn_squares;
// By king defect count; the engine's own king is weighted fully.
extern std::array<int32_t, 64> white_king_danger_values, black_king_danger_values;
// By tropism count + 8.
extern std::array<int32_t, 128> tropism_values;
// By number of blocked pawn pairs. Wider than a byte: with bscale above 132 the
// last values pass 127.
extern std::array<int32_t, 9> blocked_pawn_values;

// What the previous set-up saw; move_number is that of the last hash-score clearing.
struct SearchSetup {
  int32_t root_side;
  int32_t trojan_flag;
  int32_t in_opening, in_middlegame, in_endgame;
  int32_t move_number;
};
extern SearchSetup last_search_setup;

inline constexpr std::array<int32_t, 64> king_danger_source = [] {
  constexpr int32_t first[24] = {0,   4,   15,  24,  36,  42,  54,  72,  81,  90,  99,  108,
                                 117, 126, 135, 144, 148, 152, 156, 160, 164, 168, 172, 175};
  std::array<int32_t, 64> t{};
  for (int i = 0; i < 64; i++) t[i] = i < 24 ? first[i] : 180;
  return t;
}();

inline constexpr std::array<int32_t, 128> tropism_source = [] {
  constexpr int32_t first[35] = {-25, -25, -20, -20, -15, -15, -10, -5,  0,   2,   5,   12,  15,  20,  30,  40,  50, 60,
                                 70,  80,  90,  100, 110, 120, 125, 125, 130, 130, 135, 135, 140, 145, 150, 160, 170};
  std::array<int32_t, 128> t{};
  for (int i = 0; i < 128; i++) t[i] = i < 35 ? first[i] : 180;
  return t;
}();

inline constexpr std::array<int32_t, 9> blocked_pawn_source = {0, 0, 6, 24, 40, 64, 80, 94, 96};

// A trojan pattern at the root (a minor piece lodged on g4/b4 with the pawn
// levers) for either king; 1 or 0.
int find_trojan_pattern(const BoardState& position);
