// The song select's remembered order and chart, through pref_get and pref_set.
#include "screens/select_prefs.h"

#include "library/preferences.h"

namespace {

// A chart is remembered by its file, root and path: the same chart file in
// two packs is two charts of the list.
std::string chart_file(const chart_row& c) { return c.root + "/" + c.path; }

}  // namespace

void restore_select_choices(select_list& list) {
    if (const std::optional<std::string> order = pref_get("select.order"))
        set_select_order(list, order_named(*order));
    const std::optional<std::string> file = pref_get("select.chart");
    if (!file) return;
    for (size_t c = 0; c < list.charts.size(); ++c)
        if (chart_file(list.charts[c]) == *file) {
            select_chart(list, static_cast<int>(c));
            return;
        }
}

void remember_select_choices(const select_list& list) {
    pref_set("select.order", ORDER_NAMES[list.order]);
    const int c = selected_chart(list);
    if (c >= 0) pref_set("select.chart", chart_file(list.charts[static_cast<size_t>(c)]));
}
