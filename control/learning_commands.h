// The interpreter's handlers for `learn`, `store` and `import`.
#pragma once

#include "core/context.h"

int command_learn(SearchContext* root);
int command_store(SearchContext* root);
int command_import(SearchContext* root);
