// Each material is solved over all placements of its men, both sides to move,
// by layered iteration: a position is a win in k plies when some move reaches a
// loss in k - 1, and a loss in k when every move reaches a win in fewer. Moves
// that capture or promote lead into smaller materials, solved first.
#include "tablebase_fixtures/generator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "core/board.h"
#include "tablebase_fixtures/encoder.h"
#include "tablebases/index.h"
#include "tablebases/material.h"
#include "tablebases/registry.h"
#include "tablebases/tablebases.h"

namespace {

// Values from the side to move's view: a win in d plies is d (odd), a loss in d
// plies is -1 - d (d even), 0 a draw.
constexpr int16_t UNKNOWN = 0x7fff;
// Both markers lie outside the values of a solved position, so an unsettled or illegal one counts
// as neither win nor loss. A mate on the board is a loss in 0, stored as -1, which keeps it apart
// from the draw's 0; a loss in 4 is -5.
constexpr int16_t ILLEGAL = -0x8000;
bool is_win(int v) { return v > 0 && v != UNKNOWN; }
bool is_loss(int v) { return v < 0 && v != ILLEGAL; }
int loss_plies(int v) { return -1 - v; }
int16_t loss_in(int plies) { return static_cast<int16_t>(-1 - plies); }

struct Man {
  int colour;  // WHITE or BLACK
  int kind;    // PIECE_*
};

struct Placed {
  int colour, kind, square;
};

// `value` is indexed the way decode() takes an index apart: man i's square in bits 6i to 6i + 5,
// and the side to move in the bit above the last man.
struct Solution {
  std::vector<Man> men;  // white king, black king, then the others in canonical order
  std::vector<int16_t> value;
};


// This order decides which bits of an index belong to which man, so the lists made by
// men_of_name(), promoted() and value_of_placement() have to agree on it. The square breaks ties
// between men of one colour and kind.
bool canonical_before(const Placed& a, const Placed& b) {
  if (a.colour != b.colour) return a.colour > b.colour;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.square < b.square;
}

char kind_letter(int kind) {
  switch (kind) {
    case PIECE_PAWN: return 'p';
    case PIECE_KNIGHT: return 'n';
    case PIECE_BISHOP: return 'b';
    case PIECE_ROOK: return 'r';
    case PIECE_QUEEN: return 'q';
    default: return 'k';
  }
}

// "kqk" style, White's men first.
std::string material_key(const std::vector<Man>& men) {
  // The men must come in canonical order, or the same material would get a second key and miss its
  // solution in the memo. A white rook against a black pawn gives "krkp".
  std::string white = "k", black = "k";
  for (size_t i = 2; i < men.size(); ++i) (men[i].colour == WHITE ? white : black) += kind_letter(men[i].kind);
  return white + black;
}

// The second k splits the name: in "krkp" it stands at 2, so the r at 1 is White's and the p at 3
// is Black's. Letters other than p, n, b, r and q add no man.
std::vector<Man> men_of_name(const std::string& name) {
  std::vector<Man> men = {{WHITE, PIECE_KING}, {BLACK, PIECE_KING}};
  size_t second = name.find('k', 1);
  for (size_t i = 1; i < name.size(); ++i) {
    if (i == second) continue;
    int colour = i < second ? WHITE : BLACK;
    switch (name[i]) {
      case 'p': men.push_back({colour, PIECE_PAWN}); break;
      case 'n': men.push_back({colour, PIECE_KNIGHT}); break;
      case 'b': men.push_back({colour, PIECE_BISHOP}); break;
      case 'r': men.push_back({colour, PIECE_ROOK}); break;
      case 'q': men.push_back({colour, PIECE_QUEEN}); break;
      default: break;
    }
  }
  std::vector<Placed> placed;
  for (size_t i = 2; i < men.size(); ++i) placed.push_back({men[i].colour, men[i].kind, 0});
  std::stable_sort(placed.begin(), placed.end(), canonical_before);
  for (size_t i = 0; i < placed.size(); ++i) men[i + 2] = {placed[i].colour, placed[i].kind};
  return men;
}

// Two sides to move times 64 squares for each man: 2 << 18 = 524288 states for three men, 33554432
// for four.
size_t state_count(size_t men) { return size_t(2) << (6 * men); }

// `square` and `occupant` hold the same board from both ends, man to square and square to man (-1
// when empty), and must change together. Colours and kinds stay in Solution::men under the same
// numbering, which has room for six.
struct Position {
  int n;
  int square[6];  // -1: captured
  int stm;
  int8_t occupant[64];
};

// `man` and `captured` are indexes into Solution::men, -1 for no capture; `promotion` is 0 for a
// move that does not promote.
struct Move {
  int man, to, captured, promotion;
  bool double_push;
};

// solve() fills the memo from the smallest material up, and a move that leaves a material has its
// value looked up there, so solve() must run before the methods that read values.
class Solver {
 public:
  explicit Solver(std::map<std::string, std::unique_ptr<Solution>>& memo) : memo_(memo) {}

  const Solution& solve(const std::vector<Man>& men) {
    std::string key = material_key(men);
    auto found = memo_.find(key);
    if (found != memo_.end()) return *found->second;
    auto solution = std::make_unique<Solution>();
    solution->men = men;
    // Bare kings get an entry without values; value_of_placement() answers 0 for them before it
    // looks in the memo.
    if (men.size() > 2) {
      // Smaller materials first, so that every exit's value is final.
      for (size_t i = 2; i < men.size(); ++i) {
        // Taking off one man at a time covers the captures, and a capture that also promotes is
        // covered by the recursion from the promoted material. The recursion ends because each
        // step removes a man or a pawn.
        std::vector<Man> fewer = men;
        fewer.erase(fewer.begin() + i);
        solve(fewer);
        if (men[i].kind == PIECE_PAWN)
          for (int kind : {PIECE_KNIGHT, PIECE_BISHOP, PIECE_ROOK, PIECE_QUEEN}) solve(promoted(men, i, kind));
      }
      run_iterations(*solution);
    }
    return *memo_.emplace(key, std::move(solution)).first->second;
  }

  // The value of an en-passant position: the side to move may also take the
  // pawn that has just passed `ep`.
  int en_passant_value(const Solution& solution, Position& p, int ep) const {
    return derive_value(solution, p, ep, 0, true);
  }

  // Returns false as soon as two men share a square or a pawn stands on a back rank, leaving `p`
  // half filled. Refusing those pawns also keeps from + dir on the board in generate().
  bool decode(const Solution& solution, size_t index, Position& p) const {
    p.n = static_cast<int>(solution.men.size());
    std::fill(p.occupant, p.occupant + 64, int8_t(-1));
    for (int i = 0; i < p.n; ++i) {
      p.square[i] = static_cast<int>((index >> (6 * i)) & 63);
      if (p.occupant[p.square[i]] >= 0) return false;
      p.occupant[p.square[i]] = static_cast<int8_t>(i);
      if (solution.men[i].kind == PIECE_PAWN && (rank_of(p.square[i]) == 0 || rank_of(p.square[i]) == 7)) return false;
    }
    p.stm = static_cast<int>(index >> (6 * p.n)) ? WHITE : BLACK;
    return true;
  }

  bool attacked(const Solution& solution, const Position& p, int target, int by) const {
    for (int i = 0; i < p.n; ++i) {
      if (p.square[i] < 0 || solution.men[i].colour != by) continue;
      int from = p.square[i];
      int df = file_of(target) - file_of(from), dr = rank_of(target) - rank_of(from);
      int adf = std::abs(df), adr = std::abs(dr);
      switch (solution.men[i].kind) {
        case PIECE_KING:
          if (std::max(adf, adr) == 1) return true;
          break;
        case PIECE_KNIGHT:
          if ((adf == 1 && adr == 2) || (adf == 2 && adr == 1)) return true;
          break;
        case PIECE_PAWN:
          if (adf == 1 && dr == (by == WHITE ? 1 : -1)) return true;
          break;
        default: {
          int kind = solution.men[i].kind;
          bool straight = (df == 0) != (dr == 0);
          bool diagonal = adf == adr && adf != 0;
          // A queen passes on either kind of line, a rook or a bishop only on its own. After this
          // test the target is known to lie on the line, so the walk below ends on it or on the
          // first man in between.
          if (!((straight && kind != PIECE_BISHOP) || (diagonal && kind != PIECE_ROOK))) break;
          int step_f = (df > 0) - (df < 0), step_r = (dr > 0) - (dr < 0);
          int s = from + step_f + 8 * step_r;
          while (s != target && p.occupant[s] < 0) s += step_f + 8 * step_r;
          if (s == target) return true;
        }
      }
    }
    return false;
  }

  // A position no game reaches: men on one square, pawns on the back ranks,
  // kings side by side, the side not to move in check.
  bool legal(const Solution& solution, size_t index, Position& p) const {
    if (!decode(solution, index, p)) return false;
    int other = p.stm ^ 1;
    return !attacked(solution, p, p.square[other == WHITE ? 0 : 1], p.stm);
  }

  // Lists moves without regard to check; apply() rejects those that leave the king attacked.
  // En-passant captures are missing because a Position does not hold the passed square;
  // derive_value() adds them.
  void generate(const Solution& solution, const Position& p, std::vector<Move>& moves) const {
    moves.clear();
    for (int i = 0; i < p.n; ++i) {
      if (p.square[i] < 0 || solution.men[i].colour != p.stm) continue;
      int from = p.square[i], kind = solution.men[i].kind;
      auto add = [&](int to, bool double_push = false) {
        int target = p.occupant[to];
        if (target >= 0 && (solution.men[target].colour == p.stm || solution.men[target].kind == PIECE_KING)) return;
        if (kind == PIECE_PAWN && (rank_of(to) == 0 || rank_of(to) == 7)) {
          for (int promotion : {PIECE_QUEEN, PIECE_ROOK, PIECE_BISHOP, PIECE_KNIGHT})
            moves.push_back({i, to, target, promotion, false});
        } else {
          moves.push_back({i, to, target, 0, double_push});
        }
      };
      auto step = [&](int df, int dr) {
        int f = file_of(from) + df, r = rank_of(from) + dr;
        if (f >= 0 && f < 8 && r >= 0 && r < 8) add(8 * r + f);
      };
      auto slide = [&](int df, int dr) {
        // The square is added before the test for a man on it, so the first man met can be
        // captured, while add() turns down the mover's own men and kings.
        for (int f = file_of(from) + df, r = rank_of(from) + dr; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
          add(8 * r + f);
          if (p.occupant[8 * r + f] >= 0) break;
        }
      };
      switch (kind) {
        case PIECE_KING:
          for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr)
              if (df || dr) step(df, dr);
          break;
        case PIECE_KNIGHT:
          for (auto [df, dr] : {std::pair{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}})
            step(df, dr);
          break;
        case PIECE_PAWN: {
          int dir = p.stm == WHITE ? 8 : -8;
          int start_rank = p.stm == WHITE ? 1 : 6;
          // The double step sits inside the test for the single one, since a man on the passed
          // square blocks both.
          if (p.occupant[from + dir] < 0) {
            add(from + dir);
            if (rank_of(from) == start_rank && p.occupant[from + 2 * dir] < 0) add(from + 2 * dir, true);
          }
          for (int df : {-1, 1}) {
            int f = file_of(from) + df;
            if (f < 0 || f > 7) continue;
            int to = from + dir + df;
            if (p.occupant[to] >= 0) add(to);
          }
          break;
        }
        default:
          for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
              if (!df && !dr) continue;
              bool diagonal = df && dr;
              if ((diagonal && kind == PIECE_ROOK) || (!diagonal && kind == PIECE_BISHOP)) continue;
              slide(df, dr);
            }
      }
    }
  }

 private:
  // The new kind can change the man's place in the canonical order, so the list is sorted again.
  static std::vector<Man> promoted(std::vector<Man> men, size_t i, int kind) {
    men[i].kind = kind;
    std::vector<Placed> placed;
    for (size_t k = 2; k < men.size(); ++k) placed.push_back({men[k].colour, men[k].kind, 0});
    std::stable_sort(placed.begin(), placed.end(), canonical_before);
    for (size_t k = 0; k < placed.size(); ++k) men[k + 2] = {placed[k].colour, placed[k].kind};
    return men;
  }

  // The value, from the new side to move's view, of the position after a move
  // into another material.
  int exit_value(const Solution& solution, const Position& after) const {
    // A captured man has square -1 and drops out here. The kinds come from the old material, so a
    // promotion cannot go this way and successor_value() builds its own list.
    std::vector<Placed> placed;
    for (int i = 2; i < after.n; ++i)
      if (after.square[i] >= 0) placed.push_back({solution.men[i].colour, solution.men[i].kind, after.square[i]});
    return value_of_placement(after.square[0], after.square[1], placed, after.stm);
  }

 public:
  // Builds the index of the same placement in the target material, which must be solved already:
  // at() throws on a missing key.
  int value_of_placement(int white_king, int black_king, std::vector<Placed> placed, int stm) const {
    if (placed.empty()) return 0;
    // Like men go in by rising square. With two white rooks on 10 and 3 as the only other men, 3
    // goes to bits 12 to 17 and 10 to bits 18 to 23.
    std::sort(placed.begin(), placed.end(), canonical_before);
    std::vector<Man> men = {{WHITE, PIECE_KING}, {BLACK, PIECE_KING}};
    for (const Placed& m : placed) men.push_back({m.colour, m.kind});
    const Solution& target = *memo_.at(material_key(men));
    size_t index = size_t(white_king) | size_t(black_king) << 6;
    for (size_t i = 0; i < placed.size(); ++i) index |= size_t(placed[i].square) << (6 * (i + 2));
    index |= size_t(stm == WHITE) << (6 * men.size());
    return target.value[index];
  }

 private:
  // Applies a move; false when it leaves the mover's king attacked.
  bool apply(const Solution& solution, const Position& p, const Move& m, Position& after) const {
    // The mover overwrites the `occupant` entry of a man it takes. That works only when the
    // captured man stands on m.to, so derive_value() plays en passant itself.
    after = p;
    after.occupant[p.square[m.man]] = -1;
    if (m.captured >= 0) after.square[m.captured] = -1;
    after.square[m.man] = m.to;
    after.occupant[m.to] = static_cast<int8_t>(m.man);
    after.stm = p.stm ^ 1;
    return !attacked(solution, after, after.square[p.stm == WHITE ? 0 : 1], after.stm);
  }

  // The inverse of decode(), for positions with every man still on the board: a square of -1 would
  // set all the higher bits too.
  size_t index_of(const Position& p) const {
    size_t index = 0;
    for (int i = 0; i < p.n; ++i) index |= size_t(p.square[i]) << (6 * i);
    return index | size_t(p.stm == WHITE) << (6 * p.n);
  }

  // The opponent's square of a pawn that may take en passant after `m`.
  bool en_passant_possible(const Solution& solution, const Position& after, const Move& m) const {
    if (!m.double_push) return false;
    for (int df : {-1, 1}) {
      int f = file_of(m.to) + df;
      if (f < 0 || f > 7) continue;
      int beside = after.occupant[m.to + df];
      if (beside >= 0 && solution.men[beside].kind == PIECE_PAWN && solution.men[beside].colour == after.stm)
        return true;
    }
    return false;
  }

  int successor_value(const Solution& solution, const Position& p, const Move& m, const Position& after,
                      int depth) const {
    // These moves are read from another material that is already finished, so they give their
    // final value from the first round on, however long that win or loss is.
    if (m.captured >= 0 || m.promotion != 0) {
      if (m.promotion == 0) return exit_value(solution, after);
      std::vector<Placed> placed;
      for (int i = 2; i < after.n; ++i) {
        if (after.square[i] < 0) continue;
        placed.push_back({solution.men[i].colour, i == m.man ? m.promotion : solution.men[i].kind, after.square[i]});
      }
      return value_of_placement(after.square[0], after.square[1], placed, after.stm);
    }
    // An index has no room for the passed square, so `after` is stored without the en-passant
    // capture; where one is possible, the value is worked out again with it. Depth 1 keeps this
    // from recursing further. A pawn going from 12 to 28 passes (12 + 28) / 2 = 20.
    if (depth == 0 && en_passant_possible(solution, after, m)) {
      Position copy = after;
      return derive_value(solution, copy, (p.square[m.man] + m.to) / 2, 1, false);
    }
    return solution.value[index_of(after)];
  }

  // Everything the side to move can reach, summed up: a win at the shortest
  // known loss, a loss when every move reaches a known win. `ep` adds the
  // en-passant captures onto that square.
  int derive_value(const Solution& solution, Position& p, int ep, int depth, bool final_values) const {
    std::vector<Move> moves;
    generate(solution, p, moves);
    if (ep >= 0 && ep < 64) {
      // From the passed square, `dir` points back to the pawn that made the double step, which
      // stands on the taker's rank. With White to move and ep 44, that pawn is on 36 and a taker
      // on 35 or 37.
      int dir = p.stm == WHITE ? -8 : 8;
      for (int i = 0; i < p.n; ++i) {
        if (p.square[i] < 0 || solution.men[i].colour != p.stm || solution.men[i].kind != PIECE_PAWN) continue;
        if (rank_of(p.square[i]) != rank_of(ep + dir) || std::abs(file_of(p.square[i]) - file_of(ep)) != 1) continue;
        moves.push_back({i, ep, p.occupant[ep + dir], 0, false});
      }
    }
    int best_win = INT32_MAX, longest_loss = -1;
    bool any = false, every_move_loses = true;
    for (const Move& m : moves) {
      Position after;
      bool en_passant = ep >= 0 && m.to == ep && solution.men[m.man].kind == PIECE_PAWN && m.captured >= 0 &&
                        p.square[m.captured] != m.to;
      if (en_passant) {
        // apply() would leave the taken pawn in `occupant`, where it would still block lines. With
        // both pawns gone from the rank, the test below can see a rook's attack along it.
        after = p;
        after.occupant[p.square[m.man]] = -1;
        after.occupant[p.square[m.captured]] = -1;
        after.square[m.captured] = -1;
        after.square[m.man] = m.to;
        after.occupant[m.to] = static_cast<int8_t>(m.man);
        after.stm = p.stm ^ 1;
        if (attacked(solution, after, after.square[p.stm == WHITE ? 0 : 1], after.stm)) continue;
      } else if (!apply(solution, p, m, after)) {
        continue;
      }
      any = true;
      int v = en_passant ? exit_value(solution, after) : successor_value(solution, p, m, after, depth);
      // Each step up adds a ply: a reply that is mated at once (-1) makes a win in 1. If all moves
      // reach wins, in 1 and 3 plies, the result is a loss in 4, as the loser picks the longest. A
      // draw or an unsettled value rules the loss out.
      if (is_loss(v)) best_win = std::min(best_win, loss_plies(v) + 1);
      if (is_win(v)) longest_loss = std::max(longest_loss, v + 1);
      else every_move_loses = false;
    }
    if (!any) return attacked(solution, p, p.square[p.stm == WHITE ? 0 : 1], p.stm ^ 1) ? loss_in(0) : 0;
    if (best_win != INT32_MAX) return best_win;
    if (every_move_loses) return loss_in(longest_loss);
    return final_values ? 0 : UNKNOWN;
  }

  // Settles the table in rounds. During a round the threads only read `value` and note what they
  // find in lists of their own, which are written back after the join, so no thread sees part of a
  // round's results.
  void run_iterations(Solution& solution) {
    const size_t count = state_count(solution.men.size());
    solution.value.assign(count, UNKNOWN);
    const int threads = 4;
    auto for_all = [&](auto&& work) {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
          for (size_t index = count * t / threads; index < count * (t + 1) / threads; ++index) work(index, t);
        });
      for (auto& thread : pool) thread.join();
    };
    std::vector<std::vector<std::pair<size_t, int16_t>>> changes(threads);
    // The first pass reads no values. It marks the illegal positions and settles those without a
    // legal move as mate or stalemate, so the later rounds can start from the mates.
    for_all([&](size_t index, int t) {
      Position p;
      if (!legal(solution, index, p)) {
        changes[t].push_back({index, ILLEGAL});
        return;
      }
      std::vector<Move> moves;
      generate(solution, p, moves);
      bool any = false;
      for (const Move& m : moves) {
        Position after;
        if (apply(solution, p, m, after)) {
          any = true;
          break;
        }
      }
      if (!any)
        changes[t].push_back(
            {index, attacked(solution, p, p.square[p.stm == WHITE ? 0 : 1], p.stm ^ 1) ? loss_in(0) : int16_t(0)});
    });
    auto apply_changes = [&] {
      size_t total = 0;
      for (auto& list : changes) {
        for (auto [index, value] : list) solution.value[index] = value;
        total += list.size();
        list.clear();
      }
      return total;
    };
    apply_changes();
    int empty_in_a_row = 0;
    for (int plies = 1; empty_in_a_row < 2; ++plies) {
      for_all([&](size_t index, int t) {
        // Illegal positions are marked by now, so decode() cannot fail on what is left and its
        // result is not looked at.
        if (solution.value[index] != UNKNOWN) return;
        Position p;
        decode(solution, index, p);
        std::vector<Move> moves;
        generate(solution, p, moves);
        bool every_move_loses = true;
        for (const Move& m : moves) {
          Position after;
          if (!apply(solution, p, m, after)) continue;
          int v = successor_value(solution, p, m, after, 0);
          // Odd rounds look for wins, even rounds for losses. Testing for exactly plies - 1 is
          // enough, because a shorter loss would have settled this position in an earlier round.
          if (plies % 2 == 1 && is_loss(v) && loss_plies(v) == plies - 1) {
            changes[t].push_back({index, static_cast<int16_t>(plies)});
            return;
          }
          // A win read from a smaller material may be longer than this round allows. A move into a
          // win in 7 holds the position back in round 4, as it is a loss in 8 at the earliest.
          if (!(is_win(v) && v <= plies - 1)) every_move_loses = false;
        }
        // Positions without a legal move were settled in the first pass, so the flag cannot be
        // true merely for lack of moves.
        if (plies % 2 == 0 && every_move_loses) changes[t].push_back({index, loss_in(plies)});
      });
      empty_in_a_row = apply_changes() == 0 ? empty_in_a_row + 1 : 0;
    }
    // Larger materials read this table as final, so no UNKNOWN may remain in it.
    for (int16_t& v : solution.value)
      if (v == UNKNOWN) v = 0;
  }

  std::map<std::string, std::unique_ptr<Solution>>& memo_;
};

// The solver counts plies, the file moves: a win in 5 plies is 3 moves, byte 124, and a loss in 4
// plies is 2 moves, byte -124.
int stored_byte(int value) {
  if (value == 0) return 0;
  if (is_win(value)) return stored_byte_for_win((value + 1) / 2);
  return stored_byte_for_loss(loss_plies(value) / 2);
}

// Each kind has three places in a list and this is the first of them; store_position() divides by
// 3 to number the kinds 0 to 4.
int list_slot(int kind) {
  switch (kind) {
    case PIECE_PAWN: return 0;
    case PIECE_KNIGHT: return 3;
    case PIECE_BISHOP: return 6;
    case PIECE_ROOK: return 9;
    default: return 12;
  }
}

int table_id_of(const std::string& name) {
  for (int id = 1; id < TB_TABLE_COUNT; ++id)
    if (name == tablebase_descriptors[id].name) return id;
  return 0;
}

struct TableFiles {
  int id;
  std::vector<uint8_t> bytes[2];
  std::vector<bool> written[2];
};

// Writes one position's value where the probe will look for it.
void store_position(const Solution& solution, const Position& p, int ep, int value, TableFiles& files,
                    TableReport& report) {
  PieceSquareList lists[2] = {};  // White, Black
  MaterialCounts counts{};
  int used[2][5] = {};
  for (int i = 0; i < p.n; ++i) {
    if (p.square[i] < 0) continue;
    int c = solution.men[i].colour == WHITE ? 0 : 1;
    int kind = solution.men[i].kind;
    if (kind == PIECE_KING) {
      lists[c][KING_SLOT] = p.square[i];
      continue;
    }
    // A second white rook goes to slot 3 * 3 + 1 = 10 of White's list. `counts` holds White's five
    // kinds before Black's.
    int k = list_slot(kind) / 3;
    lists[c][3 * k + used[c][k]] = p.square[i];
    used[c][k] += 1;
    counts[5 * c + k] += 1;
  }
  // Men of one kind stand in increasing order, as the probe lists them.
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 5; ++k) std::sort(lists[c].begin() + 3 * k, lists[c].begin() + 3 * k + used[c][k]);
  // A negative id means the table has the colours the other way round, so the two lists change
  // places and the side to move is converted with them.
  int signed_id = find_tablebase_id(counts);
  bool reversed = signed_id < 0;
  int side = convert_to_table_side(p.stm, reversed);
  const IndexPlan& plan = tablebase_index_function(files.id, side);
  uint64_t entry = compute_entry_number(plan, lists[reversed ? 1 : 0], lists[reversed ? 0 : 1],
                                        ep < 0 ? NO_EP_SQUARE : ep, reversed ? 1 : 0);
  if (entry == TB_INDEX_NONE || entry >= files.bytes[side].size()) {
    report.beyond_count += 1;
    return;
  }
  int byte = stored_byte(value);
  uint8_t stored = static_cast<uint8_t>(byte);
  // Positions can share an entry: two like men in either order give the same lists. Their bytes
  // have to agree, so a mismatch is counted, and the later value stays.
  if (files.written[side][entry] && files.bytes[side][entry] != stored) report.conflicts += 1;
  files.bytes[side][entry] = stored;
  files.written[side][entry] = true;
  if (ep >= 0) {
    report.en_passant_entries += 1;
    return;
  }
  report.legal_positions[side] += 1;
  if (is_win(value)) report.longest_win[side] = std::max(report.longest_win[side], (value + 1) / 2);
}

std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The pointer closes the file on either return, and does not call fclose when the open failed
  // and left it null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) return "cannot write " + path;
  return "";
}

}  // namespace

// Takes the names in order and stops at the first error, with the files and reports of earlier
// tables already made. The memo serves all the names, so a material they share is solved once.
std::string generate_tables(const std::vector<std::string>& names, const std::string& directory, bool compressed,
                            std::vector<TableReport>& reports) {
  prepare_tablebase_descriptors();
  std::map<std::string, std::unique_ptr<Solution>> memo;
  Solver solver(memo);
  for (const std::string& name : names) {
    int id = table_id_of(name);
    if (id == 0) return "no table is named " + name;
    const TableDescriptor& table = tablebase_descriptors[id];
    if (table.flags & (TB_SAME_MATERIAL | TB_WIDE_ENTRIES | TB_SPLIT))
      return name + ": only one-file 8-bit tables are made";
    register_material(id, table.name, false);
    std::vector<Man> men = men_of_name(name);
    const Solution& solution = solver.solve(men);
    TableFiles files{id, {}, {}};
    TableReport report{name, {0, 0}, {0, 0}, 0, 0, 0};
    for (int side = 0; side < 2; ++side) {
      files.bytes[side].assign(table.entry_count[side], STORED_NO_POSITION);
      files.written[side].assign(table.entry_count[side], false);
    }
    for (size_t index = 0; index < solution.value.size(); ++index) {
      int value = solution.value[index];
      if (value == ILLEGAL) continue;
      Position p;
      solver.decode(solution, index, p);
      store_position(solution, p, -1, value, files, report);
      // After a double step of the side not to move, beside a pawn that may take it.
      int mover = p.stm ^ 1;
      for (int i = 2; i < p.n; ++i) {
        if (solution.men[i].colour != mover || solution.men[i].kind != PIECE_PAWN) continue;
        int s = p.square[i];
        int dir = mover == WHITE ? 8 : -8;
        if (rank_of(s) != (mover == WHITE ? 3 : 4)) continue;
        // The double step is traced back from where the pawn stands: a white pawn on 28 has passed
        // 20 and come from 12, and both must be empty now.
        int passed = s - dir, start = s - 2 * dir;
        if (p.occupant[passed] >= 0 || p.occupant[start] >= 0) continue;
        bool taker = false;
        for (int df : {-1, 1}) {
          int f = file_of(s) + df;
          if (f < 0 || f > 7) continue;
          int beside = p.occupant[s + df];
          if (beside >= 0 && solution.men[beside].kind == PIECE_PAWN && solution.men[beside].colour == p.stm)
            taker = true;
        }
        if (!taker) continue;
        // The position before the double step must have been legal too.
        Position before = p;
        // The pawn goes back to its start square because that can open or close a line. If the
        // mover attacked the other king even then, the double step had no legal position to start
        // from.
        before.occupant[s] = -1;
        before.occupant[start] = static_cast<int8_t>(i);
        before.square[i] = start;
        if (solver.attacked(solution, before, before.square[p.stm == WHITE ? 0 : 1], mover)) continue;
        Position copy = p;
        store_position(solution, copy, passed, solver.en_passant_value(solution, copy, passed), files, report);
      }
    }
    for (int side = 0; side < 2; ++side) {
      std::string path = directory + "/" + name + (side ? ".nbb" : ".nbw");
      if (std::string error = write_file(path, files.bytes[side]); !error.empty()) return error;
      if (compressed)
        if (std::string error = write_compressed_table(files.bytes[side], path + ".emd"); !error.empty()) return error;
    }
    // Reached only once the table's files are written, so a table that failed leaves no report.
    reports.push_back(report);
  }
  return "";
}
