// Signals an interface may send or cause that must not end the engine, and
// the scratch files that the signals which do end it must not leave behind.
#pragma once

#include <csignal>

// Interfaces send SIGINT to stop a search; the engine takes its commands as text instead.
void ignore_interrupt_signal();
// A closed interface pipe then ends the engine through end of input, not a signal.
void ignore_broken_pipe_signal();
// A file size limit then makes a write fail (EFBIG), which the writer reports,
// instead of ending the engine mid-game.
void ignore_file_size_signal();

// Scratch paths (a file, or a private directory with the plain files in it)
// that SIGINT, SIGTERM, SIGHUP or SIGPIPE remove while they are listed, before
// the signal ends the process as it would have: the exit status stays the
// signal's. A signal that is not at its default action (one the engine
// ignores) is left as it is.
constexpr int SCRATCH_PATH_SLOTS = 8;
// The slot, or -1 when the path is too long or every slot is taken (the path
// is then not removed by a signal).
int list_scratch_path(const char* path, bool directory);
// A slot of -1 is no slot.
void unlist_scratch_path(int slot);

// A listing that ends with the record.
struct ScratchListing {
  int slot = -1;
  ScratchListing() = default;
  ScratchListing(const ScratchListing&) = delete;
  ScratchListing& operator=(const ScratchListing&) = delete;
  ~ScratchListing() { unlist_scratch_path(slot); }
};

// Holds the ending signals back while it lives, so that a scratch file is
// never made and left unlisted by a signal between the two.
struct EndingSignalsHeld {
  sigset_t previous;
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};
