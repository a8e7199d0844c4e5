// A chart's row of the index from its bytes: the reader and the chart
// pipeline as play runs them (on this thread's chart), plus the header
// commands only the library shows. No files, no SQLite.
#pragma once

#include <optional>
#include <string_view>

#include "library/library.h"

// The generator's calendar second for #RANDOM charts: every scan draws the
// same branches, so an unchanged chart keeps its numbers.
inline constexpr unsigned LIBRARY_RANDOM_SEED = 0;

// Fills the chart's texts and numbers in row (not its path, size, time or
// hashes); nothing when the text is not a chart (the reader finds no object
// in it beyond the default poor image, or a bmson chart the reader refuses).
// chart_path only gives the suffix: .bmson picks the bmson reader, .pms the
// 9-button layouts.
// Leaves this thread's chart state as the pipeline left it.
std::optional<chart_row> read_chart_info(std::string_view text, std::string_view chart_path);
