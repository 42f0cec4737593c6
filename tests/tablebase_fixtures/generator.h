// A retrograde solver for small endgames that writes the engine's raw table
// files through its index functions (a test tool: real tables come from
// elsewhere, but their signature is unknown here).
#pragma once

#include <string>
#include <vector>

// Stored bytes, from the side to move's view: a win in n moves is 127 - n
// (n = 127 is -128), a loss in n moves (mated after the winner's n-th move, 0
// when mated now) is n - 126 (n = 126 is -127), a draw 0, a position no game
// reaches 127. Through the engine's value and score maps a win in n moves
// probes as 32768 - 2n and a loss in n as 2n - 32768, the scores the search
// gives a mate n moves away.
constexpr int stored_byte_for_win(int moves) { return moves >= 127 ? -128 : 127 - moves; }
constexpr int stored_byte_for_loss(int moves) { return moves >= 126 ? -127 : moves - 126; }
constexpr int STORED_NO_POSITION = 127;

struct TableReport {
  std::string name;         // "kqk"
  long legal_positions[2];  // per table side
  int longest_win[2];       // in moves, per table side
  long conflicts;           // entries given two different values
  long beyond_count;        // legal positions whose entry lies at or past the count
  long en_passant_entries;
};

// Solves each named table (and every smaller one its captures and promotions
// reach) and writes "<name>.nbw" and "<name>.nbb" (and "<name>.nbw.emd",
// "<name>.nbb.emd" when `compressed`) into `directory`. "" or an error.
std::string generate_tables(const std::vector<std::string>& names, const std::string& directory, bool compressed,
                            std::vector<TableReport>& reports);
