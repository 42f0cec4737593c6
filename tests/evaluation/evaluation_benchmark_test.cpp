/*
 * Times the evaluation over three positions by walking the legal moves three plies deep and
 * scoring each node with a full window. The set-up of each position stays outside the clock, while
 * making and retracting moves is inside it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation_helpers.h"
#include "test_support.h"

// Evaluates every node of short perft walks and reports the rate; a guard
// against slowing the hot path, not a pass/fail timing.
TEST(EvaluationBenchmark, EvaluationsPerSecondOverPerftWalks) {
  prepare_evaluation_tests(15);
  // Saved after the preparation, so the restored options still give the pawn table size that was
  // really allocated.
  EngineOptions saved = options;
  options.display = 0;
  long evaluations = 0, checksum = 0;
  double seconds = 0;
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
    set_fen(fen);
    prepare_root_search_with_clearing(&main_context(), game.side_to_move);
    auto start = std::chrono::steady_clock::now();
    walk_positions(3, [&](SearchContext* context, int ply, int wtm) {
      // Summing the scores keeps the calls from being optimised away and gives a number to compare
      // between builds.
      checksum += score_position(context, ply, wtm, -99999, 99999);
      evaluations++;
    });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  options = saved;
  std::printf("%ld evaluations (with the walk's move making) in %.3f s: %.0f evaluations per second (checksum %ld)\n",
              evaluations, seconds, evaluations / seconds, checksum);
  // The walks visit 9323, 99950 and 3018 nodes, roots included: 112291 in all.
  EXPECT_GT(evaluations, 100000);
}
