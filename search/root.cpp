/*
 * Defines the driver's shared state and counts root moves by status flag.
 */
#include "search/root.h"

DriverState driver;
StopFlags stop_flags;

int count_root_entries_with(uint8_t status) {
  int count = 0;
  for (int i = 0; i < driver.root_move_count; i++) count += (driver.root_list[i].status & status) != 0;
  return count;
}
