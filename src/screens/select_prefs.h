// What the song select remembers between runs: its order and the selected
// chart, in the player's preferences ("select.order", "select.chart"). The
// filter is never kept: a new run starts with it cleared. Owns nothing.
#pragma once

#include "screens/select_list.h"

// Puts the list in the remembered order, with the cursor on the remembered
// chart when it is still in the list.
void restore_select_choices(select_list& list);

// Remembers the list's order and selected chart.
void remember_select_choices(const select_list& list);
