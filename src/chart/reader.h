// The BMS reader: header lines at once, #RANDOM/#IF blocks, channel lines
// buffered and sorted for the decoding pass.
#pragma once

#include <string_view>

#include "chart/model.h"

// Reads the chart at settings.bmspath into chart; dies with
// "Couldn't load BMS file: %s" when it cannot be read.
void parse_bms(rng_state& state);

// Reads a chart held in memory (the same as parse_bms after the file read).
void parse_bms_text(std::string_view text, rng_state& state);

// Order of two buffered lines: bytes of measure, channel and colon.
int compare_bmsline(std::string_view a, std::string_view b);
