#include "tablebases/tablebases.h"

// No table files are read yet: registering finds none.
void register_tablebases_anew() {}
