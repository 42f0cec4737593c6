/*
 * Opens the book and learning files under options.bookpath and keeps their handles in the one
 * shared book_files. Start-up runs through the books first, then the version check on the main
 * book, then the learning logs; what cannot be opened leaves a null handle, and a missing log also
 * clears its learning bits in options. Paths are built by build_file_name and opened through
 * open_found_file, which turns away files of the wrong kind. Several handles may name one stream,
 * so closing has to clear them together.
 */
#include "book/book_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/output.h"
#include "book/book_format.h"
#include "book/learning.h"
#include "core/state.h"
#include "platform/file_kinds.h"

BookFiles book_files;

namespace {

// Tries "rb+" first because "wb+" empties the file: existing lessons must be found before a new
// file is made. On failure only the POSITION_LEARNING bit is cleared, so the other kinds of
// learning go on.
void open_position_learning_files() {
  char name[4 * PATH_TEXT_SIZE];
  if (!build_file_name(name, sizeof name, options.bookpath, "position.bin")) return;
  bool refused = false;
  FILE* lessons = open_found_file(name, "rb+", REGULAR_FILES, "learning", &refused);
  // A file of length 0 has no header, so it is closed and treated as absent; the "wb+" open below
  // then gives it one.
  if (lessons && std::fseek(lessons, 0, SEEK_END) == 0 && std::ftell(lessons) == 0) {
    std::fclose(lessons);
    lessons = nullptr;
  }
  // A refused name is something of the wrong kind standing there, and it must not be opened for
  // writing either.
  if (!lessons && !refused) {
    lessons = open_found_file(name, "wb+", REGULAR_FILES, "learning");
    if (lessons) {
      // A count of 0 with last slot -1 describes an empty file, since slot 0 would already mean a
      // written lesson. The flush matters too: on an update stream, C requires a flush or a seek
      // between writing and reading.
      int32_t header[2] = {0, -1};  // record count, last slot written
      std::fwrite(header, sizeof header, 1, lessons);
      std::fflush(lessons);
    }
  }
  if (!lessons) {
    write_output_masked(DISPLAY_GENERAL, "unable to open position learning file [%s/position.bin].\n",
                        options.bookpath);
    write_output_masked(DISPLAY_GENERAL, "learning disabled.\n");
    options.learn &= ~POSITION_LEARNING;
    return;
  }
  book_files.position_lesson_stream = lessons;
  if (!build_file_name(name, sizeof name, options.bookpath, "position.lrn")) return;
  // Only appended to: /dev/null in its place keeps no log.
  bool existed = file_kind(name) != FILE_ABSENT;
  FILE* log = open_found_file(name, "a", STREAM_FILES, "learning");
  if (log && !existed) std::fprintf(log, "position\n");
  // Lessons need both files; without the log none is stored, and that is said.
  if (!log)
    write_output_masked(DISPLAY_GENERAL, "unable to open position learning file [%s/position.lrn].\n",
                        options.bookpath);
  book_files.position_learning_log = log;
}

}  // namespace

// snprintf returns the length the full text needs, without the terminating zero, so a result equal
// to size is already cut short. With size 16, "books/book.bin" (14) fits, but "mybooks/book.bin"
// (16) is refused. On failure out becomes an empty string, so size must be at least 1.
bool build_file_name(char* out, size_t size, const char* directory, const char* name) {
  int written = std::snprintf(out, size, "%s/%s", directory, name);
  if (written < 0 || size_t(written) >= size) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  file name %s/%s is too long.\n", directory, name);
    out[0] = 0;
    return false;
  }
  return true;
}

// A file of an accepted kind that still fails to open returns null with no message and *refused
// false; the caller reports that case. *refused is written on each call, so one variable can serve
// several opens.
FILE* open_found_file(const char* name, const char* mode, unsigned accepted, const char* what, bool* refused) {
  FileKind kind;
  FILE* file = open_file_of_kind(name, mode, accepted, &kind);
  const bool wrong_kind = !file && kind != FILE_ABSENT && !(accepted & kind_bit(kind));
  if (wrong_kind)
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  [%s] is %s, not a %s file.\n", name, file_kind_text(kind), what);
  if (refused) *refused = wrong_kind;
  return file;
}

// The handles are assigned without closing what they held, so call this while no book or learning
// file is open.
void open_book_and_learning_files() {
  char name[4 * PATH_TEXT_SIZE];
  const char* path = options.bookpath;
  bool refused = false;
  if (build_file_name(name, sizeof name, path, "book.bin")) {
    book_files.main_book_stream = open_found_file(name, "rb+", REGULAR_FILES, "book", &refused);
    if (refused) {
      // Not opened for reading either: it would look like a book of some old version.
      write_output_masked(DISPLAY_GENERAL, "book is disabled\n");
    } else if (!book_files.main_book_stream) {
      book_files.main_book_stream = open_found_file(name, "rb", REGULAR_FILES, "book");
      if (book_files.main_book_stream) {
        write_output_masked(DISPLAY_GENERAL, "unable to open book file [%s/book.bin] for \"write\".\n", path);
        write_output_masked(DISPLAY_GENERAL, "learning is disabled\n");
      } else {
        write_output_masked(DISPLAY_GENERAL, "unable to open book file [%s/book.bin].\n", path);
        write_output_masked(DISPLAY_GENERAL, "book is disabled\n");
      }
    }
  }
  if (build_file_name(name, sizeof name, path, "books.bin")) {
    book_files.small_book_file = open_found_file(name, "rb", REGULAR_FILES, "book");
    book_files.saved_starter_book_stream = book_files.small_book_file;
    if (!book_files.small_book_file)
      write_output_masked(DISPLAY_GENERAL, "unable to open book file [%s/books.bin].\n", path);
  }
  if (build_file_name(name, sizeof name, path, "bookc.bin")) {
    book_files.computer_book_stream = open_found_file(name, "rb", REGULAR_FILES, "book");
    if (book_files.computer_book_stream)
      write_output_masked(DISPLAY_GENERAL, "found computer opening book file [%s/bookc.bin].\n", path);
  }
  // A file too short to hold a version word reads as version 0 and is dropped here as well. The
  // starter book goes with the main book; its two handles are still equal at this point, so one
  // fclose covers both. The computer book stays open.
  if (book_files.main_book_stream && read_book_version_major(book_files.main_book_stream) < 17) {
    write_output_masked(DISPLAY_ALWAYS, "\nERROR!  book.bin not made by version 17.0 or later\n");
    std::fclose(book_files.main_book_stream);
    if (book_files.small_book_file) std::fclose(book_files.small_book_file);
    book_files.main_book_stream = book_files.small_book_file = book_files.saved_starter_book_stream = nullptr;
  }
  // Only appended to: /dev/null in its place keeps no log.
  if (build_file_name(name, sizeof name, path, "book.lrn"))
    book_files.book_learning_log = open_found_file(name, "a", STREAM_FILES, "learning");
  if (!book_files.book_learning_log) {
    write_output_masked(DISPLAY_GENERAL, "unable to open book learning file [%s/book.lrn].\n", path);
    write_output_masked(DISPLAY_GENERAL, "learning disabled.\n");
    options.learn &= ~(BOOK_LEARNING | RESULT_LEARNING);
  }
  if (options.learn & POSITION_LEARNING) open_position_learning_files();
}

// Each handle equal to the stream is cleared, since a starter book can sit in up to three of them.
// Null is accepted and does nothing.
void close_book_stream(FILE* stream) {
  if (!stream) return;
  std::fclose(stream);
  FILE** handles[] = {&book_files.main_book_stream, &book_files.small_book_file, &book_files.saved_starter_book_stream,
                      &book_files.computer_book_stream, &book_files.player_book_stream};
  for (FILE** handle : handles)
    if (*handle == stream) *handle = nullptr;
}

// Only the pointer in use changes: no stream is opened or closed, and saved_starter_book_stream
// still holds the usual book. Without a computer book the saved one is used, which may be null.
void select_computer_starter_book() {
  book_files.small_book_file = book_files.computer_book_stream ? book_files.computer_book_stream
                                                               : book_files.saved_starter_book_stream;
}
