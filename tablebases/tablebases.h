// Endgame tablebases: the registry of table files and the probe.
#pragma once

#include "core/context.h"

// Finds and registers the table files on the table path.
void register_tablebases_anew();
// 1 with *score set (for the side to move) when a registered table knows the
// position at ply.
int probe_tablebase(SearchContext* context, int ply, int wtm, int* score);
