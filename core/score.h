// The score scale every layer shares, and the values of the men.
#pragma once

#include <array>
#include <cstdint>

#include "core/board.h"

// Scores are centipawns for the side to move. Being mated at ply p scores
// p - MATE_SCORE, so every mate lies within a few hundred of +-MATE_SCORE.
constexpr int MATE_SCORE = 32768;
// One beyond any score a search can return: the full window.
constexpr int INFINITE_SCORE = 32769;
// A score whose magnitude exceeds this is a mate; anything at or below it is pawns.
constexpr int MATE_THRESHOLD = 32468;

// The side to move mates; the mated side stands at ply `ply`.
constexpr int mate_at_ply(int ply) { return MATE_SCORE - ply; }
// The side to move is mated at ply `ply`.
constexpr int mated_at_ply(int ply) { return ply - MATE_SCORE; }

// The root move mates (the mated side is at ply 2), and the root side is mated.
constexpr int MATES_WITH_ROOT_MOVE = mate_at_ply(2);
constexpr int MATED_AT_ROOT = mated_at_ply(1);

// The moves to the mate a mate score announces, for either side.
constexpr int mate_distance_in_moves(int value) { return (MATE_SCORE - (value < 0 ? -value : value)) / 2; }

// Indexed by the signed board code + 7; the values exchange evaluation and move
// ordering count (the king's large value makes capturing it outweigh everything).
constexpr std::array<int32_t, 15> piece_values = {900, 500, 300,   0, 40000, 300, 100, 0,
                                                  100, 300, 40000, 0, 300,   500, 900};

// The value of a PieceKind (0 for none and for the unused kind 4).
constexpr int kind_value(int kind) { return piece_values[7 + (kind & 7)]; }

// What each PieceKind adds to `material_evaluation`: the same values, with the
// king counting nothing (both kings are always on the board).
constexpr std::array<int32_t, 8> make_material_values() {
  std::array<int32_t, 8> values{};
  for (int kind = 0; kind < 8; kind++) values[kind] = kind == PIECE_KING ? 0 : kind_value(kind);
  return values;
}
constexpr std::array<int32_t, 8> MATERIAL_VALUES = make_material_values();

// The men in the whole units the per-side piece counts add (pawns and kings count none).
constexpr int PIECE_UNITS[8] = {0, 0, 3, 0, 0, 3, 5, 9};
