// The interpreter's handlers for `book` (and "<name> create") and `bookw`.
#pragma once

#include "core/context.h"

int command_book(SearchContext* root);
int command_bookw(SearchContext* root);
