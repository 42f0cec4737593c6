// The rules a position must meet before the engine plays from it.
#pragma once

#include <cstdint>

// The message of the first rule the men on the board break (one king a side,
// no pawn on the first or last rank, no more men than a game can have), or
// nullptr.
const char* find_board_fault(const int8_t board[64]);

// The message of the first rule the board breaks with `side_to_move` to move
// (one king a side, no pawn on the first or last rank, no more men than a game
// can have, the side not to move not in check), or nullptr when it breaks none.
const char* find_position_fault(const int8_t board[64], int side_to_move);
