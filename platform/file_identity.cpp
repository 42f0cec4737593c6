/*
 * Tells files apart by what fstat reports for an open descriptor, and tests or cuts stdio streams
 * through the descriptor beneath them.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool identify_open_file(int descriptor, FileIdentity* identity) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  identity->device = uint64_t(info.st_dev);
  identity->inode = uint64_t(info.st_ino);
  // The inode change time also moves on a chmod or a new link, not just on a write.
  identity->change_time_ns = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

bool same_unchanged_file(const FileIdentity& a, const FileIdentity& b) {
  return same_file(a, b) && a.change_time_ns == b.change_time_ns;
}

bool stream_is_writable(FILE* stream) {
  if (!stream) return false;
  int flags = fcntl(fileno(stream), F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

bool truncate_stream(FILE* stream, long length) {
  // What the stream still buffers would land after the cut: it goes first.
  std::fflush(stream);
  const bool cut = ftruncate(fileno(stream), off_t(length)) == 0;
  // The seek comes first in the test so that it runs even after a failed cut.
  return std::fseek(stream, 0, SEEK_END) == 0 && cut;
}
