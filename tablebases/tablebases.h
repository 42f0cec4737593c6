// Endgame tablebases: the registry of table files and the probe.
#pragma once

// Finds and registers the table files on the table path.
void register_tablebases_anew();
