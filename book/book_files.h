// The open book and learning files.
#pragma once

#include <cstdio>

struct BookFiles {
  FILE* main_book_stream = nullptr;
  FILE* small_book_file = nullptr;
  FILE* saved_starter_book_stream = nullptr;
  FILE* computer_book_stream = nullptr;
  FILE* player_book_stream = nullptr;  // the special-opening book `name` opened
  FILE* book_learning_log = nullptr;
  FILE* position_lesson_stream = nullptr;
  FILE* position_learning_log = nullptr;
};
extern BookFiles book_files;

// Opens every file in the book directory, with the messages for the missing ones.
void open_book_and_learning_files();
// Opens a file the engine finds by its name (books, lessons, the start-up file,
// transcripts): what stands there but is none of the `accepted` kinds of
// platform/file_kinds.h (a named pipe, a directory) is said, "[name] is a named
// pipe, not a <what> file.", and left alone as if absent; *refused tells that
// apart from a name that is absent or could not be opened.
FILE* open_found_file(const char* name, const char* mode, unsigned accepted, const char* what, bool* refused = nullptr);
// Builds "directory/name" into out; false (and a message) when it would not fit.
bool build_file_name(char* out, size_t size, const char* directory, const char* name);

// Closes an open book stream once and clears every book handle that names it,
// so that no other closer reaches it again.
void close_book_stream(FILE* stream);

// Against a computer the small book before book.bin is the computer book when it is open.
void select_computer_starter_book();
