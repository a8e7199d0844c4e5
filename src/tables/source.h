// A table read whole from where the player found it: the page (or the header
// or data given directly), the header it names, the data files the header
// names, each address resolved against the one before. Owns no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tables/fetch.h"
#include "tables/table.h"

namespace tables {

struct fetched_table {
    std::string source;          // as given: an address, or a local path made absolute
    std::string header_address;  // where the header came from ("" when the data was given alone)
    std::string header_json;     // the header as fetched ("" when the data was given alone)
    table_header header;
    std::vector<table_entry> entries;
    std::vector<std::string> levels;  // in the table's order
    entry_skips skips;
};

// Reads the table at source: an http or https address, a local HTML or JSON
// file, or a folder holding index.html or header.json. Nothing, with the
// reason in error, when any step fails or the table lists no chart.
std::optional<fetched_table> fetch_table(const std::string& source, const fetch_limits& limits, std::string& error);

// "3 skipped: 1 without a hash, 2 with a malformed hash", or "" when none were.
std::string describe_skips(const entry_skips& skips);

}  // namespace tables
