/*
 * Sets signals to be ignored, and keeps a fixed table of scratch paths that a handler removes
 * before the process ends. list_scratch_path() installs the handler and fills a slot,
 * unlist_scratch_path() frees it, and the handler touches only slots in state SLOT_LISTED.
 * EndingSignalsHeld blocks the same signals in the calling thread.
 */
#include "platform/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cstring>

void ignore_interrupt_signal() { std::signal(SIGINT, SIG_IGN); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// SLOT_WRITING claims a slot for one thread while its path is still incomplete; the handler skips
// it.
enum SlotState { SLOT_FREE, SLOT_WRITING, SLOT_LISTED };

// A fixed table: the handler may neither allocate nor lock.
struct ScratchSlot {
  std::atomic<int> state{SLOT_FREE};
  bool directory = false;
  char path[PATH_MAX];
};
ScratchSlot scratch_slots[SCRATCH_PATH_SLOTS];
// An atomic built on a lock could hang the handler if it interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

// The plain files of a directory, then the directory; only calls that are
// safe in a signal handler.
void remove_directory_now(const char* path) {
  int directory = open(path, O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    alignas(dirent64) char entries[4096];
    // Entries removed while they are read may hide others: read again until none is left.
    for (int pass = 0; pass < 16; pass++) {
      bool removed = false;
      lseek(directory, 0, SEEK_SET);
      for (;;) {
        ssize_t length = getdents64(directory, entries, sizeof entries);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
          // Stepping on before the name test lets the `continue` below reach the next record.
          at += entry->d_reclen;
          const char* name = entry->d_name;
          if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
          removed |= unlinkat(directory, name, 0) == 0;
        }
      }
      // A subdirectory cannot be unlinked this way: it does not count as removed, so the passes
      // end, and the rmdir below then fails.
      if (!removed) break;
    }
    close(directory);
  }
  rmdir(path);
}

void remove_scratch_and_end(int signal_number) {
  // Files first: a listed file may lie in a listed directory.
  for (int round = 0; round < 2; round++) {
    for (ScratchSlot& slot : scratch_slots) {
      if (slot.state.load() != SLOT_LISTED || slot.directory != (round == 1)) continue;
      if (slot.directory) remove_directory_now(slot.path);
      else unlink(slot.path);
    }
  }
  // The default action, taken as the handler returns: the process ends by this signal.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending until the return.
  raise(signal_number);
}

void remove_scratch_at_ending_signals() {
  for (int signal_number : ENDING_SIGNALS) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    // Once the handler is installed this test skips the signal, so repeated listings do not
    // install it again.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_scratch_and_end;
    sigemptyset(&action.sa_mask);
    // Blocking all four keeps a second ending signal from interrupting the removal in this thread.
    for (int other : ENDING_SIGNALS) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int list_scratch_path(const char* path, bool directory) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  remove_scratch_at_ending_signals();
  for (int i = 0; i < SCRATCH_PATH_SLOTS; i++) {
    // A failed exchange overwrites `expected`, so it is set afresh for each slot.
    int expected = SLOT_FREE;
    if (!scratch_slots[i].state.compare_exchange_strong(expected, SLOT_WRITING)) continue;
    std::strcpy(scratch_slots[i].path, path);
    scratch_slots[i].directory = directory;
    // Stored last: from here on the handler may use the path and the directory flag.
    scratch_slots[i].state.store(SLOT_LISTED);
    return i;
  }
  return -1;
}

void unlist_scratch_path(int slot) {
  if (slot >= 0 && slot < SCRATCH_PATH_SLOTS) scratch_slots[slot].state.store(SLOT_FREE);
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : ENDING_SIGNALS) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
}

// Restoring the whole earlier mask lets holders nest: an inner one leaves the signals blocked for
// the outer one.
EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
