// Numeric command arguments read within a range, so no later sum, product or
// shift of them can overflow.
#pragma once

// Limits shared by the clock commands: every clock and control stays below
// CLOCK_LIMIT centiseconds whatever is added to it.
constexpr long long MAX_CONTROL_MOVES = 1000;
constexpr long long MAX_MINUTES = 10000;
constexpr long long MAX_SECONDS = 600000;
constexpr long long MAX_CENTISECONDS = 60000000;
constexpr int CLOCK_LIMIT = 1000000000;
// Move numbers: far beyond any game, small enough to double in 32 bits.
constexpr long long MAX_GAME_MOVES = 100000;

// Reads `text` as a whole number (a word that is no number reads as 0); false,
// after "ERROR.  <name> must be a number from <low> to <high>.", when it lies
// outside the range.
bool read_number_in_range(const char* text, long long low, long long high, const char* name, long long* value);

// The same for a decimal number.
bool read_decimal_in_range(const char* text, double low, double high, const char* name, double* value);

// Pawns as centipawns, rounded: 0.29 is 29, where truncating 28.999... gave 28.
// The caller keeps `pawns` finite and within its range.
int pawns_to_centipawns(double pawns);

// A sum or product of clock values held below CLOCK_LIMIT.
int clamp_clock(long long centiseconds);
