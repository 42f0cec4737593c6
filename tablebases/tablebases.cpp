#include "tablebases/tablebases.h"

// No table files are read yet: registering finds none, and no probe answers.
void register_tablebases_anew() {}

int probe_tablebase(SearchContext*, int, int, int*) { return 0; }
