// Private scratch files: a directory only this process can use, and a file
// beside a target that is renamed over it once complete.
#pragma once

#include <cstdio>
#include <string>

// Where scratch directories go: $TMPDIR, or /tmp when it is unset or empty.
std::string scratch_directory_base();
// A new directory (mode 0700) under scratch_directory_base(); empty when it
// cannot be made (errno tells why).
std::string create_private_directory(const char* prefix);
// Whether the path names a directory.
bool is_directory(const std::string& path);
// Removes the directory and the plain files in it.
void remove_private_directory(const std::string& path);
// Opens a new file "<target>.XXXXXX" for update in the target's directory;
// nullptr when it cannot be made. *name receives its path.
FILE* open_file_beside(const std::string& target, std::string* name);
