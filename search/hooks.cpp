#include "search/hooks.h"

#include "tablebases/probe.h"

int search_probe_tablebase(SearchContext* context, int ply, int wtm, int* score) {
  return probe_tablebase(context, ply, wtm, score);
}
