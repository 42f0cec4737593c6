// Position learning: lessons kept as ready-made transposition entries.
#pragma once

// Copies every stored lesson into the transposition table; called after its scores were cleared.
void load_position_lessons();
