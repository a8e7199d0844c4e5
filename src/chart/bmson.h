// The bmson reader: JSON charts with pulse-based timing and sounds sliced from
// long files, read into the same chart model the BMS reader fills. Owns no
// state beyond one read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chart/model.h"

// Longest bmson file read. The parser's working memory grows with the
// document, so the size is bounded before parsing; real charts are a few MB.
inline constexpr size_t MAX_BMSON_BYTES = size_t{32} << 20;
// Deepest nesting parsed; a bmson chart needs five levels.
inline constexpr size_t MAX_BMSON_DEPTH = 32;
// Most notes (sound, key and mine channels together) a chart may have.
inline constexpr size_t MAX_BMSON_NOTES = 2'000'000;
// Objects beyond this many 4/4 measures from the start are skipped.
inline constexpr double MAX_BMSON_MEASURES = 10000.0;

// What the chart model has no place for, for the library.
struct bmson_extras {
    std::string subtitle, subartist, chart_name, mode_hint;
    std::string banner, back_image, title_image, preview_music;
    double total = 100.0;  // percentage of the default TOTAL
    int judge_rank = 100;  // percentage of the normal window
};

struct bmson_read {
    std::string error;                 // empty: read; else why the chart was refused
    std::vector<std::string> warnings; // what was skipped or assumed, one line each
    bmson_extras extras;
};

// Whether the file name ends in .bmson, in any case.
bool is_bmson_name(std::string_view path);

// Reads the bmson document into chart (which holds its fresh values). Never
// ends the process: a refused chart comes back with its reason, and chart
// then holds nothing worth playing.
bmson_read read_bmson_text(std::string_view text);

// Reads the chart at settings.bmspath: dies with "Couldn't load bmson file:
// %s (%s)" when it cannot be read or is refused; warns of what was skipped.
void parse_bmson();

// The #RANK whose judgement windows are nearest (by ratio) to judge_rank
// percent of the normal ones: 2 for 100.
int rank_for_judge_rank(double judge_rank);
