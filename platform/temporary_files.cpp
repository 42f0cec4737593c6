/*
 * Makes scratch files and directories whose names mkdtemp and mkstemp complete. Both write over
 * the X's in place, so the path is built in a writable, zero-ended vector and read back from
 * there.
 */
#include "platform/temporary_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

std::string scratch_directory_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

bool is_directory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string create_private_directory(const char* prefix) {
  // With TMPDIR unset, the prefix "book" gives "/tmp/book-XXXXXX".
  std::string pattern = scratch_directory_base() + "/" + prefix + "-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back(0);
  return mkdtemp(text.data()) ? std::string(text.data()) : std::string();
}

void remove_private_directory(const std::string& path) {
  // An empty path is what a failed create_private_directory() returns.
  if (path.empty()) return;
  if (DIR* directory = opendir(path.c_str())) {
    while (dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      // unlink does not remove a subdirectory; one left here makes the rmdir fail, and the
      // directory stays.
      if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(directory);
  }
  rmdir(path.c_str());
}

FILE* open_file_beside(const std::string& target, std::string* name) {
  std::vector<char> text(target.begin(), target.end());
  for (char c : std::string(".XXXXXX")) text.push_back(c);
  text.push_back(0);
  int descriptor = mkstemp(text.data());
  if (descriptor < 0) return nullptr;
  // mkstemp makes the file private; the finished file gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  // fchmod does not apply the umask, so it is taken off by hand.
  fchmod(descriptor, 0666 & ~mask);
  FILE* file = fdopen(descriptor, "wb+");
  if (!file) {
    close(descriptor);
    unlink(text.data());
    return nullptr;
  }
  *name = text.data();
  return file;
}
