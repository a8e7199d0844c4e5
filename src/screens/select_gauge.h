// The gauge the song select's plays are judged on: chosen with F5, shown in
// the header, remembered in prefs.db under "gauge". Owns nothing
// process-wide: the select run holds the choice.
#pragma once

#include "library/library.h"

// The gauge at the start of the select: the one --gauge names, else the one
// remembered, else classic.
gauge_kind starting_select_gauge();

// The gauge after g in the order of --gauge's names (classic after the
// last), remembered for the next start.
gauge_kind next_select_gauge(gauge_kind g);
