// Which file an open descriptor reads: two names (or links) of one file give
// the same identity.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  int64_t change_time_ns;  // when the file was made or last changed
};

// False when the system cannot tell.
bool identify_open_file(int descriptor, FileIdentity* identity);
bool same_file(const FileIdentity& a, const FileIdentity& b);
// The same file, not changed since: a file removed and another made in its place
// may be given its inode again, but not its change time. For messages said once
// a file.
bool same_unchanged_file(const FileIdentity& a, const FileIdentity& b);
// Whether the stream was opened for writing (a book opened read-only is not).
bool stream_is_writable(FILE* stream);
// Cuts the file of a flushed stream back to `length` bytes, taking back what
// was appended after that; false when the system refuses.
bool truncate_stream(FILE* stream, long length);
