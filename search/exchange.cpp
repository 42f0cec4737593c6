#include "search/exchange.h"

#include "board/tables.h"

namespace {

// For two squares on one line, the ray onward from the second, away from the
// first: 1-4 grow in square number (up, right, up-right, up-left), 5-8 shrink;
// 0 when they share no line.
enum LineStep : uint8_t {
  STEP_NONE,
  STEP_UP,
  STEP_RIGHT,
  STEP_UP_RIGHT,
  STEP_UP_LEFT,
  STEP_DOWN,
  STEP_LEFT,
  STEP_DOWN_LEFT,
  STEP_DOWN_RIGHT
};

constexpr std::array<std::array<uint8_t, 64>, 64> LINE_STEP = [] {
  std::array<std::array<uint8_t, 64>, 64> table{};
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      int df = file_of(b) - file_of(a), dr = rank_of(b) - rank_of(a);
      uint8_t step = STEP_NONE;
      if (a == b) step = STEP_NONE;
      else if (df == 0) step = dr > 0 ? STEP_UP : STEP_DOWN;
      else if (dr == 0) step = df > 0 ? STEP_RIGHT : STEP_LEFT;
      else if (df == dr) step = df > 0 ? STEP_UP_RIGHT : STEP_DOWN_LEFT;
      else if (df == -dr) step = dr > 0 ? STEP_UP_LEFT : STEP_DOWN_RIGHT;
      table[a][b] = step;
    }
  return table;
}();

const std::array<const std::array<u64, 65>*, 9> RAY_OF_STEP = {
    nullptr, &ray_up, &ray_right, &ray_up_right, &ray_up_left, &ray_down, &ray_left, &ray_down_left, &ray_down_right};

// The first man beyond `through` on the line from `to`, when it slides along that line.
u64 xray_behind(const BoardState& p, int to, int through) {
  const int step = LINE_STEP[to][through];
  if (step == STEP_NONE) return 0;
  u64 beyond = (*RAY_OF_STEP[step])[through] & (p.white_occupied | p.black_occupied);
  if (!beyond) return 0;
  int nearest = step <= STEP_UP_LEFT ? lowest_square_in_set(beyond) : highest_square_in_set(beyond);
  bool straight = step == STEP_UP || step == STEP_RIGHT || step == STEP_DOWN || step == STEP_LEFT;
  return (straight ? p.rooks_queens : p.bishops_queens) & square_bit(nearest);
}

}  // namespace

int estimate_exchange_gain(SearchContext* context, int from, int to, int side) {
  const BoardState& p = context->position;
  u64 attackers = (pawn_attackers_white[to] & p.w_pawn) | (pawn_attackers_black[to] & p.b_pawn) |
                  (knight_attacks[to] & (p.w_knight | p.b_knight)) | (attacks_bishop(p, to) & p.bishops_queens) |
                  (attacks_rook(p, to) & p.rooks_queens) |
                  (king_attacks[to] & (square_bit(p.white_king) | square_bit(p.black_king)));
  attackers &= ~square_bit(from);
  attackers |= xray_behind(p, to, from);

  int gain[40];
  gain[0] = p.board[to] ? kind_value(p.board[to] > 0 ? p.board[to] : -p.board[to]) : 0;
  int on_square = kind_value(p.board[from] > 0 ? p.board[from] : -p.board[from]);
  int n = 1;
  int s = side;
  while (attackers && n < 40) {
    s ^= 1;
    // The cheapest capturer, the lowest square first among equals.
    const u64 own = attackers & (s ? p.white_occupied : p.black_occupied);
    u64 hit;
    int value;
    bool knight = false;
    if ((hit = own & (s ? p.w_pawn : p.b_pawn))) value = kind_value(PIECE_PAWN);
    else if ((hit = own & (s ? p.w_knight : p.b_knight))) value = kind_value(PIECE_KNIGHT), knight = true;
    else if ((hit = own & (s ? p.w_bishop : p.b_bishop))) value = kind_value(PIECE_BISHOP);
    else if ((hit = own & (s ? p.w_rook : p.b_rook))) value = kind_value(PIECE_ROOK);
    else if ((hit = own & (s ? p.w_queen : p.b_queen))) value = kind_value(PIECE_QUEEN);
    else if ((hit = own & square_bit(s ? p.white_king : p.black_king))) value = kind_value(PIECE_KING);
    else break;
    const int square = lowest_square_in_set(hit);
    gain[n] = on_square - gain[n - 1];
    on_square = value;
    attackers &= ~square_bit(square);
    // A knight never stands on a line through `to`: nothing can stand behind it.
    if (!knight) attackers |= xray_behind(p, to, square) & ~square_bit(from);
    n++;
  }
  for (int i = n - 1; i >= 1; i--)
    if (-gain[i] < gain[i - 1]) gain[i - 1] = -gain[i];
  return gain[0];
}
