// Varied legal games as PGN text, for book building tests and benchmarks:
// there is no game collection to read, so games are played with the engine's
// own move generator, choosing by a seeded random walk over moves ordered by
// a rough plausibility score.
#pragma once

#include <cstdint>
#include <string>

// `games` games from `seed`; the same seed gives the same text. Uses the main
// context, which must be prepared (prepare_engine_for_tests).
std::string generate_pgn_games(int games, uint32_t seed);
