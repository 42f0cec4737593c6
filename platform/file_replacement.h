// A file written whole or not at all: the text goes to a temporary file beside
// the target, and takes the target's name only when every write and the close
// succeeded, so a failed write (a full disk, a size limit) keeps what was there.
#pragma once

#include <cstdio>
#include <string>

struct FileReplacement {
  FILE* stream = nullptr;
  std::string target;
  std::string temporary;  // empty when the target is written in place
  // Not finished: the temporary goes, the target stays as it was.
  ~FileReplacement();
};

// Opens `target` for writing; false (errno set) when it cannot be. What is no
// regular file (a device, a pipe, a link) is written in place: renaming over
// it would replace the thing itself.
bool open_file_replacement(FileReplacement* file, const char* target);
// Flushes and closes; the temporary then takes the target's name. False when
// any write, the close or the rename failed: the target is then as it was
// (unless it is written in place).
bool finish_file_replacement(FileReplacement* file);
