// tablebase_fixtures <output directory> [table ...] [--long] [--raw-only]
// Writes the named tables, or the 3-man tables (kqk krk kbk knk kpk), raw and
// compressed; --long adds kqkr krkp kpkp kbnk.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tablebase_fixtures/generator.h"

// Exit status 2 means a missing directory argument, 1 a failed run or a doubtful table, 0 success.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tablebase_fixtures <output directory> [table ...] [--long] [--raw-only]\n");
    return 2;
  }
  std::vector<std::string> names;
  bool compressed = true, longer = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) longer = true;
    else if (std::strcmp(argv[i], "--raw-only") == 0) compressed = false;
    else names.push_back(argv[i]);
  }
  // The defaults step in when no table was named, whatever the options; `--long` alone therefore
  // makes nine tables, and with names it adds its four to them.
  if (names.empty()) names = {"kqk", "krk", "kbk", "knk", "kpk"};
  if (longer) names.insert(names.end(), {"kqkr", "krkp", "kpkp", "kbnk"});
  std::vector<TableReport> reports;
  std::string error = generate_tables(names, argv[1], compressed, reports);
  // Printed before the error, so the tables finished ahead of a failure are still shown.
  for (const TableReport& r : reports)
    std::printf("%-6s legal %ld / %ld  longest win %d / %d moves  en passant %ld  conflicts %ld  beyond count %ld\n",
                r.name.c_str(), r.legal_positions[0], r.legal_positions[1], r.longest_win[0], r.longest_win[1],
                r.en_passant_entries, r.conflicts, r.beyond_count);
  if (!error.empty()) {
    std::fprintf(stderr, "tablebase_fixtures: %s\n", error.c_str());
    return 1;
  }
  // The files are already written by now; the status tells a calling script that entries clashed
  // or fell outside a table.
  for (const TableReport& r : reports)
    if (r.conflicts != 0 || r.beyond_count != 0) return 1;
  return 0;
}
