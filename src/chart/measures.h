// The decoding pass of the reader: sorted channel lines become chart objects
// and measure lengths, long notes are paired, and the chart is finished.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "chart/model.h"

// The data of a buffered line (the text after '#'): after the colon, from the
// first character that is not a space, tab, CR or LF up to the next such one.
std::string_view channel_data(std::string_view line);

// Pairs that are not "00" in the text after the colon, up to the line end:
// the filled pairs of the data when the data is all the line holds (blanks
// around it make this a rough count). About the number of objects the line
// makes, for reserving the object list ahead of decoding.
size_t count_filled_pairs(std::string_view line);

// Decodes the lines (texts after '#' of accepted channel lines, sorted by
// compare_bmsline) into chart.objs and chart._shorten, then finishes the
// chart: the default poor image, length, open long notes, measure lengths.
void decode_bms_lines(std::span<const std::string_view> lines);
