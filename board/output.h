// The leveled print: text reaches standard output by display category and is
// copied to the transcript unless the game is being played fast.
#pragma once

#include <cstdint>

constexpr uint32_t DISPLAY_TIME = 0x1;
constexpr uint32_t DISPLAY_CHANGES = 0x2;
constexpr uint32_t DISPLAY_VARIATION = 0x4;
constexpr uint32_t DISPLAY_STATS = 0x8;
constexpr uint32_t DISPLAY_EXTSTATS = 0x10;
constexpr uint32_t DISPLAY_MOVES = 0x20;
constexpr uint32_t DISPLAY_MOVENUM = 0x40;
constexpr uint32_t DISPLAY_GENERAL = 0x80;
constexpr uint32_t DISPLAY_NODES = 0x100;
constexpr uint32_t DISPLAY_PLY1 = 0x200;
constexpr uint32_t DISPLAY_ALWAYS = 0xfff;

void write_output_masked(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
