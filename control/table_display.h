// The piece-square tables as the `show` command prints them.
#pragma once

// Shows the white and black piece-square tables of every piece the word names.
void print_piece_square_tables(const char* typed);
