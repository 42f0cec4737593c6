// The command line and its words: every layer that reads text splits it here.
#pragma once

#include <cstddef>

constexpr size_t INPUT_LINE_SIZE = 512;
constexpr int MAX_WORDS = 32;
constexpr size_t WORD_SIZE = 128;

extern char input_line[INPUT_LINE_SIZE];
extern char* word_vector[MAX_WORDS];
extern int word_count;

void allocate_word_vector();
// Splits at runs of delimiters into at most 32 words of at most 127 characters.
int split_into_words(const char* line, char* words[], const char* delimiters);
// True when the last split had to cut a word or drop words past the 32nd;
// a caller that acts on names or paths refuses such a line.
bool last_split_was_cut();
// 1 when typed equals option or is a leading part of it.
int text_starts_with(const char* option, const char* typed);
