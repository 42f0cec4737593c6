// Book learning and result learning: how the engine fared after leaving the
// book is written into the learned values of the book moves that led there.
#pragma once

#include "core/context.h"

// Bits of the `learn` setting.
enum LearnFlag : int { BOOK_LEARNING = 1, POSITION_LEARNING = 2, RESULT_LEARNING = 4 };
// Kinds: record a search value after an engine move out of book, learn from
// the game now (its end, a new game, an import), result learning.
enum LearnKind : int { LEARN_KIND_RECORD = 0, LEARN_KIND_NOW = 1, LEARN_KIND_RESULT = 2 };
// LearnBook's value_given: a search value still to be judged, or the learn value itself.
enum LearnValueForm : int { LEARN_SEARCH_VALUE = 0, LEARN_VALUE_GIVEN = 1 };
// The learn value of a game lost outright, from the winner's side.
constexpr int RESULT_LEARN_VALUE = 300;

constexpr int LEARN_MOVES = 10;
// The search values and depths of engine moves 1 to 10 out of book.
extern int book_learn_scores[LEARN_MOVES];
extern int book_learn_depths[LEARN_MOVES];

// value_given 1: value is already the learn value from White's side.
void LearnBook(SearchContext* context, int value, int depth, int value_given, int kind);
// Result learning for a game that `loser` (WHITE or BLACK) has lost.
void learn_game_lost_by(SearchContext* context, int loser);
// A LearnBook asked for while a search ran, now that none runs.
void run_deferred_learning();
// The learn value (centipawns) of a search value by depth and rating difference.
int compute_learn_value(int value, int depth, int rating_difference, int value_negative);
// The value and depth that stand for the first n stored values: the best when
// it comes at or after the first worst, else the worst.
void select_learn_value(int n, int depth, int* value, int* out_depth);
// The share of `value` (centipawns) that each of `plies` plies takes, in pawns:
// the plies with two or more viable book moves raise the share step by step.
// False (shares untouched) when no ply had such a choice.
bool spread_learn_value(int value, const int* viable_counts, int plies, float* shares);
// A learned value written into a book record: the share alone over nothing, else the mean.
float merge_learned_value(float stored, float share);
// Writes `share` into the main-book record of `move` in the main context's
// ply-0 position (copied to ply 1 by the caller).
void update_book_learn_value(SearchContext* context, int wtm, PackedMove move, float share);
// False, said once per file, when the main book cannot be written (opened read-only).
bool main_book_writable();
// Sets the game position again from the start and the game's own moves.
void replay_game_history();
