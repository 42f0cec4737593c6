#include "search/exchange.h"

#include "board/tables.h"

namespace {

// The first man beyond `through` on the line from `to`, when it slides along that line.
u64 xray_behind(const BoardState& p, int to, int through) {
  int df = file_of(through) - file_of(to), dr = rank_of(through) - rank_of(to);
  bool straight = df == 0 || dr == 0;
  if (!straight && df != dr && df != -dr) return 0;
  // The ray onward from `through`; squares grow along it when it points up the
  // board or to the right along a rank.
  const u64* ray;
  if (dr > 0) ray = df > 0 ? ray_up_right.data() : df < 0 ? ray_up_left.data() : ray_up.data();
  else if (dr < 0) ray = df > 0 ? ray_down_right.data() : df < 0 ? ray_down_left.data() : ray_down.data();
  else ray = df > 0 ? ray_right.data() : ray_left.data();
  u64 beyond = ray[through] & (p.white_occupied | p.black_occupied);
  if (!beyond) return 0;
  int nearest = dr > 0 || (dr == 0 && df > 0) ? lowest_square_in_set(beyond) : highest_square_in_set(beyond);
  u64 sliders = straight ? p.rooks_queens : p.bishops_queens;
  return sliders & square_bit(nearest);
}

// The cheapest attacker of one side, lowest square first among equals; 64 when none.
int pick_least_valuable(const BoardState& p, u64 attackers, int side) {
  const u64 sets[6] = {side ? p.w_pawn : p.b_pawn,     side ? p.w_knight : p.b_knight,
                       side ? p.w_bishop : p.b_bishop, side ? p.w_rook : p.b_rook,
                       side ? p.w_queen : p.b_queen,   0};
  for (int i = 0; i < 5; i++)
    if (u64 hit = attackers & sets[i]) return lowest_square_in_set(hit);
  int king = side ? p.white_king : p.black_king;
  if (attackers & square_bit(king)) return king;
  return 64;
}

}  // namespace

int estimate_exchange_gain(SearchContext* context, int from, int to, int side) {
  const BoardState& p = context->position;
  u64 attackers = (pawn_attackers_white[to] & p.w_pawn) | (pawn_attackers_black[to] & p.b_pawn) |
                  (knight_attacks[to] & (p.w_knight | p.b_knight)) |
                  (attacks_bishop(p, to) & p.bishops_queens) | (attacks_rook(p, to) & p.rooks_queens) |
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
    int square = pick_least_valuable(p, attackers & (s ? p.white_occupied : p.black_occupied), s);
    if (square == 64) break;
    gain[n] = on_square - gain[n - 1];
    on_square = kind_value(p.board[square] > 0 ? p.board[square] : -p.board[square]);
    attackers &= ~square_bit(square);
    attackers |= xray_behind(p, to, square) & ~square_bit(from);
    n++;
  }
  for (int i = n - 1; i >= 1; i--)
    if (-gain[i] < gain[i - 1]) gain[i - 1] = -gain[i];
  return gain[0];
}
