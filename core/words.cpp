/*
 * Splits a command line into fixed word buffers and remembers whether anything was lost.
 * allocate_word_vector() must run before a split into word_vector, whose pointers start null.
 */
#include "core/words.h"

#include <cstdio>
#include <cstring>

char input_line[INPUT_LINE_SIZE];
char* word_vector[MAX_WORDS];
int word_count;

namespace {

char word_storage[MAX_WORDS][WORD_SIZE];
bool split_cut = false;

}  // namespace

void allocate_word_vector() {
  for (int i = 0; i < MAX_WORDS; i++) word_vector[i] = word_storage[i];
}

int split_into_words(const char* line, char* words[], const char* delimiters) {
  char copy[INPUT_LINE_SIZE];
  std::snprintf(copy, sizeof copy, "%s", line);
  for (int i = 0; i < 16; i++) words[i][0] = 0;
  // A line of 512 characters or more was already shortened by the copy above.
  split_cut = std::strlen(line) >= sizeof copy;
  int count = 0;
  char* rest = nullptr;
  for (char* word = strtok_r(copy, delimiters, &rest); word; word = strtok_r(nullptr, delimiters, &rest)) {
    if (count == MAX_WORDS) {
      split_cut = true;
      break;
    }
    if (std::strlen(word) >= WORD_SIZE) split_cut = true;
    std::snprintf(words[count++], WORD_SIZE, "%s", word);
  }
  return count;
}

bool last_split_was_cut() { return split_cut; }

int text_starts_with(const char* option, const char* typed) {
  // Empty typed text matches any option, as zero characters are compared.
  return std::strncmp(option, typed, std::strlen(typed)) == 0;
}
