// The book move choice at the root.
#pragma once

#include "core/context.h"

// 1 with the book move in the main context's pv[1] when the books give one.
int choose_book_move(SearchContext* context, int wtm, int use_root_list);
