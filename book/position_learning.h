// Positions where the engine's score fell, stored and loaded into the transposition table.
#pragma once

void load_position_lessons();
