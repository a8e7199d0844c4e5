// Key presets and key specifications: which channels are played, their key
// kinds and the lane order. Owns keyspec, filled once before the statistics.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char KEYKIND_MNEMONICS[] = "*aybqwertsp";

// One named layout: a single-play name selects the left specification alone,
// the double-play name (when there is one) selects both.
struct key_preset {
    const char* name;      // single-play name
    const char* dp_name;   // double-play name, or null
    const char* left;      // left-hand specification
    const char* right;     // right-hand specification, or null
};

// Searched in this order.
inline constexpr std::array<key_preset, 6> presets = {{
    {"5",     "10",    "16s 11a 12b 13a 14b 15a",             "21a 22b 23a 24b 25a 26s"},
    {"5/fp",  "10/fp", "16s 11a 12b 13a 14b 15a 17p",         "27p 21a 22b 23a 24b 25a 26s"},
    {"7",     "14",    "16s 11a 12b 13a 14b 15a 18b 19a",     "21a 22b 23a 24b 25a 28b 29a 26s"},
    {"7/fp",  "14/fp", "16s 11a 12b 13a 14b 15a 18b 19a 17p", "27p 21a 22b 23a 24b 25a 28b 29a 26s"},
    {"9",     nullptr, "11q 12w 13e 14r 15t 22r 23e 24w 25q", nullptr},
    {"9-bme", nullptr, "11q 12w 13e 14r 15t 18r 19e 16w 17q", nullptr},
}};
static_assert(presets.size() == 6);

// The chosen layout. Written only by keyspec.cpp.
struct keyspec_state {
    std::array<int, 72> keykind{};          // kind by channel, 0 when not played
    std::array<int, 72> keyorder{};         // played channels, left to right
    int nkeys = 0;                          // lanes of kinds 1..8
    int nleftkeys = 0;                      // end of the left side in keyorder
    int nrightkeys = 0;                     // end of the right side, 0 without one
    std::optional<std::string> preset;      // the preset actually used (none with -K)
    std::optional<std::string> leftkeys;    // the specifications actually parsed
    std::optional<std::string> rightkeys;
};
// One per thread, as chart is.
inline thread_local keyspec_state keyspec;

// Parses one key specification into keyorder from start; returns the new
// lane count or -1 when the specification is invalid.
int parse_key_spec(std::string_view spec, int start);

// The preset name detection gives for the chart in memory: "pms" becomes
// "9" or "9-bme"; no name, "bms", "bme" and "bml" become a 5- or 7-key name
// (double play with #PLAYER 2 or 3); any other name is returned unchanged.
std::string detect_preset(std::optional<std::string> preset);

// The key specs of the table's preset called name (single- or
// double-play), as "LEFT RIGHT" (the left alone without a right); nothing
// for a name not in the table.
std::optional<std::string> preset_key_specs(std::string_view name);

// Chooses the preset (unless -K was given) and parses the specifications;
// dies on an unknown preset or an invalid key spec. Without -k, a preset
// the chart itself names (chart.preset) is taken before detection.
void select_key_layout();

// The layout detection chooses for the chart in memory, read from a file of
// that name, with neither -k nor -K: what select_key_layout does without
// them. Reads no settings, so it may run beside play on another thread.
void select_detected_layout(std::string_view chart_path);
