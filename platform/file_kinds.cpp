/*
 * Sorts a name into a FileKind by its stat mode and opens it only when the caller's mask accepts
 * that kind. The kind is taken twice, by name and then from the descriptor, because the name may
 * stand for something else by the time it is opened.
 */
#include "platform/file_kinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FILE_REGULAR;
  if (S_ISDIR(mode)) return FILE_DIRECTORY;
  if (S_ISCHR(mode)) return FILE_CHARACTER_DEVICE;
  if (S_ISFIFO(mode)) return FILE_NAMED_PIPE;
  return FILE_OTHER_KIND;
}

// The open flags of an fopen mode ("r", "rb+", "a", ...).
int open_flags(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return update ? O_RDWR : O_RDONLY;
  }
}

}  // namespace

FileKind file_kind(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? kind_of_mode(info.st_mode) : FILE_ABSENT;
}

const char* file_kind_text(FileKind kind) {
  switch (kind) {
    case FILE_ABSENT: return "nothing";
    case FILE_REGULAR: return "a file";
    case FILE_DIRECTORY: return "a directory";
    case FILE_CHARACTER_DEVICE: return "a device";
    case FILE_NAMED_PIPE: return "a named pipe";
    default: return "neither a file nor a directory";
  }
}

FILE* open_file_of_kind(const char* path, const char* mode, unsigned accepted, FileKind* found) {
  *found = file_kind(path);
  // An absent name passes, so that "w" and "a" can create it; with "r" the open itself then fails.
  if (*found != FILE_ABSENT && !(accepted & kind_bit(*found))) return nullptr;
  // With O_NONBLOCK, opening a pipe for writing that has no reader fails instead of waiting.
  int descriptor = open(path, open_flags(mode) | O_NONBLOCK, 0666);
  if (descriptor < 0) return nullptr;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    close(descriptor);
    return nullptr;
  }
  *found = kind_of_mode(info.st_mode);
  const int flags = fcntl(descriptor, F_GETFL);
  FILE* file = nullptr;
  // The flag comes off again so that the stream blocks as one from fopen would.
  if ((accepted & kind_bit(*found)) && flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0)
    file = fdopen(descriptor, mode);
  if (!file) close(descriptor);
  return file;
}
