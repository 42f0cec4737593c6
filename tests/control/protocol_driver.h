// A stand-in for a graphical interface: runs the real engine over two pipes,
// sends protocol lines and waits for the lines it answers with.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class ProtocolDriver {
 public:
  // Starts the engine in `directory` with `arguments` (words split at blanks).
  ProtocolDriver(const std::string& directory, const std::string& arguments);
  ~ProtocolDriver();
  ProtocolDriver(const ProtocolDriver&) = delete;
  ProtocolDriver& operator=(const ProtocolDriver&) = delete;

  void send(const std::string& line);
  // Waits for the next line that begins with `prefix`; the lines read before it
  // are kept in `skipped`. Empty text when none came within the time.
  std::string wait_for(const std::string& prefix, int milliseconds, std::vector<std::string>* skipped = nullptr);
  // Every line that arrives within the time.
  std::vector<std::string> read_for(int milliseconds);
  // Closes the engine's input and waits for it to end; its exit status, or -1
  // (also when a signal ended it).
  int finish(int milliseconds);
  void send_signal(int number);
  // The interface goes away without a word: nobody reads the engine's output.
  void stop_reading();

 private:
  bool read_line(std::string* line, int milliseconds);
  pid_t child_ = -1;
  int to_engine_ = -1, from_engine_ = -1;
  std::string buffer_;
};

// Milliseconds since an arbitrary start, for timing answers.
long long monotonic_milliseconds();
