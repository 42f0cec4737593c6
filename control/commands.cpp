#include "control/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/output.h"
#include "control/startup.h"
#include "control/state.h"

char input_line[INPUT_LINE_SIZE];
char* word_vector[MAX_WORDS];
int word_count;

namespace {

char word_storage[MAX_WORDS][WORD_SIZE];

// Paths keep their slashes: the line is split again without "/" as a delimiter.
int set_path_setting(char* field, const char* name) {
  word_count = split_into_words(input_line, word_vector, " \t;=");
  if (word_count < 2) {
    std::printf("usage:  %s <path>\n", name);
    return COMMAND_DONE;
  }
  if (!copy_bounded(field, PATH_TEXT_SIZE, word_vector[1]))
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %s is too long (at most %d characters).\n", name,
                        PATH_TEXT_SIZE - 1);
  return COMMAND_DONE;
}

}  // namespace

void allocate_word_vector() {
  for (int i = 0; i < MAX_WORDS; i++) word_vector[i] = word_storage[i];
}

int split_into_words(const char* line, char* words[], const char* delimiters) {
  char copy[INPUT_LINE_SIZE];
  std::snprintf(copy, sizeof copy, "%s", line);
  for (int i = 0; i < 16; i++) words[i][0] = 0;
  int count = 0;
  char* rest = nullptr;
  for (char* word = strtok_r(copy, delimiters, &rest); word && count < MAX_WORDS;
       word = strtok_r(nullptr, delimiters, &rest)) {
    std::snprintf(words[count++], WORD_SIZE, "%s", word);
  }
  return count;
}

int text_starts_with(const char* option, const char* typed) {
  return std::strncmp(option, typed, std::strlen(typed)) == 0;
}

int execute_command(SearchContext* root) {
  int slashes = 0;
  for (const char* p = input_line; *p; p++) slashes += *p == '/';
  word_count = split_into_words(input_line, word_vector, slashes >= 7 ? " \t;=" : " \t;=/");
  if (word_count == 0 || word_vector[0][0] == '#') return COMMAND_DONE;
  const char* command = word_vector[0];
  if (text_starts_with("end", command) || !std::strcmp(command, "quit")) end_engine();
  if (text_starts_with("new", command)) return command_new();
  if (text_starts_with("bookpath", command)) return set_path_setting(options.bookpath, "bookpath");
  if (text_starts_with("logpath", command)) return set_path_setting(options.logpath, "logpath");
  if (text_starts_with("tbpath", command)) return set_path_setting(options.tbpath, "tbpath");
  return COMMAND_NOT_RECOGNISED;
}

int execute_command_text(SearchContext* root, const char* text) {
  std::snprintf(input_line, sizeof input_line, "%s", text);
  return execute_command(root);
}
