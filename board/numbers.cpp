/*
 * Turns command words into numbers in two layers: the parsers take or refuse a word as a whole,
 * and the range readers on top of them add limits and print the refusal. The result is written
 * just before returning true, so a caller's old value survives a refused word.
 */
#include "board/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/output.h"

void report_number_range(const char* name, const char* low, const char* high) {
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s must be a number from %s to %s.\n", name, low, high);
}

bool parse_whole_number(const char* text, long long* value) {
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  // A lone sign leaves no digits and is refused here. The test also rules out leading blanks,
  // which strtoll would skip.
  if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  long long read = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE) return false;
  *value = read;
  return true;
}

bool parse_decimal_number(const char* text, double* value) {
  // Only the plain decimal forms: strtod would also take "inf", "nan" and hex.
  if (!*text || std::strspn(text, "0123456789+-.eE") != std::strlen(text)) return false;
  char* end = nullptr;
  double read = std::strtod(text, &end);
  // Words of legal characters can still fail here: "." converts nothing, "1e5-" leaves a tail,
  // "1e999" overflows to infinity.
  if (end == text || *end || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

bool parse_size_word(const char* text, long long* bytes) {
  size_t digits = std::strspn(text, "0123456789");
  if (digits == 0) return false;
  int shift = 0;
  const char* unit = text + digits;
  if (*unit) {
    // One character may follow the digits, so "16MB" is refused.
    if (unit[1]) return false;
    if (*unit == 'K' || *unit == 'k') shift = 10;
    else if (*unit == 'M' || *unit == 'm') shift = 20;
    else if (*unit == 'G' || *unit == 'g') shift = 30;
    else return false;
  }
  constexpr long long CEILING = 1LL << 62;
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  // Clamping before the shift keeps the product within 2^62. For "5000000000G" the limit is 2^32 =
  // 4294967296, so the value becomes 2^32 and the shift by 30 gives 2^62.
  if (errno == ERANGE || value > (CEILING >> shift)) value = CEILING >> shift;
  *bytes = value << shift;
  return true;
}

bool read_number_in_range(const char* text, long long low, long long high, const char* name, long long* value) {
  long long read = 0;
  if (!parse_whole_number(text, &read) || read < low || read > high) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s must be a number from %lld to %lld.\n", name, low, high);
    return false;
  }
  *value = read;
  return true;
}

bool read_decimal_in_range(const char* text, double low, double high, const char* name, double* value) {
  double read = 0;
  if (!parse_decimal_number(text, &read) || read < low || read > high) {
    char low_text[32], high_text[32];
    std::snprintf(low_text, sizeof low_text, "%g", low);
    std::snprintf(high_text, sizeof high_text, "%g", high);
    report_number_range(name, low_text, high_text);
    return false;
  }
  *value = read;
  return true;
}

int pawns_to_centipawns(double pawns) { return int(std::lround(pawns * 100.0)); }

// Sums arrive as long long and are narrowed to int once they are within the limits.
int clamp_clock(long long centiseconds) {
  if (centiseconds < -CLOCK_LIMIT) return -CLOCK_LIMIT;
  if (centiseconds > CLOCK_LIMIT) return CLOCK_LIMIT;
  return int(centiseconds);
}
