// Signals an interface may send or cause that must not end the engine.
#pragma once

// Interfaces send SIGINT to stop a search; the engine takes its commands as text instead.
void ignore_interrupt_signal();
// A closed interface pipe then ends the engine through end of input, not a signal.
void ignore_broken_pipe_signal();
// A file size limit then makes a write fail (EFBIG), which the writer reports,
// instead of ending the engine mid-game.
void ignore_file_size_signal();
