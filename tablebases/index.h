// Entry numbers: one routine, driven by a table side's men, gives the position's
// place in the table file. A table side's IndexPlan is made once from its men.
#pragma once

#include <array>
#include <cstdint>

// One side's men: slots 0-2 pawns, 3-5 knights, 6-8 bishops, 9-11 rooks,
// 12-14 queens, 15 the king. Only the slots of the men a table holds are read;
// men of one kind may stand in any order.
using PieceSquareList = std::array<int32_t, 16>;
constexpr int KING_SLOT = 15;
constexpr int NO_EP_SQUARE = 127;

// Answered for a position no game reaches (adjacent kings, two men on one
// square, a stale en-passant target): no information.
constexpr uint64_t TB_INDEX_NONE = ~uint64_t(0);

// Men by kind (pawn, knight, bishop, rook, queen) of the first-named side and
// of the second-named side.
using TableMen = std::array<std::array<uint8_t, 5>, 2>;

// A group of like men: the first list slot of its kind, its IndexManType, its size.
struct IndexGroup {
  uint8_t slot = 0;
  uint8_t type = 0;
  uint8_t size = 0;
};

struct IndexPlan {
  bool pawn_system = false;
  bool mover_is_first = true;   // the wtm plan
  bool flip_block = false;      // block coordinates are the base ones XOR 56
  bool block_is_other = false;  // the side to move has no men: the other side's pawns form the block
  // The men numbered inside the king pair's block, most significant digit first.
  int block_groups = 0;
  std::array<IndexGroup, 3> block{};
  const int32_t* block_offsets = nullptr;  // null: the king pair is the block number
  // The other side's pieces in name order (the digits), with each one's radix;
  // rank_order gives the order in which they take their squares.
  int other_groups = 0;
  std::array<IndexGroup, 3> other{};
  std::array<uint32_t, 3> other_radix{};
  std::array<uint8_t, 3> rank_order{};
  // The pawn system's last digit: the other side's pawns when not in the block.
  int other_pawns = 0;
  bool other_pawn_digit = false;
  uint32_t other_pawn_radix = 1;
  // En passant: the numbers after the normal range.
  bool en_passant = false;
  int ep_block_groups = 0;
  std::array<IndexGroup, 3> ep_block{};
  const int32_t* ep_block_offsets = nullptr;
  std::array<uint32_t, 3> ep_other_radix{};
  uint32_t ep_q_radix = 0;
  uint64_t normal_range = 0;
  uint64_t full_count = 0;  // normal range plus the en-passant range
};

// table_side 0: the first-named side moves; 1: the second-named. Needs the index
// tables built.
IndexPlan make_index_plan(const TableMen& men, int table_side);

// The entry number of the position; `invert` is 1 when `first` holds Black's men.
uint64_t compute_entry_number(const IndexPlan& plan, const PieceSquareList& first, const PieceSquareList& second,
                              int ep, int invert);
