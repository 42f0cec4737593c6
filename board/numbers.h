// Numeric command arguments read within a range, so no later sum, product or
// shift of them can overflow. A word is a number only as a whole: letters,
// trailing junk, NaN or an infinity are refused like a number out of range.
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

// Reads `text` as a whole number; false, after "ERROR.  <name> must be a number
// from <low> to <high>.", when it is no number or lies outside the range.
bool read_number_in_range(const char* text, long long low, long long high, const char* name, long long* value);

// The same for a decimal number.
bool read_decimal_in_range(const char* text, double low, double high, const char* name, double* value);

// The word as a whole decimal integer (an optional sign, then digits only);
// false for anything else, also for a number beyond the type.
bool parse_whole_number(const char* text, long long* value);

// The word as a whole finite decimal number ("12", "-0.5", "1e3"); false for
// anything else.
bool parse_decimal_number(const char* text, double* value);

// A byte count: digits with at most one K, M or G after them (times 1024,
// 1048576, 1073741824), e.g. "16M". False for any other word; a count beyond
// 2^62 (more than any table can have) reads as 2^62.
bool parse_size_word(const char* text, long long* bytes);

// "ERROR.  <name> must be a number from <low> to <high>." with the limits as
// the caller writes them.
void report_number_range(const char* name, const char* low, const char* high);

// Pawns as centipawns, rounded: 0.29 is 29, where truncating 28.999... gave 28.
// The caller keeps `pawns` finite and within its range.
int pawns_to_centipawns(double pawns);

// A sum or product of clock values held below CLOCK_LIMIT.
int clamp_clock(long long centiseconds);
