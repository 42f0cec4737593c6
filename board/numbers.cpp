#include "board/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/output.h"

namespace {

void report_range(const char* name, const char* low, const char* high) {
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s must be a number from %s to %s.\n", name, low, high);
}

}  // namespace

bool read_number_in_range(const char* text, long long low, long long high, const char* name, long long* value) {
  // strtoll stops at the limits of its type instead of overflowing.
  long long read = std::strtoll(text, nullptr, 10);
  if (read < low || read > high) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s must be a number from %lld to %lld.\n", name, low, high);
    return false;
  }
  *value = read;
  return true;
}

bool read_decimal_in_range(const char* text, double low, double high, const char* name, double* value) {
  double read = std::strtod(text, nullptr);
  if (!std::isfinite(read) || read < low || read > high) {
    char low_text[32], high_text[32];
    std::snprintf(low_text, sizeof low_text, "%g", low);
    std::snprintf(high_text, sizeof high_text, "%g", high);
    report_range(name, low_text, high_text);
    return false;
  }
  *value = read;
  return true;
}

int pawns_to_centipawns(double pawns) { return int(std::lround(pawns * 100.0)); }

int clamp_clock(long long centiseconds) {
  if (centiseconds < -CLOCK_LIMIT) return -CLOCK_LIMIT;
  if (centiseconds > CLOCK_LIMIT) return CLOCK_LIMIT;
  return int(centiseconds);
}
