// The `help` command: the command summary and the longer texts by topic.
#pragma once

#include "core/context.h"

int command_help(SearchContext* root);
