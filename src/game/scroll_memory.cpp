// Reading and writing the remembered scroll settings: one text value per key
// "scroll.<layout>.<name>" in prefs.db.
#include "game/scroll_memory.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "chart/keyspec.h"
#include "config/settings.h"
#include "library/library.h"
#include "library/preferences.h"
#include "platform/env_number.h"
#include "platform/errors.h"

namespace {

// Shared by the number checks and the tempo-name check, so a second bad value under another key
// falls back without a message.
bool warned_invalid = false;

std::string key_of(const std::string& layout, const char* name) { return "scroll." + layout + "." + name; }

// A read never makes the settings file: without one, nothing is remembered.
bool settings_file_exists() {
    // No data folder counts the same as no file. F_OK asks only whether the file exists, not
    // whether it can be read.
    const std::optional<std::string> folder = data_folder_path();
    return folder && ::access((*folder + "/prefs.db").c_str(), F_OK) == 0;
}

void warn_invalid(const std::string& key, const std::string& value) {
    if (warned_invalid) return;
    warned_invalid = true;
    warn("The remembered setting %s is not valid (%s): the default used", key.c_str(), value.c_str());
}

// The number remembered under key within lo..hi (0 also allowed as "none"
// when zero_allowed), else the default 0.
int remembered_number(const std::string& key, int lo, int hi, bool zero_allowed) {
    const std::optional<std::string> v = pref_get(key);
    // A key never stored is normal and gives 0 without a warning.
    if (!v) return 0;
    std::optional<int> n = whole_number_in(v->c_str(), lo, hi);
    // A duration of 0 lies outside 100..5000, yet remember_scroll writes it when no visible time
    // is chosen. This second try accepts "0", while "50" fails both and is warned about.
    if (!n && zero_allowed) n = whole_number_in(v->c_str(), 0, 0);
    if (!n) {
        warn_invalid(key, *v);
        return 0;
    }
    return *n;
}

}  // namespace

std::string scroll_layout_name() { return keyspec.preset.value_or("custom"); }

scroll_settings remembered_scroll(const std::string& layout) {
    scroll_settings s;
    if (!settings_file_exists()) return s;
    s.duration_ms = remembered_number(key_of(layout, "duration"), MIN_DURATION_MS, MAX_DURATION_MS, true);
    if (const std::optional<std::string> v = pref_get(key_of(layout, "base_bpm"))) {
        const int choice = base_bpm_index(*v);
        if (choice < 0) warn_invalid(key_of(layout, "base_bpm"), *v);
        // The index must stay valid, because remember_scroll looks the name up in BASE_BPM_NAMES
        // with it.
        s.base_bpm = choice < 0 ? BASE_MAIN : choice;
    }
    s.lane_cover = remembered_number(key_of(layout, "lane_cover"), 0, MAX_THOUSANDTHS, false);
    s.lift = remembered_number(key_of(layout, "lift"), 0, MAX_THOUSANDTHS, false);
    s.hidden = remembered_number(key_of(layout, "hidden"), 0, MAX_THOUSANDTHS, false);
    return s;
}

bool remember_scroll(const std::string& layout, const scroll_settings& s) {
    const std::array<std::pair<const char*, std::string>, 5> values = {{
        {"duration", std::to_string(s.duration_ms)},
        {"base_bpm", BASE_BPM_NAMES[static_cast<size_t>(s.base_bpm)]},
        {"lane_cover", std::to_string(s.lane_cover)},
        {"lift", std::to_string(s.lift)},
        {"hidden", std::to_string(s.hidden)},
    }};
    // Stops at the first failed write; the keys written before it are not put back here.
    for (const auto& [name, value] : values)
        if (!pref_set(key_of(layout, name), value)) return false;
    return true;
}

scroll_settings with_scroll_options(scroll_settings s) {
    // A visible time wins when both options are given. With neither, the remembered one stays.
    if (settings.duration_ms)
        s.duration_ms = *settings.duration_ms;
    else if (settings.speed_given)
        s.duration_ms = 0;
    // An unknown name gives -1, which max turns into 0, BASE_MAIN.
    if (settings.base_bpm) s.base_bpm = std::max(0, base_bpm_index(*settings.base_bpm));
    if (settings.lane_cover) s.lane_cover = *settings.lane_cover;
    if (settings.lift) s.lift = *settings.lift;
    if (settings.hidden) s.hidden = *settings.hidden;
    return s;
}

// The remembered settings are kept without the options, so an option counts as a change at the end
// of play: remembered cover 200 with option 300 starts at 300, and 300 is stored if it still holds
// then.
void choose_scroll() {
    scroll_memory.layout = scroll_layout_name();
    scroll_memory.remembered = remembered_scroll(scroll_memory.layout);
    start_scroll(with_scroll_options(scroll_memory.remembered));
}

void keep_scroll_choice() {
    // Equal settings write nothing, so a play left at the defaults does not create the settings
    // file from here.
    if (scroll.chosen == scroll_memory.remembered) return;
    remember_scroll(scroll_memory.layout, scroll.chosen);
}
