#include "platform/signals.h"

#include <csignal>

void ignore_interrupt_signal() { std::signal(SIGINT, SIG_IGN); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }
