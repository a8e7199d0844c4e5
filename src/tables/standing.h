// A table against the library and the scores: which charts each entry
// stands for (by SHA-256, else MD5), and each level's lamp summary. Pure;
// lamps are read only through the library's chart_score and LAMP_NAMES, so a
// longer lamp ladder needs no change here. Owns no state.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/library.h"
#include "tables/table.h"

namespace tables {

// How many lamps there are, from the library's own list of their names.
inline constexpr size_t LAMP_COUNT = std::size(LAMP_NAMES);

// Whether a lamp counts as cleared on a level's summary: anything past FAILED.
inline bool lamp_is_clear(int lamp) { return lamp > LAMP_FAILED; }

// The library's charts by their hashes.
struct chart_index {
    std::unordered_map<std::string, std::vector<int>> by_sha256, by_md5;
};
chart_index index_charts(const std::vector<chart_row>& charts);

// The library's charts an entry stands for: every chart of its SHA-256 when
// the library holds one, else every chart of its MD5; none when missing.
const std::vector<int>& matching_charts(const chart_index& index, const table_entry& entry);

// One level's standing.
struct level_summary {
    std::string level;
    std::vector<int> entries;          // indexes into the table's entries, in its order
    int total = 0;                     // entries listed
    int missing = 0;                   // of them, not in the library
    int cleared = 0;                   // of them, with a clear lamp
    std::vector<int> lamps = std::vector<int>(LAMP_COUNT);  // entries in the library by their best lamp
};

// Per entry the charts it matches, and per level (in the table's order) the
// summary; lamp_of_chart gives each library chart's lamp (index as charts).
struct table_standing {
    std::vector<std::vector<int>> matches;
    std::vector<level_summary> levels;
};
table_standing stand_table(const std::vector<std::string>& levels, const std::vector<table_entry>& entries,
                           const chart_index& index, const std::vector<int>& lamp_of_chart);

// An entry's best lamp over the charts it matches (NO PLAY when none).
int entry_lamp(const std::vector<int>& matches, const std::vector<int>& lamp_of_chart);

}  // namespace tables
