// The BMS reader: header lines at once, #RANDOM/#IF blocks, channel lines
// buffered and sorted for the decoding pass (chart/measures).
#pragma once

#include <string_view>

#include "chart/model.h"

// Reads the chart at settings.bmspath into chart (which holds its fresh
// values); dies with "Couldn't load BMS file: %s" when it cannot be opened
// or read.
void parse_bms(rng_state& state);

// Reads a chart held in memory: the same as parse_bms after the file read.
// Draws from state only for #RANDOM.
void parse_bms_text(std::string_view text, rng_state& state);

// Whether word (upper case) starts s, comparing s's letters a-z as upper
// case, as the reader matches header keywords.
bool starts_with_folded(std::string_view s, std::string_view word);

// Order of two buffered lines (texts after '#'): bytes of measure, channel and
// colon. Negative, 0 or positive.
int compare_bmsline(std::string_view a, std::string_view b);
