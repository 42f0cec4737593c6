#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "board/output.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Reads a scratch file from its start and closes it.
std::string contents_of(FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  std::fclose(file);
  return text;
}

TEST(LeveledOutput, ShownByCategoryAndLoggedUnlessTheGameIsFast) {
  struct {
    uint32_t display, mask;
    int target_time, clock_engine;
    bool transcript, printed, logged;
  } cases[] = {
      {0xcff, 0x80, 100, 180000, true, true, true},
      {0, DISPLAY_ALWAYS, 100, 180000, true, false, true},  // nothing reaches the console
      {0xc7f, 0x80, 100, 180000, true, false, true},        // category off, still logged
      {0xcff, 0x80, 99, 6000, true, true, false},           // fast game: not logged
      {0xcff, DISPLAY_ALWAYS, 99, 6000, true, true, true},  // except the always text
      {0xcff, 0x80, 99, 6001, true, true, true},            // a minute left is not fast
      {0xcff, 0x80, 100, 6000, true, true, true},
      {0xcff, 0x80, 100, 180000, false, true, false},  // no transcript open
      {0xcff, 0x82f, 100, 180000, true, true, true},   // combined masks share a bit
      {0x400, 0x82f, 100, 180000, true, false, true},
  };
  for (auto& c : cases) {
    options.display = c.display;
    game.target_time = c.target_time;
    game.clock_engine = c.clock_engine;
    FILE* transcript = c.transcript ? std::tmpfile() : nullptr;
    interface_state.transcript_file = transcript;
    std::string out = capture_output([&] { write_output_masked(c.mask, "line\n"); });
    std::string logged = transcript ? contents_of(transcript) : "";
    interface_state.transcript_file = nullptr;
    EXPECT_EQ(out == "line\n", c.printed) << std::hex << c.display << " " << c.mask;
    EXPECT_EQ(logged == "line\n", c.logged)
        << std::hex << c.display << " " << c.mask << std::dec << " " << c.target_time << " " << c.clock_engine;
  }
  reset_settings_for_tests();
  game = GameState{};
}

TEST(LeveledOutput, FormatsArgumentsForBothStreams) {
  // The arguments are formatted twice, once per stream: the list must be copied.
  FILE* transcript = std::tmpfile();
  interface_state.transcript_file = transcript;
  std::string console = capture_output([] { write_output_masked(0x80, "%s %d %5.2f\n", "value", 42, 1.5); });
  interface_state.transcript_file = nullptr;
  EXPECT_EQ(console, "value 42  1.50\n");
  EXPECT_EQ(contents_of(transcript), "value 42  1.50\n");
}

}  // namespace
