// Matching a table's entries to the library's charts and counting each
// level's lamps.
#include "tables/standing.h"

#include <algorithm>

namespace tables {

// Matches entries to charts by hash and sums the results up per level. index_charts files each
// chart's position under its hashes, leaving empty ones out; stand_table looks entries up through
// matching_charts and rates them through entry_lamp. Positions tie it together: lamp_of_chart must
// follow the order of the charts the index was built from.
chart_index index_charts(const std::vector<chart_row>& charts) {
    chart_index index;
    index.by_sha256.reserve(charts.size());
    index.by_md5.reserve(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        if (!charts[i].sha256.empty()) index.by_sha256[charts[i].sha256].push_back(static_cast<int>(i));
        if (!charts[i].md5.empty()) index.by_md5[charts[i].md5].push_back(static_cast<int>(i));
    }
    return index;
}

// The reference points into the index, or to the shared empty list, so it must not outlive the
// index or a change to it.
const std::vector<int>& matching_charts(const chart_index& index, const table_entry& entry) {
    static const std::vector<int> none;
    if (!entry.sha256.empty())
        if (auto found = index.by_sha256.find(entry.sha256); found != index.by_sha256.end()) return found->second;
    // Also reached when the entry has a SHA-256 that the library lacks.
    if (!entry.md5.empty())
        if (auto found = index.by_md5.find(entry.md5); found != index.by_md5.end()) return found->second;
    return none;
}

int entry_lamp(const std::vector<int>& matches, const std::vector<int>& lamp_of_chart) {
    int lamp = LAMP_NO_PLAY;
    for (int c : matches) lamp = std::max(lamp, lamp_of_chart[static_cast<size_t>(c)]);
    return lamp;
}

table_standing stand_table(const std::vector<std::string>& levels, const std::vector<table_entry>& entries,
                           const chart_index& index, const std::vector<int>& lamp_of_chart) {
    table_standing s;
    s.matches.reserve(entries.size());
    // One element per entry, even for entries whose level is not shown, so matches[i] belongs to
    // entries[i].
    for (const table_entry& e : entries) s.matches.push_back(matching_charts(index, e));
    std::unordered_map<std::string, size_t> level_at;
    s.levels.resize(levels.size());
    for (size_t l = 0; l < levels.size(); ++l) {
        s.levels[l].level = levels[l];
        // emplace keeps the first position, so a level named twice collects its entries there.
        level_at.emplace(levels[l], l);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        auto found = level_at.find(entries[i].level);
        if (found == level_at.end()) continue;  // a level the kept order lacks: not shown
        level_summary& level = s.levels[found->second];
        level.entries.push_back(static_cast<int>(i));
        ++level.total;
        if (s.matches[i].empty()) {
            // A missing entry enters no lamp count, not even NO PLAY: total is missing plus the
            // sum of lamps.
            ++level.missing;
            continue;
        }
        const int lamp = entry_lamp(s.matches[i], lamp_of_chart);
        // The clamp keeps the index inside lamps: with 11 names, a lamp of 12 is counted in slot
        // 10.
        ++level.lamps[static_cast<size_t>(std::clamp(lamp, 0, static_cast<int>(LAMP_COUNT) - 1))];
        if (lamp_is_clear(lamp)) ++level.cleared;
    }
    return s;
}

}  // namespace tables
