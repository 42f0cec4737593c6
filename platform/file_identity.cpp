#include "platform/file_identity.h"

#include <sys/stat.h>

bool identify_open_file(int descriptor, FileIdentity* identity) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  identity->device = uint64_t(info.st_dev);
  identity->inode = uint64_t(info.st_ino);
  return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }
