// Private scratch files: a directory only this process can use, and a file
// beside a target that is renamed over it once complete.
#pragma once

#include <cstdio>
#include <string>

// A new directory (mode 0700) under $TMPDIR or /tmp; empty when it cannot be made.
std::string create_private_directory(const char* prefix);
// Removes the directory and the plain files in it.
void remove_private_directory(const std::string& path);
// Opens a new file "<target>.XXXXXX" for update in the target's directory;
// nullptr when it cannot be made. *name receives its path.
FILE* open_file_beside(const std::string& target, std::string* name);
