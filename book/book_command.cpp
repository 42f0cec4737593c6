/*
 * Carries out `book` and `bookw`: the second word picks the action through a chain of string
 * compares, and the action changes shared state that other code reads later. Opening and closing
 * work on the handles in book_files, the choice settings go to book_choice_settings, and the width
 * and the four weights go to options. The counts and weights are range-checked before they are
 * stored, so a refused one leaves the old setting in place. Building a book is handed on to
 * create_book with the words untouched.
 */
#include "book/book_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/numbers.h"
#include "board/output.h"
#include "book/book_builder.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "core/state.h"
#include "platform/file_kinds.h"

namespace {

constexpr double BOOK_WEIGHT_LIMIT = 1000;

// Two handles can hold the same stream, and fclose may run only once per stream, so each handle is
// compared with those before it. If the second and third are equal, the third is skipped.
void close_book_streams() {
  FILE** streams[] = {&book_files.main_book_stream, &book_files.saved_starter_book_stream,
                      &book_files.computer_book_stream};
  for (int i = 0; i < 3; i++) {
    FILE* stream = *streams[i];
    bool closed_already = false;
    // The handles keep their values until the whole loop is done; nulling each one as it is closed
    // would hide a later duplicate and close it twice.
    for (int j = 0; j < i; j++) closed_already |= *streams[j] == stream;
    if (stream && !closed_already) std::fclose(stream);
  }
  // The starter book in use is one of these (or a player's book, closed by its owner).
  for (FILE** stream : streams) *stream = nullptr;
  book_files.small_book_file = nullptr;
}

// Mode "rb+" reads and writes but never creates or truncates, so a missing book stays missing. The
// result is null both when the path does not fit and when the open fails.
FILE* open_book_for_update(const char* name) {
  char path[4 * PATH_TEXT_SIZE];
  return build_file_name(path, sizeof path, options.bookpath, name)
             ? open_found_file(path, "rb+", REGULAR_FILES, "book")
             : nullptr;
}

// An open main book makes this return at once with no message, so a repeated `book on` does not
// replace, and so lose, the streams already held.
void turn_book_on() {
  if (book_files.main_book_stream) return;
  book_files.main_book_stream = open_book_for_update("book.bin");
  book_files.small_book_file = open_book_for_update("books.bin");
  // Kept as the saved starter book too, so that a new game keeps it and `book
  // off` closes it.
  if (!book_files.saved_starter_book_stream) book_files.saved_starter_book_stream = book_files.small_book_file;
  write_output_masked(DISPLAY_ALWAYS, "book file enabled.\n");
}

// Stores one mask and takes the same bits out of the other, so no mark is both accepted and
// rejected. From the defaults (accept -4, reject 3), accepting the bits 1 gives accept 1 and
// reject 3 & ~1 = 2.
void set_book_mask(int word_count, char* words[]) {
  bool accept = word_count >= 4 && !std::strcmp(words[2], "accept");
  bool reject = word_count >= 4 && !std::strcmp(words[2], "reject");
  if (!accept && !reject) {
    write_output_masked(DISPLAY_ALWAYS, "usage:  book mask accept|reject value\n");
    return;
  }
  int bits = annotation_suffix_bits(words[3]);
  if (accept) {
    book_choice_settings.mark_accept = bits;
    book_choice_settings.mark_reject &= ~bits;
  } else {
    book_choice_settings.mark_reject = bits;
    book_choice_settings.mark_accept &= ~bits;
  }
}

}  // namespace

void run_book_command(SearchContext* context, int word_count, char* words[]) {
  // With no second word the form is an empty string, which matches no branch and ends at the usage
  // line.
  const char* form = word_count > 1 ? words[1] : "";
  if (!std::strcmp(form, "create")) {
    create_book(context, word_count, words);
  } else if (!std::strcmp(form, "off")) {
    close_book_streams();
    write_output_masked(DISPLAY_ALWAYS, "book file disabled.\n");
  } else if (!std::strcmp(form, "on")) {
    turn_book_on();
  } else if (!std::strcmp(form, "mask")) {
    set_book_mask(word_count, words);
  } else if (!std::strcmp(form, "random")) {
    if (word_count < 3) {
      write_output_masked(DISPLAY_ALWAYS, "usage:  book random <n>\n");
      return;
    }
    long long pick = 0;
    // The number is parsed as a long long and checked against the int32_t limits first, so the
    // cast below cannot change its value.
    if (!parse_whole_number(words[2], &pick) || pick < INT32_MIN || pick > INT32_MAX) {
      report_number_range("book random", "0", "1");
      return;
    }
    book_choice_settings.pick_random = int32_t(pick);
    if (book_choice_settings.pick_random == 0)
      write_output_masked(DISPLAY_ALWAYS, "play best book line after search.\n");
    else if (book_choice_settings.pick_random == 1)
      write_output_masked(DISPLAY_ALWAYS, "choose from book moves randomly (using weights.)\n");
    else write_output_masked(DISPLAY_ALWAYS, "valid options are 0-1.\n");
  } else if (!std::strcmp(form, "trigger")) {
    if (word_count < 3) {
      write_output_masked(DISPLAY_ALWAYS, "usage:  book trigger <n>\n");
      return;
    }
    long long trigger;
    // The upper bound of 1000000000 is below the int32_t maximum of 2147483647, so the narrowing
    // on the next line keeps the value.
    if (!read_number_in_range(words[2], 0, 1000000000, "book trigger", &trigger)) return;
    book_choice_settings.trigger_count = int32_t(trigger);
    write_output_masked(DISPLAY_ALWAYS, "search book moves if the most popular was not played\n");
    write_output_masked(DISPLAY_ALWAYS, "at least %d times.\n", book_choice_settings.trigger_count);
  } else if (!std::strcmp(form, "width")) {
    if (word_count < 3) {
      write_output_masked(DISPLAY_ALWAYS, "usage:  book width <n>\n");
      return;
    }
    long long width;
    if (!read_number_in_range(words[2], 0, 256, "book width", &width)) return;
    options.book_width = int32_t(width);
    write_output_masked(DISPLAY_ALWAYS, "choose from %d best moves.\n", options.book_width);
  } else {
    write_output_masked(DISPLAY_ALWAYS, "usage:  book [option] [filename] [maxply] [minplay]\n");
  }
}

void print_book_weights() {
  write_output_masked(DISPLAY_GENERAL, "frequency (freq)..............%4.2f\n", options.bookw_freq);
  write_output_masked(DISPLAY_GENERAL, "static evaluation (eval)......%4.2f\n", options.bookw_eval);
  write_output_masked(DISPLAY_GENERAL, "learning (learn)..............%4.2f\n", options.bookw_learn);
  write_output_masked(DISPLAY_GENERAL, "CAP (CAP score)...............%4.2f\n", options.bookw_cap);
}

// With no argument this prints the weights; otherwise words[1] names the weight and words[2] gives
// its value. The names are matched exactly, case included: "CAP" is in capitals, the others in
// small letters.
void run_bookw_command(int word_count, char* words[]) {
  if (word_count < 2) {
    print_book_weights();
    return;
  }
  // Bounded so that the ordering values built from the weights stay well inside an int.
  double read = 0.0;
  // With a name but no value nothing is parsed and `read` stays 0.0, which passes the range test.
  // The parse result is tested first below, so the limits are compared only after a successful
  // parse.
  const bool read_whole = word_count <= 2 || parse_decimal_number(words[2], &read);
  if (!read_whole || read < -BOOK_WEIGHT_LIMIT || read > BOOK_WEIGHT_LIMIT) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  bookw %s must be a number from %g to %g.\n", words[1],
                        -BOOK_WEIGHT_LIMIT, BOOK_WEIGHT_LIMIT);
    return;
  }
  float value = float(read);
  if (!std::strcmp(words[1], "freq")) options.bookw_freq = value;
  else if (!std::strcmp(words[1], "eval")) options.bookw_eval = value;
  else if (!std::strcmp(words[1], "learn")) options.bookw_learn = value;
  else if (!std::strcmp(words[1], "CAP")) options.bookw_cap = value;
}
