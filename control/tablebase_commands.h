// The tablebase commands: egtb, tbpath's registration and cache.
#pragma once

#include "core/context.h"

int command_egtb(SearchContext* root);
int command_cache(SearchContext* root);
// Registers the tables on the tbpath directories anew (after tbpath stored them).
void register_tablebases_on_path();
