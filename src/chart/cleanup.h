// Chart clean-up and statistics: the sort, the per-channel pruning, the
// counts the rest of the program shows and scores with, the compaction.
#pragma once

#include "chart/model.h"

// Figures of the cleaned chart. Written only by cleanup.cpp.
struct chart_stats {
    int nnotes = 0;            // notes to judge on played keys
    int haslongnote = 0;       // a long note on a played key
    int hasbpmchange = 0;      // at least one BPM object
    int maxscore = 0;          // printed with the results
    double originoffset = 0.0; // -1.0 when a note lies in measure 0
};
inline chart_stats stats;

int compare_obj(const obj& a, const obj& b);
void remove_or_replace_note(int i);

// Sorts the objects and makes every key channel playable.
void sort_and_clean_objects();
// Counts notes and sets the flags, maxscore and originoffset (needs keyspec).
void compute_statistics();
// Drops removed objects.
void compact_objects();
