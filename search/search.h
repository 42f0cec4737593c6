// The alpha-beta search: root, interior nodes and quiescence. Depths are in 1/60 ply.
#pragma once

#include "core/context.h"
#include "core/score.h"

int search_root_position(SearchContext* context, int alpha, int beta, int wtm, int depth);
int search_interior_node(SearchContext* context, int alpha, int beta, int wtm, int depth, int ply, int null_allowed,
                         int recapture_done);
int search_captures_only(SearchContext* context, int alpha, int beta, int wtm, int ply);
// After a candidate move made at ply 1: 1 when it repeats a game position or reaches fifty moves.
int is_repetition_or_fifty(SearchContext* context);
// The draw test of a node at ply; writes the node's key into the repetition list first.
int is_drawn_by_rule(SearchContext* context, int ply);
// An extension capped at one ply and faded out beyond twice the iteration depth.
int scale_extension(int extension, int ply);
// Extensions of a move just made at ply under the interior-node rules; sets in_check[ply + 1].
int extend_interior_move(SearchContext* context, int ply, int wtm, PackedMove move, int threat, int recapture_done,
                         bool one_reply, bool* gives_check, int* child_recapture);
