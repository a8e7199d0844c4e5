// The song select's gauge: the start from the command line or prefs.db, and
// the step F5 takes.
#include "screens/select_gauge.h"

#include "config/settings.h"
#include "library/preferences.h"

namespace {
constexpr char GAUGE_KEY[] = "gauge";
}

gauge_kind starting_select_gauge() {
    if (settings.opt_gauge >= 0 && settings.opt_gauge < NUM_GAUGES) return static_cast<gauge_kind>(settings.opt_gauge);
    if (const std::optional<std::string> name = pref_get(GAUGE_KEY))
        if (const std::optional<gauge_kind> kind = gauge_of_name(*name)) return *kind;
    return GAUGE_CLASSIC;
}

gauge_kind next_select_gauge(gauge_kind g) {
    const auto next = static_cast<gauge_kind>((static_cast<int>(g) + 1) % NUM_GAUGES);
    pref_set(GAUGE_KEY, GAUGE_NAMES[static_cast<size_t>(next)].option);
    return next;
}
