/*
 * Defines the pool of context pointers, null until contexts are allocated.
 */
#include "core/context.h"

SearchContext* context_pool[CONTEXT_POOL_SIZE];
