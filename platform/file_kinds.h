// What a name stands for (a file, a directory, a named pipe, a device), told
// without opening it: opening a named pipe waits for its other end, and a
// directory or a device read as a data file gives nonsense or ends the reader.
#pragma once

#include <cstdio>

enum FileKind { FILE_ABSENT, FILE_REGULAR, FILE_DIRECTORY, FILE_CHARACTER_DEVICE, FILE_NAMED_PIPE, FILE_OTHER_KIND };

// Masks of kinds a caller takes.
constexpr unsigned kind_bit(FileKind kind) { return 1u << kind; }
constexpr unsigned REGULAR_FILES = kind_bit(FILE_REGULAR);
// Regular files and devices such as /dev/null, for files that are only read
// or written on from start to end.
constexpr unsigned STREAM_FILES = kind_bit(FILE_REGULAR) | kind_bit(FILE_CHARACTER_DEVICE);

// Follows links; FILE_ABSENT also when the name cannot be looked at.
FileKind file_kind(const char* path);
// "a directory", "a named pipe", ...
const char* file_kind_text(FileKind kind);
// std::fopen for a name that is absent or of an accepted kind; nullptr, with
// *found telling what stands there, for any other. Never waits: a named pipe
// put there after the test is found again on the opened descriptor.
FILE* open_file_of_kind(const char* path, const char* mode, unsigned accepted, FileKind* found);
