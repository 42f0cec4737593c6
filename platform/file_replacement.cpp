/*
 * Writes a file through a mkstemp sibling that is renamed over the target at the end. `temporary`
 * records the route taken: a name means that a rename is due, empty that the stream writes the
 * target itself. finish_file_replacement() clears both stream and name, which leaves the
 * destructor nothing to drop.
 */
#include "platform/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {

void drop_temporary(FileReplacement* file) {
  if (file->stream) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) ::unlink(file->temporary.c_str());
  file->temporary.clear();
}

// The permissions a file made by fopen would get, or those of the file replaced.
mode_t replacement_mode(const struct stat* existing, bool exists) {
  if (exists) return existing->st_mode & 07777;
  // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::~FileReplacement() { drop_temporary(this); }

bool open_file_replacement(FileReplacement* file, const char* target) {
  drop_temporary(file);
  file->target = target;
  struct stat existing;
  // lstat does not follow a link, so a link counts as no regular file.
  const bool exists = ::lstat(target, &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    file->stream = std::fopen(target, "w");
    return file->stream != nullptr;
  }
  std::string name = file->target + ".XXXXXX";
  const int descriptor = ::mkstemp(&name[0]);
  if (descriptor < 0) {
    // A directory that takes no new file may still let the file itself be rewritten.
    file->stream = std::fopen(target, "w");
    return file->stream != nullptr;
  }
  file->temporary = name;
  ::fchmod(descriptor, replacement_mode(&existing, exists));
  file->stream = ::fdopen(descriptor, "w");
  if (!file->stream) {
    // The cleanup calls may overwrite errno, which the caller is to see.
    const int error = errno;
    ::close(descriptor);
    drop_temporary(file);
    errno = error;
    return false;
  }
  return true;
}

bool finish_file_replacement(FileReplacement* file) {
  if (!file->stream) return false;
  bool written = !std::ferror(file->stream) && std::fflush(file->stream) == 0;
  // fclose stands first so that the stream is closed even after a failed write.
  written = std::fclose(file->stream) == 0 && written;
  file->stream = nullptr;
  if (!file->temporary.empty()) {
    written = written && std::rename(file->temporary.c_str(), file->target.c_str()) == 0;
    if (!written) ::unlink(file->temporary.c_str());
    file->temporary.clear();
  }
  return written;
}
